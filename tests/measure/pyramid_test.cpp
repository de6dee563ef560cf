// The four pyramid levels: sizes, clipped blocks and gray weights.
#include "measure/pyramid.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {


void fill_pair(zevq_ImageMatrix* loaded, int w, int h)
{
    for (int image = 0; image < 2; ++image)
        for (int k = 0; k < 3; ++k) {
            zevq_ImageMatrix& m = loaded[image * 3 + k];
            m.Alloc(h, w);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) m.Set(y, x, (unsigned short)((x * 7 + y * 13 + k * 1000 + image) % 60000));
        }
}

}  // namespace

TEST(pyramid, level_sizes_round_up)
{
    struct row {
        int w, h, level, lw, lh;
    } rows[] = {{4000, 3000, 0, 4000, 3000}, {4000, 3000, 1, 2000, 1500}, {4000, 3000, 2, 1000, 750},
                {4000, 3000, 3, 500, 375},   {4001, 3000, 1, 2001, 1500}, {4001, 3000, 2, 1001, 750},
                {4001, 3000, 3, 501, 375},   {1, 1, 3, 1, 1}};
    for (const auto& r : rows) {
        int lw = 0, lh = 0;
        ASSERT_TRUE(pyramid_level_size(r.level, r.w, r.h, &lw, &lh));
        EXPECT_EQ(lw, r.lw) << r.w << " level " << r.level;
        EXPECT_EQ(lh, r.lh) << r.h << " level " << r.level;
    }
    int lw, lh;
    EXPECT_FALSE(pyramid_level_size(4, 100, 100, &lw, &lh));
    EXPECT_FALSE(pyramid_level_size(0, 0, 100, &lw, &lh));
}

TEST(pyramid, cells_are_block_means_clipped_at_the_border)
{
    const int w = 21, h = 11;  // not multiples of 8: the last row and column are clipped
    zevq_ImageMatrix loaded[6];
    fill_pair(loaded, w, h);
    pyramid_store p;
    for (int level = 0; level < 4; ++level) ASSERT_TRUE(build_pyramid_level(level, loaded, p.arrays()));
    for (int level = 0; level < 4; ++level) {
        const int rate = 1 << level;
        for (int image = 0; image < 2; ++image) {
            const int idx = level * 2 + image;
            EXPECT_EQ(p.gray_real[idx].state, 0);
            for (int r = 0; r < p.red[idx].rows; ++r)
                for (int c = 0; c < p.red[idx].cols; ++c) {
                    double R = 0, G = 0, B = 0, Y = 0;
                    int n = 0;
                    for (int y = r * rate; y < std::min(r * rate + rate, h); ++y)
                        for (int x = c * rate; x < std::min(c * rate + rate, w); ++x) {
                            const double rr = loaded[image * 3].Get(y, x), gg = loaded[image * 3 + 1].Get(y, x),
                                         bb = loaded[image * 3 + 2].Get(y, x);
                            R += rr;
                            G += gg;
                            B += bb;
                            Y += 0.587 * gg + 0.299 * rr + 0.114 * bb;
                            ++n;
                        }
                    EXPECT_DOUBLE_EQ(p.red_real[idx].Get(r, c), R / n);
                    EXPECT_DOUBLE_EQ(p.blue_real[idx].Get(r, c), B / n);
                    EXPECT_NEAR(p.gray_real[idx].Get(r, c), Y / n, 1e-9);
                    EXPECT_EQ(p.green[idx].Get(r, c), (unsigned short)std::floor(G / n + 0.5));
                }
        }
    }
}

TEST(pyramid, images_of_different_sizes_are_refused)
{
    zevq_ImageMatrix loaded[6];
    fill_pair(loaded, 8, 8);
    loaded[3].Alloc(7, 8);
    pyramid_store p;
    EXPECT_FALSE(build_pyramid_level(0, loaded, p.arrays()));
    EXPECT_FALSE(build_pyramid_level(4, loaded, p.arrays()));
}
