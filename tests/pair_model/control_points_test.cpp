/*
 * Checks a set of matched left and right points together with the two homographies that rectify
 * them, side 0 being the left image and side 1 the right. Several tests query a set before
 * store_rectification and again afterwards, because mappings, disparities, residuals and the log
 * depend on that stored state. The matrix getters and rectify_position are also checked to leave
 * their outputs alone when they return false. Tests that need a grid fill it through makeGrid; the
 * residual test calls resize directly and sets the coordinates itself.
 */
#include "pair_model/control_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

// Two homographies with nine different entries each, so that a transposed or swapped matrix shows.
const cv::Matx33d kH1(1.2, 0.05, -3.0, 0.02, 0.98, 4.0, 1e-4, -2e-4, 1.0);
// The last entry is 1.02, not 1, so a matrix scaled to a unit corner element on its way in or out
// would fail the exact comparison.
const cv::Matx33d kH2(0.9, -0.1, 7.0, 0.03, 1.1, -2.0, -5e-5, 1e-4, 1.02);
const cv::Matx33d kIdentity = cv::Matx33d::eye();

std::string show(const cv::Matx33d& m)
{
    std::ostringstream s;
    // 17 significant digits tell any two different doubles apart, so a failure message shows even
    // a last-bit difference.
    s.precision(17);
    for (int r = 0; r < 3; ++r) s << (r ? " / " : "") << m(r, 0) << " " << m(r, 1) << " " << m(r, 2);
    return s.str();
}

// Largest |(A B - I)(r, c)|.
double distanceFromIdentity(const cv::Matx33d& a, const cv::Matx33d& b)
{
    // For OpenCV, NORM_INF is the largest absolute element, not the largest row sum that the name
    // stands for in matrix algebra.
    return cv::norm(a * b - cv::Matx33d::eye(), cv::NORM_INF);
}

// A point set whose points carry their own grid position: left_x = column, left_y = row.
void makeGrid(control_points& set, int rows, int columns)
{
    set.grid_rows = rows;
    set.grid_columns = columns;
    // resize is given a plain count, so the grid shape is set by hand and has to agree with rows *
    // columns.
    set.resize(rows * columns);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            control_point* point = set.point_at(column, row);
            // A failed ASSERT returns from makeGrid alone; the calling test goes on with a partly
            // filled set and the failure recorded.
            ASSERT_NE(point, nullptr) << "point_at(" << column << "," << row << ") inside the grid";
            point->left_x = column;
            point->left_y = row;
        }
}

}  // namespace

// Writes through point_at(column, row) and reads through point(i), which pins the numbering i =
// row * columns + column. With 4 columns, tag 7 is row 1, column 3. Unequal row and column counts
// make swapped arguments show.
TEST(FringesTag, TagsAreNumberedRowByRow)
{
    control_points set;
    makeGrid(set, 3, 4);
    ASSERT_EQ(set.count(), 12) << "tag count after resize";
    for (int i = 0; i < 12; ++i) {
        const control_point* point = set.point(i);
        ASSERT_NE(point, nullptr) << "point(" << i << ")";
        EXPECT_EQ(point->left_y, i / 4) << "row of tag " << i;
        EXPECT_EQ(point->left_x, i % 4) << "column of tag " << i;
    }
    // Column and row need their own range checks: {4, 0} works out to 0 * 4 + 4 = 4, a valid
    // index, but that tag is the first of row 1.
    const int outside[][2] = {{4, 0}, {0, 3}, {-1, 0}, {0, -1}, {4, 2}, {3, 3}};
    for (const auto& p : outside)
        EXPECT_EQ(set.point_at(p[0], p[1]), nullptr)
            << "point_at(" << p[0] << "," << p[1] << ") outside 3 rows x 4 columns";
    EXPECT_EQ(set.point(-1), nullptr) << "point(-1)";
    EXPECT_EQ(set.point(12), nullptr) << "point past the end";
}

TEST(FringesTag, ResizeGivesExactlyThatManyFreshTags)
{
    control_points set;
    makeGrid(set, 2, 2);
    // Tag 1 exists both before and after the resize from 4 to 5, so its changed fields, and the
    // left_x = 1 from makeGrid, show whether old tags are reset as well as new ones added.
    set.point(1)->used = false;
    set.point(1)->correlation = 0.9;
    set.resize(5);
    ASSERT_EQ(set.count(), 5) << "count after resize(5)";
    for (int i = 0; i < 5; ++i) {
        const control_point* point = set.point(i);
        EXPECT_TRUE(point->used && point->correlation == 0.0 && point->left_x == 0 && point->match_status == 0)
            << "tag " << i << " is not fresh after resize";
    }
    // A negative count empties the set instead of being ignored, since five tags were there
    // before.
    set.resize(-3);
    EXPECT_EQ(set.count(), 0) << "resize with a negative count";
}

TEST(FringesTag, StoredRectificationComesBackAndInverts)
{
    control_points set;
    // No matrix in this test holds -99, so any write to the output shows.
    const cv::Matx33d untouched = cv::Matx33d::all(-99);
    cv::Matx33d m = untouched;
    EXPECT_FALSE(set.homography(0, &m)) << "homography without a rectification";
    EXPECT_FALSE(set.inverse_homography(1, &m)) << "inverse_homography without a rectification";
    EXPECT_TRUE(m == untouched) << "output written without a rectification: " << show(m);
    EXPECT_EQ(set.log_lines(), 0) << "log lines without a rectification";

    set.store_rectification(kH1, kH2);
    EXPECT_TRUE(set.rectified()) << "after storing";
    const cv::Matx33d expected[2] = {kH1, kH2};
    for (int side = 0; side < 2; ++side) {
        ASSERT_TRUE(set.homography(side, &m)) << "homography(" << side << ")";
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(m(r, c), expected[side](r, c)) << "side " << side << " element (" << r << "," << c << ")";
        cv::Matx33d inv;
        ASSERT_TRUE(set.inverse_homography(side, &inv)) << "inverse_homography(" << side << ")";
        // In exact arithmetic one product being the identity implies the other; in doubles the two
        // round differently, so each has its own bound.
        EXPECT_LT(distanceFromIdentity(inv, expected[side]), 1e-12)
            << "side " << side << ": inverse " << show(inv) << " times H is not the identity";
        EXPECT_LT(distanceFromIdentity(expected[side], inv), 1e-12)
            << "side " << side << ": H times inverse " << show(inv) << " is not the identity";
    }
    // The nearest values on either side of the valid range 0 to 1, tried while a rectification is
    // stored, so that only the side can be the cause of the refusal.
    for (int side : {-1, 2}) {
        m = untouched;
        EXPECT_FALSE(set.homography(side, &m)) << "homography of side " << side;
        EXPECT_FALSE(set.inverse_homography(side, &m)) << "inverse_homography of side " << side;
        EXPECT_TRUE(m == untouched) << "side " << side << " wrote its output: " << show(m);
    }

    // An ASSERT, because with no log lines the loop below would pass without checking anything.
    ASSERT_GT(set.log_lines(), 0) << "no log after storing a rectification";
    for (int i = 0; i < set.log_lines(); ++i) EXPECT_FALSE(set.log_line(i).isEmpty()) << "log line " << i << " empty";
    EXPECT_TRUE(set.log_line(set.log_lines()).isEmpty()) << "log line past the end";
    EXPECT_TRUE(set.log_line(-1).isEmpty()) << "log line -1";
}

TEST(FringesTag, SingularHomographyHasNoInverse)
{
    struct Row {
        const char* what;
        cv::Matx33d h;
    };
    // In the first row 2 4 6 is twice 1 2 3, and in the third 1 2 3 plus 7 8 9 is twice 4 5 6. The
    // decimals of the last row are rounded when added, so its computed determinant may be tiny
    // rather than zero, and a comparison with exactly zero would not be enough.
    const Row table[] = {
        {"proportional rows", {1, 2, 3, 2, 4, 6, 0, 0, 1}},
        {"zero matrix", cv::Matx33d::zeros()},
        {"dependent rows", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // Third row = first + second with inexact decimals: singular to working precision.
        {"dependent rows, inexact", {0.1, 0.2, 0.3, 0.7, 0.11, 0.13, 0.1 + 0.7, 0.2 + 0.11, 0.3 + 0.13}},
    };
    for (const Row& row : table) {
        control_points set;
        // Only side 1 is singular; side 0 keeps a regular matrix, so the test also shows that the
        // two inverses are independent.
        set.store_rectification(kH1, row.h);
        const cv::Matx33d untouched = cv::Matx33d::all(-99);
        cv::Matx33d inv = untouched;
        const bool ok = set.inverse_homography(1, &inv);
        EXPECT_FALSE(ok) << row.what << ": inverse of a singular homography given as " << show(inv)
                         << " (H times it is off the identity by " << distanceFromIdentity(row.h, inv) << ")";
        // If the call wrongly succeeded, the expectation above has already reported it, and a
        // changed output would add nothing.
        if (!ok) {
            EXPECT_TRUE(inv == untouched) << row.what << ": failed inverse wrote its output " << show(inv);
        }
        EXPECT_TRUE(set.inverse_homography(0, &inv)) << row.what << ": the regular side lost its inverse";
    }
}

TEST(FringesTag, RectifySideMapsThroughTheHomographyOfThatSide)
{
    // Left: x' = (2x + 1) / w, y' = (3y - 2) / w with w = 0.001 x + 1. Right: shift by (5, -7).
    const cv::Matx33d left(2, 0, 1, 0, 3, -2, 0.001, 0, 1);
    const cv::Matx33d right(1, 0, 5, 0, 1, -7, 0, 0, 1);
    control_points set;
    double x = -1, y = -1;
    EXPECT_FALSE(set.rectify_position(0, 1, 1, x, y)) << "mapping without a rectification";
    set.store_rectification(left, right);

    // For (100, 50): 2 * 100 + 1 = 201, 3 * 50 - 2 = 148 and w = 0.001 * 100 + 1 = 1.1. The right
    // matrix has 0 0 1 as its last row, so there w stays 1 and the result is a plain shift.
    ASSERT_TRUE(set.rectify_position(0, 100, 50, x, y)) << "left mapping";
    EXPECT_NEAR(x, 201.0 / 1.1, 1e-9) << "left x of (100, 50)";
    EXPECT_NEAR(y, 148.0 / 1.1, 1e-9) << "left y of (100, 50)";
    ASSERT_TRUE(set.rectify_position(1, 100, 50, x, y)) << "right mapping";
    EXPECT_NEAR(x, 105.0, 1e-12) << "right x of (100, 50)";
    EXPECT_NEAR(y, 43.0, 1e-12) << "right y of (100, 50)";

    // The successful mappings above wrote x and y, so they are reset before the failing ones.
    x = y = -1;
    // Here w = 0.001 * -1000 + 1 = 0, and the division has no finite result.
    EXPECT_FALSE(set.rectify_position(0, -1000, 5, x, y)) << "a point on the line at infinity was mapped";
    EXPECT_FALSE(set.rectify_position(2, 1, 1, x, y)) << "side 2 was mapped";
    EXPECT_EQ(x, -1) << "failed mapping wrote x";
    EXPECT_EQ(y, -1) << "failed mapping wrote y";
}

// A round trip: rectify_position takes a photo position to rectified coordinates and
// image_position has to bring it back to within 1e-6. The matrices differ, so undoing one side
// with the homography of the other would miss the start.
TEST(FringesTag, ImagePositionUndoesTheRectificationOfThatSideWithItsLens)
{
    const cv::Matx33d left(2, 0, 1, 0, 3, -2, 0.001, 0, 1);
    const cv::Matx33d right(1, 0.02, 5, -0.01, 1, -7, 0.0002, 0, 1);
    control_points set;
    double x = 0, y = 0;
    EXPECT_FALSE(set.image_position(1, 10, 10, x, y)) << "mapping back without a rectification";
    set.set_lens(lens_model::for_image(640, 480, -0.12, -0.08));
    set.store_rectification(left, right);
    for (int side = 0; side < 2; ++side) {
        double rx = 0, ry = 0;
        // (600, 30) lies near a corner of a 640 x 480 image, where lens distortion is usually
        // stronger than near the middle.
        ASSERT_TRUE(set.rectify_position(side, 600, 30, rx, ry));
        ASSERT_TRUE(set.image_position(side, rx, ry, x, y)) << "side " << side;
        EXPECT_NEAR(x, 600, 1e-6) << "side " << side;
        EXPECT_NEAR(y, 30, 1e-6) << "side " << side;
    }
    const cv::Matx33d singular(1, 2, 0, 2, 4, 0, 0, 0, 1);
    // Storing again replaces both matrices. An inverse kept from the first pair would let the next
    // call succeed.
    set.store_rectification(singular, singular);
    EXPECT_FALSE(set.image_position(1, 10, 10, x, y)) << "a singular homography was undone";
}

TEST(FringesTag, DisparityIsRectifiedRightMinusRectifiedLeft)
{
    const cv::Matx33d left(1, 0, 5, 0, 1, 1, 0, 0, 1);   // shift (5, 1)
    const cv::Matx33d right(2, 0, 0, 0, 2, 0, 0, 0, 1);  // scale 2
    control_points set;
    // Without a rectification the answer is zero, not the raw difference, which would be (20, 20)
    // here.
    point_2d d = set.rectified_disparity(10, 20, 30, 40);
    EXPECT_EQ(d.x, 0.0) << "disparity x without a rectification";
    EXPECT_EQ(d.y, 0.0) << "disparity y without a rectification";

    set.store_rectification(left, right);
    d = set.rectified_disparity(10, 20, 30, 40);  // left -> (15, 21), right -> (60, 80)
    // 60 - 15 = 45 and 80 - 21 = 59; left minus right would turn both signs.
    EXPECT_DOUBLE_EQ(d.x, 45.0) << "disparity x";
    EXPECT_DOUBLE_EQ(d.y, 59.0) << "disparity y";
}

// A residual is the absolute vertical disparity after rectification. Identity homographies leave
// the coordinates as they are, so the expected values can be read from the table.
TEST(FringesTag, ResidualsCountUsedTagsOnly)
{
    control_points set;
    set.resize(5);
    // Vertical disparities (right y - left y) with identity homographies: +3, -6, +100 (unused), +6, +1.
    const int right_y[] = {13, 4, 110, 16, 11};
    for (int i = 0; i < 5; ++i) {
        control_point* point = set.point(i);
        point->left_x = 10 * i;
        point->left_y = 10;
        point->right_x = 10 * i + 7;  // horizontal disparity must not count
        point->right_y = right_y[i];
    }
    // The unused tag has the largest disparity of all: counted by mistake, it would raise the mean
    // from 4 to 116 / 5 = 23.2 and become the largest residual.
    set.point(2)->used = false;

    // 99 is neither a tag number here nor -1, so the check shows that the call writes the index
    // even when it finds nothing.
    int index = 99;
    EXPECT_EQ(set.largest_residual(index), 0.0) << "largest residual without a rectification";
    EXPECT_EQ(index, -1) << "index without a rectification";
    EXPECT_EQ(set.average_residual(), 0.0) << "mean residual without a rectification";

    set.store_rectification(kIdentity, kIdentity);
    EXPECT_NEAR(set.average_residual(), (3 + 6 + 6 + 1) / 4.0, 1e-12) << "mean residual of used tags";
    EXPECT_NEAR(set.largest_residual(index), 6.0, 1e-12) << "largest residual of used tags";
    // Tags 1 (-6) and 3 (+6) tie in size. A signed maximum would give 3, and so would replacing
    // the best on equality.
    EXPECT_EQ(index, 1) << "index of the largest residual (first of the tie, |negative| counts)";

    // The rectification is still stored, so this reaches the case of an empty selection, where a
    // mean would otherwise divide by zero.
    set.set_all_used(false);
    index = 99;
    EXPECT_EQ(set.average_residual(), 0.0) << "mean residual with no used tag";
    EXPECT_EQ(set.largest_residual(index), 0.0) << "largest residual with no used tag";
    EXPECT_EQ(index, -1) << "index with no used tag";
}

TEST(FringesTag, InitForgetsTagsAndRectification)
{
    control_points set;
    makeGrid(set, 2, 3);
    // Set to the opposite of what init has to restore, or the last check could not fail.
    set.show_points = false;
    set.store_rectification(kH1, kH2);
    set.init();
    cv::Matx33d m;
    EXPECT_FALSE(set.rectified()) << "after init";
    EXPECT_FALSE(set.homography(0, &m)) << "rectification survived init";
    EXPECT_FALSE(set.inverse_homography(0, &m)) << "inverse rectification survived init";
    // Left without values: only the return value of the mapping is looked at.
    double x, y;
    EXPECT_FALSE(set.rectify_position(1, 1, 1, x, y)) << "mapping survived init";
    EXPECT_EQ(set.log_lines(), 0) << "log survived init";
    EXPECT_EQ(set.count(), 0) << "tags survived init";
    EXPECT_EQ(set.point_at(0, 0), nullptr) << "grid survived init";
    EXPECT_TRUE(set.show_points) << "show_points not reset by init";
}
