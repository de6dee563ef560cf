// Choosing a textured spot near a grid node.
#include "measure/interest_point.h"

#include <gtest/gtest.h>
#include <functional>

namespace {

// Three equal planes of w x h filled by f(x, y) (16-bit samples).
struct image {
    image_plane r, g, b;
    image(int w, int h, const std::function<int(int, int)>& f)
    {
        // alloc and set take the row first, while f takes x first; swapping them would transpose
        // the test patterns.
        r.alloc(h, w);
        g.alloc(h, w);
        b.alloc(h, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto v = (unsigned short)f(x, y);
                r.set(y, x, v);
                g.set(y, x, v);
                b.set(y, x, v);
            }
    }
    // The bounds go in as left, right, top, bottom and are inclusive: 30 to 31 means two rows.
    bool find(int l, int rgt, int t, int bot, int* x, int* y) const
    {
        return find_interest_point(r, g, b, l, rgt, t, bot, x, y);
    }
};

}  // namespace

TEST(interest_point, flat_horizontal_edge_and_tiny_crops_find_nothing)
{
    // Both variables are shared by all the failing searches below, so the one check for -1 at the
    // end covers each of them.
    int x = -1, y = -1;
    image flat(60, 60, [](int, int) { return 30000; });
    EXPECT_FALSE(flat.find(10, 50, 10, 50, &x, &y));
    image horizontal(60, 60, [](int, int yy) { return yy < 30 ? 1000 : 60000; });
    EXPECT_FALSE(horizontal.find(10, 50, 10, 50, &x, &y)) << "only horizontal change counts";
    image vertical(60, 60, [](int xx, int) { return xx < 30 ? 1000 : 60000; });
    EXPECT_FALSE(vertical.find(20, 40, 30, 31, &x, &y)) << "two rows have no interior pixel";
    EXPECT_FALSE(vertical.find(29, 30, 10, 50, &x, &y)) << "two columns have no interior pixel";
    // Columns alternate between 25600 (0x6400) and 25855 (0x64ff), which share the high byte 0x64.
    image low_byte(60, 60, [](int xx, int) { return 25600 + (xx % 2) * 255; });
    EXPECT_FALSE(low_byte.find(10, 50, 10, 50, &x, &y)) << "samples differing only in the low byte are equal";
    EXPECT_EQ(x, -1) << "a failure writes nothing";
}

TEST(interest_point, vertical_edge_gives_the_marked_edge_pixel_nearest_the_centre)
{
    // The step lies between columns 42 and 43, and the centre of the searched square 20..60 is 40.
    image edge(80, 80, [](int xx, int) { return xx < 43 ? 2000 : 50000; });
    int x = 0, y = 0;
    ASSERT_TRUE(edge.find(20, 60, 20, 60, &x, &y));
    // The strongest scores form a band of columns 40..45 along the edge.
    EXPECT_GE(x, 40);
    EXPECT_LE(x, 45);
    EXPECT_LE(std::abs(y - 40), 5) << "a marked pixel near the centre row";

    // Row suppression: one mark per row within 21 columns.
    const int w = 41, h = 41;
    std::vector<int32_t> g(w * h), score(w * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) g[r * w + c] = c < 20 ? 0 : 1000;
    // The two stages are called directly here: the energy scores go in as the input of the
    // selection, which fills marks with 0 or 1, so a plain sum counts the marks of a row.
    gradient_energy(g.data(), w, h, score.data());
    std::vector<uint8_t> marks(w * h);
    ASSERT_GT(select_strong_points(score.data(), w, h, marks.data()), 0);
    for (int r = 0; r < h; ++r) {
        int in_row = 0;
        for (int c = 0; c < w; ++c) in_row += marks[r * w + c];
        EXPECT_LE(in_row, 1) << "row " << r;
    }
}

TEST(interest_point, a_square_past_the_border_is_clipped_first)
{
    // The same band as for the step at 43, which covered 40..45, moves along with the step: 5 - 3
    // to 5 + 2.
    image edge(50, 50, [](int xx, int) { return xx < 5 ? 0 : 60000; });
    int x = 0, y = 0;
    ASSERT_TRUE(edge.find(-30, 30, 10, 40, &x, &y));
    EXPECT_GE(x, 2);
    EXPECT_LE(x, 7) << "the edge band lies at columns 2..7";
    EXPECT_GE(y, 10);
    EXPECT_LE(y, 40);
}

TEST(interest_point, quicksort_order_on_equal_scores)
{
    // Descending by score; the order of equal scores follows the quicksort exactly.
    std::vector<score_triple> t = {{0, 0, 5}, {1, 0, 9}, {2, 0, 5}, {3, 0, 7}, {4, 0, 5}, {5, 0, 9}, {6, 0, 1}};
    sort_by_score(t.data(), int(t.size()));
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i - 1].score, t[i].score);
    // Hand-run of the algorithm on this input.
    const int expected_x[] = {5, 1, 3, 0, 2, 4, 6};
    // The sort is not stable: the two scores of 9 come out as x = 5 before x = 1, although 1 stood
    // first in the input.
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].x, expected_x[i]) << "position " << i;
}

TEST(interest_point, strong_points_of_a_real_crop_follow_the_complete_sort)
{
    // The selection finishes the sort only where it looks; its marks must be those that a
    // complete sort gives.
    image_plane r, g, b;
    std::vector<int32_t> gray(101 * 101), score(101 * 101);
    unsigned state = 12345;
    for (auto& v : gray) {
        // The fixed start value and the wrap-around of unsigned arithmetic give the same sequence
        // on each run. The result takes seven values, 0 to 600 in steps of 100.
        state = state * 1103515245u + 12345u;
        v = int32_t((state >> 16) % 7) * 100;  // few distinct values: many equal scores
    }
    gradient_energy(gray.data(), 101, 101, score.data());
    std::vector<uint8_t> marks(101 * 101);
    select_strong_points(score.data(), 101, 101, marks.data());

    std::vector<score_triple> t;
    // Triples are entered row by row. The input order decides how equal scores end up, so another
    // order could give different marks.
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x) t.push_back({x, y, score[size_t(y) * 101 + x]});
    sort_by_score(t.data(), int(t.size()));
    std::vector<uint8_t> expected(101 * 101, 0), blocked(101 * 101, 0);
    // The first 1020 of the 10201 sorted triples are looked at, a tenth rounded down. Blocked and
    // weak entries use up their place too, so fewer marks than that come out.
    for (int k = 0; k < 1020; ++k) {
        const score_triple& s = t[size_t(k)];
        if (blocked[size_t(s.y) * 101 + s.x] || s.score < 1) continue;
        expected[size_t(s.y) * 101 + s.x] = 1;
        // A mark blocks its own row only, ten columns to either side and clamped to the image: a
        // mark at x = 5 blocks 0 to 15.
        for (int x = std::max(0, s.x - 10); x <= std::min(100, s.x + 10); ++x) blocked[size_t(s.y) * 101 + x] = 1;
    }
    EXPECT_EQ(marks, expected);
}
