// The four pyramid levels: sizes, clipped blocks and gray weights.
#include "measure/pyramid.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

// Fills both images, three planes each, at index image * 3 + k. The value depends on column, row,
// plane and image, so a mix-up of any of them changes the result. Note that alloc and set take the
// row first, while this function takes the width first.
void fill_pair(image_plane* loaded, int w, int h)
{
    for (int image = 0; image < 2; ++image)
        for (int k = 0; k < 3; ++k) {
            image_plane& m = loaded[image * 3 + k];
            m.alloc(h, w);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) m.set(y, x, (unsigned short)((x * 7 + y * 13 + k * 1000 + image) % 60000));
        }
}

}  // namespace

// An odd size keeps its last column in a cell of its own: 4001 gives 2001, 1001 and 501. A single
// pixel still makes one cell at level 3. Levels above 3 and empty images are refused.
TEST(pyramid, level_sizes_round_up)
{
    struct row {
        int w, h, level, lw, lh;
    } rows[] = {
        {4000, 3000, 0, 4000, 3000}, {4000, 3000, 1, 2000, 1500}, {4000, 3000, 2, 1000, 750}, {4000, 3000, 3, 500, 375},
        {4001, 3000, 1, 2001, 1500}, {4001, 3000, 2, 1001, 750},  {4001, 3000, 3, 501, 375},  {1, 1, 3, 1, 1}};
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
    // At level 3 this makes 3 x 2 cells. The last one covers columns 16 to 20 and rows 8 to 10, so
    // it must be divided by 15 and not by 64.
    const int w = 21, h = 11;  // not multiples of 8: the last row and column are clipped
    image_plane loaded[6];
    fill_pair(loaded, w, h);
    pyramid_store p;
    ASSERT_TRUE(p.build(loaded));
    for (int level = 0; level < 4; ++level) {
        const int rate = 1 << level;
        for (int image = 0; image < 2; ++image) {
            // Level 0 is read from the samples and holds nothing of its own.
            EXPECT_EQ(p.sums[level * 2 + image].empty(), level == 0);
            // Green is not compared by itself; it enters through the gray plane, where it has the
            // largest weight.
            const real_plane red = pyramid_plane(p.arrays(), 0, level, image);
            const real_plane blue = pyramid_plane(p.arrays(), 2, level, image);
            const real_plane gray = pyramid_plane(p.arrays(), 3, level, image);
            int lw = 0, lh = 0;
            ASSERT_TRUE(pyramid_level_size(level, w, h, &lw, &lh));
            ASSERT_EQ(gray.cols, lw);
            ASSERT_EQ(gray.rows, lh);
            for (int r = 0; r < lh; ++r)
                for (int c = 0; c < lw; ++c) {
                    double R = 0, B = 0, Y = 0;
                    int n = 0;
                    // The expected mean is formed from the samples directly. The block stops at
                    // the image border, and n counts the samples really there.
                    for (int y = r * rate; y < std::min(r * rate + rate, h); ++y)
                        for (int x = c * rate; x < std::min(c * rate + rate, w); ++x) {
                            const double rr = loaded[image * 3].get(y, x), gg = loaded[image * 3 + 1].get(y, x),
                                         bb = loaded[image * 3 + 2].get(y, x);
                            R += rr;
                            B += bb;
                            Y += 0.587 * gg + 0.299 * rr + 0.114 * bb;
                            ++n;
                        }
                    // Red and blue sums are whole numbers and therefore exact in a double, so the
                    // mean is compared to within a few last bits. The gray weights round at each
                    // addition, hence the wider tolerance.
                    EXPECT_DOUBLE_EQ(red.at(r, c), R / n);
                    EXPECT_DOUBLE_EQ(blue.at(r, c), B / n);
                    EXPECT_NEAR(gray.at(r, c), Y / n, 1e-9);
                }
        }
    }
}

// Level 0 read from the samples gives the very values a held level 0 would have: the cell
// means of blocks of one sample, the gray formed in the same order.
TEST(pyramid, level_zero_read_from_the_samples_equals_a_held_level_zero)
{
    const int w = 13, h = 9;
    image_plane loaded[6];
    fill_pair(loaded, w, h);
    pyramid_store read, held;
    ASSERT_TRUE(read.build(loaded));
    for (int image = 0; image < 2; ++image) {
        // This store is never built; its planes are allocated and filled by hand to stand for a
        // level 0 held in memory.
        for (auto* m : {&held.red_real[image], &held.green_real[image], &held.blue_real[image], &held.gray_real[image]})
            ASSERT_TRUE(m->alloc(h, w));
    }
    // Only level 0 is wanted here; fill the held planes as the level-1 code does, by one
    // sample per cell.
    for (int image = 0; image < 2; ++image)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double r = loaded[image * 3].get(y, x), g = loaded[image * 3 + 1].get(y, x),
                             b = loaded[image * 3 + 2].get(y, x);
                held.red_real[image].set(y, x, r);
                held.green_real[image].set(y, x, g);
                held.blue_real[image].set(y, x, b);
                // The order of the three terms matters: another order can change the last bit, and
                // the rows are compared for exact equality below.
                held.gray_real[image].set(y, x, (0.587 * g + 0.299 * r + 0.114 * b) / 1.0);
            }
    const pyramid_arrays held_arrays = held.arrays();  // no loaded planes: level 0 is the held one
    for (int image = 0; image < 2; ++image)
        for (int k = 0; k < 4; ++k) {
            const real_plane a = pyramid_plane(read.arrays(), k, 0, image), b = pyramid_plane(held_arrays, k, 0, image);
            ASSERT_EQ(a.rows, h);
            ASSERT_EQ(b.cols, w);
            // Rows are read from column 3 on, 10 of the 13 values, so that an error in the start
            // offset of copy_row shows as well.
            std::vector<double> ra(w - 3), rb(w - 3);
            for (int y = 0; y < h; ++y) {
                a.copy_row(y, 3, w - 3, ra.data());
                b.copy_row(y, 3, w - 3, rb.data());
                for (int x = 0; x < w - 3; ++x) EXPECT_EQ(ra[size_t(x)], rb[size_t(x)]) << k << " " << y << " " << x;
            }
        }
}

TEST(pyramid, images_of_different_sizes_are_refused)
{
    image_plane loaded[6];
    fill_pair(loaded, 8, 8);
    // Plane 3 is the first plane of the second image. It gets 7 rows where the other planes have
    // 8.
    loaded[3].alloc(7, 8);
    pyramid_store p;
    EXPECT_FALSE(build_pyramid_level(0, loaded, p.arrays()));
    EXPECT_FALSE(build_pyramid_level(4, loaded, p.arrays()));
}

TEST(pyramid, sums_of_8_bit_levels_held_narrow_read_as_the_wide_ones)
{
    // Every sample a level of 255 scaled by 257, the brightest ones included: the narrow sums
    // of a full block of 64 white samples must not overflow, and the clipped border cells
    // must divide as the wide ones do.
    const int w = 21, h = 19;
    image_plane loaded[6];
    for (int image = 0; image < 2; ++image)
        for (int k = 0; k < 3; ++k) {
            image_plane& m = loaded[image * 3 + k];
            m.alloc(h, w);
            // The first 8 x 8 block is white in every plane, 257 * 255 = 65535, which gives one
            // level-3 cell the largest sum possible. Elsewhere the values vary but stay multiples
            // of 257, as samples from 8-bit images do.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    m.set(y, x,
                          (unsigned short)(257 * (y < 8 && x < 8 ? 255 : (x * 31 + y * 17 + k * 5 + image) % 256)));
        }
    pyramid_store wide, narrow;
    ASSERT_TRUE(wide.build(loaded));
    // The last argument asks for the narrow sums. The check of narrow() below makes sure they are
    // in use; otherwise two wide stores would be compared and the test would show nothing.
    ASSERT_TRUE(narrow.build(loaded, 0, 3, true));
    // Level 0 is left out because it holds no sums.
    for (int level = 1; level < 4; ++level)
        for (int image = 0; image < 2; ++image) {
            EXPECT_FALSE(wide.sums[level * 2 + image].narrow());
            ASSERT_TRUE(narrow.sums[level * 2 + image].narrow());
            for (int plane = 0; plane < 4; ++plane) {
                const real_plane a = pyramid_plane(wide.arrays(), plane, level, image);
                const real_plane b = pyramid_plane(narrow.arrays(), plane, level, image);
                ASSERT_EQ(a.cols, b.cols);
                ASSERT_EQ(a.rows, b.rows);
                std::vector<double> ra(size_t(a.cols)), rb(size_t(b.cols));
                for (int y = 0; y < a.rows; ++y) {
                    a.copy_row(y, 0, a.cols, ra.data());
                    b.copy_row(y, 0, b.cols, rb.data());
                    // Equality is exact: a narrow sum has to give the same double as the wide one
                    // after the division, not merely a close value.
                    for (int x = 0; x < a.cols; ++x)
                        ASSERT_EQ(ra[size_t(x)], rb[size_t(x)])
                            << "level " << level << " image " << image << " plane " << plane << " at " << x << "," << y;
                }
            }
        }
    // Index 6 is level 3 x 2 + image 0. The sum is reported in the full sample scale, 64 x 65535 =
    // 4194240, although it is held narrow.
    EXPECT_EQ(narrow.sums[6].sum(0, 0), 64u * 65535u);
}
