// Grid spacing and node positions.
#include "measure/grid.h"
#include "support/trace.h"

#include <gtest/gtest.h>

// Checks the spacing search of grid_interval on worked numbers, including its trace lines, and
// then the node positions that lay_out_grid derives from image size, margin and template size.
// Further tests cover extreme counts and sizes, and the centring of the grid.
TEST(grid, worked_examples_and_printed_lines)
{
    // The lines as a front end's trace sink receives them.
    static std::string out;
    // The lambda captures nothing and can still append to out because out is static.
    set_trace_sink([](const QString& line) { out += line.toStdString() + "\n"; });
    EXPECT_EQ(grid_interval(1000, 600, 100), 83);
    set_trace_sink(nullptr);
    // Counts are rounded up: spacing 84 gives 12 x 8 = 96, short of 100, while 83 gives 13 x 8 =
    // 104 and ends the search.
    EXPECT_EQ(out,
              ">>> Grid Interval=86: Grids=12W * 7H=84 ( Desired=100).\n"
              ">>> Grid Interval=85: Grids=12W * 8H=96 ( Desired=100).\n"
              ">>> Grid Interval=84: Grids=12W * 8H=96 ( Desired=100).\n"
              ">>> Grid Interval=83: Grids=13W * 8H=104 ( Desired=100).\n");

    measure_settings s;
    s.control_point_count = 100;
    s.edge_margin_percent = 3;
    s.template_half_size = 17;
    grid_nodes g;
    ASSERT_TRUE(lay_out_grid(1100, 700, s, &g));
    EXPECT_EQ(g.interval, 83);
    ASSERT_EQ(g.columns.size(), 13u);
    ASSERT_EQ(g.rows.size(), 8u);
    // Margin 33 and half size 17 leave 1000 of 1100 pixels. Thirteen columns span 12 x 83 = 996,
    // and half of the spare 4 puts the first at 50 + 2.
    EXPECT_EQ(g.columns.front(), 52);
    EXPECT_EQ(g.columns[1], 135);
    EXPECT_EQ(g.columns.back(), 1048);
    EXPECT_EQ(g.rows.front(), 60);
    EXPECT_EQ(g.rows[1], 143);
    EXPECT_EQ(g.rows.back(), 641);
}

TEST(grid, degenerate_counts_and_sizes_end_without_a_zero_interval)
{
    measure_settings s;
    s.control_point_count = 1;
    grid_nodes g;
    ASSERT_TRUE(lay_out_grid(640, 480, s, &g));
    ASSERT_EQ(g.columns.size(), 1u);
    ASSERT_EQ(g.rows.size(), 1u);
    EXPECT_EQ(g.columns[0], 320) << "a count of 1 gives the one centre tag";
    EXPECT_EQ(g.rows[0], 240);

    struct row {
        int w, h, count;
    } rows[] = {{1, 1, 5}, {1, 1000, 50}, {3, 3, 1000000}, {5000, 2, 10}, {2, 2, 2}};
    // A 3 x 3 image cannot hold a million nodes even at spacing 1, so the search has to stop
    // there.
    for (const auto& r : rows) {
        const int d = grid_interval(r.w, r.h, r.count);
        EXPECT_GE(d, 1) << r.w << "x" << r.h << " count " << r.count;
    }
    EXPECT_EQ(grid_interval(0, 100, 10), 0);

    s.control_point_count = 100;
    s.edge_margin_percent = 0;
    s.template_half_size = 10;
    EXPECT_FALSE(lay_out_grid(20, 300, s, &g)) << "valid width 0 gives no tags";
    // g still held the single centre tag, so this shows that a failed call empties it.
    EXPECT_TRUE(g.columns.empty());
    s.control_point_count = 0;
    EXPECT_FALSE(lay_out_grid(640, 480, s, &g));
}

TEST(grid, centred_columns_of_a_narrow_image)
{
    measure_settings s;
    s.control_point_count = 60;
    s.edge_margin_percent = 0;
    s.template_half_size = 0;
    grid_nodes g;
    ASSERT_TRUE(lay_out_grid(100, 100, s, &g));
    // Valid size = image size: the outermost lines lie inside, centred.
    EXPECT_GE(g.columns.front(), 0);
    EXPECT_LE(g.columns.back(), 99);
    EXPECT_LE(std::abs((g.columns.front() - 0) - (99 - g.columns.back())), g.interval);
}
