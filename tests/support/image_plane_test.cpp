/*
 * Tests the plane of 16-bit samples: it first runs the shared matrix contract on it, then checks
 * what a plane promises beyond that. contiguous inspects the memory block after each resize or
 * copy, while makePlane fills a plane with values that tell their own row and column, so a crop
 * can be checked by value alone.
 */
#include "support/image_plane.h"

#include "../core/matrix_contract.h"

#include <gtest/gtest.h>

// A plane behaves like any other matrix for allocation, resizing, copying and freeing.
INSTANTIATE_TYPED_TEST_SUITE_P(Image, MatrixContract, ::testing::Types<image_plane>);

namespace {

// Rows must lie back to back in the block that data() hands out (OpenCV wraps it as is).
::testing::AssertionResult contiguous(const image_plane& m)
{
    // An empty plane has no rows to walk, but it must also hand out a null block, so that nobody
    // wraps leftover memory.
    if (m.empty()) {
        if (m.data() != nullptr) return ::testing::AssertionFailure() << "empty plane still has a block";
        return ::testing::AssertionSuccess();
    }
    if (m.data() == nullptr) return ::testing::AssertionFailure() << "allocated plane without a block";
    for (int r = 0; r < m.rows; ++r) {
        // In a 3x7 plane row 2 has to start at data() + 14. Both factors are widened first, so the
        // product is not computed in int.
        if (m.row_index[r] != m.data() + size_t(r) * size_t(m.cols))
            return ::testing::AssertionFailure()
                   << "row " << r << " of " << m.rows << "x" << m.cols << " is not at data() + r*cols";
        // Rows can be reached through two tables, and both must give the same address, or code
        // using one would see other samples than code using the other.
        if (m.row_data[r] != m.row_index[r])
            return ::testing::AssertionFailure() << "row " << r << ": row tables disagree";
    }
    return ::testing::AssertionSuccess();
}

// 4 rows x 5 columns, element (r, c) = 10 r + c.
void makePlane(image_plane& plane)
{
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
    ASSERT_TRUE(plane.alloc(4, 5)) << "allocation";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) plane.set(r, c, static_cast<unsigned short>(10 * r + c));
}

}  // namespace

TEST(ImageMatrix, RowsStayContiguousThroughEveryResize)
{
    image_plane plane;
    EXPECT_TRUE(contiguous(plane)) << "fresh plane";
    ASSERT_TRUE(plane.alloc(3, 7)) << "Alloc";
    EXPECT_TRUE(contiguous(plane)) << "after alloc(3,7)";
    // More rows but fewer columns: row starts must now be 2 samples apart instead of 7.
    ASSERT_TRUE(plane.reallocate(5, 2)) << "ReAlloc";
    EXPECT_TRUE(contiguous(plane)) << "after reallocate(5,2)";
    ASSERT_TRUE(plane.expand(6, 4, 0, true)) << "Expand";
    EXPECT_TRUE(contiguous(plane)) << "after expand(6,4)";

    image_plane other;
    ASSERT_TRUE(other.alloc(2, 9)) << "Alloc of the source";
    ASSERT_TRUE(plane.copy(&other)) << "copy";
    EXPECT_TRUE(contiguous(plane)) << "after copy of a 2x9";

    sample_matrix<unsigned short> rowwise;  // a general matrix as the source
    ASSERT_TRUE(rowwise.alloc(3, 3)) << "Alloc of the general source";
    rowwise.fill(5);
    ASSERT_TRUE(plane.copy(&rowwise)) << "copy from a general matrix";
    EXPECT_TRUE(contiguous(plane)) << "after copy of a general 3x3";
    // Index 8 is the last of the 3x3 samples, read through the block and not through the row
    // tables.
    EXPECT_EQ(plane.data()[8], 5) << "last sample of the block after copy";

    plane.free();
    EXPECT_TRUE(contiguous(plane)) << "after free";
}

TEST(ImageMatrix, SamplesHoldTheFullSixteenBitRange)
{
    image_plane plane;
    ASSERT_TRUE(plane.alloc(1, 3)) << "allocation";
    plane.set(0, 0, 0);
    plane.set(0, 1, 65535);
    plane.set(0, 2, 32768);
    // Going from 1x3 to 2x4 changes the row width, so the old samples must keep their row and
    // column. 65535 and 32768 would not survive a detour through a signed 16-bit type.
    ASSERT_TRUE(plane.expand(2, 4, 65535, false)) << "Expand";
    EXPECT_EQ(plane.get(0, 1), 65535) << "largest sample lost in Expand";
    EXPECT_EQ(plane.get(0, 2), 32768) << "mid sample lost in Expand";
    EXPECT_EQ(plane.get(1, 3), 65535) << "fill sample";
}

TEST(ImageMatrix, CropClipsToThePlane)
{
    image_plane plane;
    makePlane(plane);
    struct Row {
        const char* what;
        int first_row, last_row, first_col, last_col;
        int outRow0, outCol0, outRows, outCols;  // the part of the plane expected in out
    };
    // Both ends of a range are included: rows 1 to 2 and columns 1 to 3 give 2x3. In "clipped
    // top-left", rows -2 to 1 and columns -3 to 1 are cut to 0 to 1 each, which leaves 2x2.
    const Row table[] = {
        {"inside", 1, 2, 1, 3, 1, 1, 2, 3},
        {"single sample", 3, 3, 4, 4, 3, 4, 1, 1},
        {"whole plane", 0, 3, 0, 4, 0, 0, 4, 5},
        {"clipped top-left", -2, 1, -3, 1, 0, 0, 2, 2},
        {"clipped bottom-right", 2, 10, 3, 99, 2, 3, 2, 2},
        {"larger than the plane", -5, 50, -5, 50, 0, 0, 4, 5},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        sample_matrix<unsigned short> out;
        ASSERT_TRUE(out.alloc(7, 7)) << "allocation of out";  // another size: must be reshaped
        ASSERT_TRUE(plane.crop_image(row.first_row, row.last_row, row.first_col, row.last_col, &out)) << "crop refused";
        ASSERT_EQ(out.rows, row.outRows) << "crop height";
        ASSERT_EQ(out.cols, row.outCols) << "crop width";
        // The values tell where a sample came from: for "clipped bottom-right", out(0, 0) must be
        // 10 * 2 + 3 = 23.
        for (int r = 0; r < out.rows; ++r)
            for (int c = 0; c < out.cols; ++c)
                EXPECT_EQ(out.get(r, c), 10 * (row.outRow0 + r) + (row.outCol0 + c))
                    << "crop element (" << r << "," << c << ")";
    }
}

TEST(ImageMatrix, CropWithNothingInsideFails)
{
    image_plane plane;
    makePlane(plane);
    struct Row {
        const char* what;
        int first_row, last_row, first_col, last_col;
    };
    // Row 4 and column 5 are the first ones outside the 4x5 plane, so "below" and "right" miss it
    // by one. The reversed ranges lie inside the plane but hold nothing.
    const Row table[] = {
        {"below", 4, 6, 0, 2},  {"right", 0, 2, 5, 9},         {"above", -4, -1, 0, 2},
        {"left", 0, 2, -3, -1}, {"rows reversed", 2, 1, 0, 2}, {"columns reversed", 0, 2, 3, 1},
    };
    for (const Row& row : table) {
        sample_matrix<unsigned short> out;
        EXPECT_FALSE(plane.crop_image(row.first_row, row.last_row, row.first_col, row.last_col, &out))
            << row.what << ": a crop with nothing inside succeeded (" << out.rows << "x" << out.cols << ")";
    }
    EXPECT_FALSE(plane.crop_image(0, 1, 0, 1, nullptr)) << "crop into no output succeeded";
    image_plane empty;
    sample_matrix<unsigned short> out;
    EXPECT_FALSE(empty.crop_image(0, 0, 0, 0, &out)) << "crop of an empty plane succeeded";
}
