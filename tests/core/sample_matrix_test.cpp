/*
 * Runs the shared storage contract on three numeric element types, then checks what the contract
 * leaves out: bool elements and the determinant. Masks get their own test because the contract's
 * grids use values such as 2 to 9, which bool cannot hold apart. The determinant tests fill a
 * matrix through set3x3() and also pin down that a refused call leaves its output untouched.
 */
#include "core/sample_matrix.h"

#include "matrix_contract.h"

#include <gtest/gtest.h>

#include <cmath>

using NumericMatrices =
    ::testing::Types<sample_matrix<unsigned char>, sample_matrix<unsigned short>, sample_matrix<double>>;
// Each type in the list gets its own run of every registered contract test, under the prefix
// Matrix.
INSTANTIATE_TYPED_TEST_SUITE_P(Matrix, MatrixContract, NumericMatrices);

// Masks: bool elements must survive Expand and copy exactly (no numeric round trip).
TEST(BoolMatrix, ExpandAndCopyKeepTheMask)
{
    sample_matrix<bool> mask;
    ASSERT_TRUE(mask.alloc(2, 2)) << "allocation";
    mask.set(0, 0, true);
    mask.set(0, 1, false);
    mask.set(1, 0, false);
    mask.set(1, 1, true);
    mask.state = 2;
    ASSERT_TRUE(mask.expand(3, 3, true, true)) << "Expand of a mask failed";
    // Bottom alignment moves the old rows to 1 and 2, so the new top row and the right column hold
    // the fill, true. The two old false elements end up at (1, 1) and (2, 0).
    const bool expected[3][3] = {{true, true, true}, {true, false, true}, {false, true, true}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(mask.get(r, c), expected[r][c]) << "expanded mask element (" << r << "," << c << ")";

    // 9 differs from the mask's state 2, so a state carried over by copy() would show.
    sample_matrix<bool> copy;
    copy.state = 9;
    ASSERT_TRUE(copy.copy(&mask)) << "copy of a mask failed";
    EXPECT_EQ(copy.state, 9) << "copy changed the destination's state";
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(copy.get(r, c), expected[r][c]) << "copied mask element (" << r << "," << c << ")";

    copy.free();
    EXPECT_EQ(copy.state, -1) << "free() of a mask kept its state";
}

// Taking the array by reference fixes its size at 3 x 3 when compiling, and still accepts a braced
// list at the call.
template <typename T>
void set3x3(sample_matrix<T>& m, const double (&v)[3][3])
{
    ASSERT_TRUE(m.alloc(3, 3)) << "allocation";
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.set(r, c, T(v[r][c]));
}

TEST(MatrixDeterminant, ThreeByThree)
{
    struct Row {
        const char* what;
        double m[3][3];
        double det;
    };
    const Row table[] = {
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0},
        {"diag(2,3,4)", {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 24.0},
        // 2(0*5+4) + 3(10+1) + (8-0) = 49: every term of the expansion has a different weight
        {"general", {{2, -3, 1}, {2, 0, -1}, {1, 4, 5}}, 49.0},
        {"rows swapped changes sign", {{2, 0, -1}, {2, -3, 1}, {1, 4, 5}}, -49.0},
        {"singular", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0.0},
    };
    for (const Row& row : table) {
        sample_matrix<double> m;
        set3x3(m, row.m);
        // A start value that no row expects shows up a call that returns true without writing,
        // which matters most for the singular row, where the result is 0.
        double det = 1234.5;
        ASSERT_TRUE(m.determinant(&det)) << row.what << ": a 3x3 was refused";
        EXPECT_NEAR(det, row.det, 1e-12) << row.what;
    }

    // Unsigned elements whose determinant is negative: the arithmetic must be signed.
    // 6(14-40) - (28-10) + (32-4) = -146
    sample_matrix<unsigned short> u;
    set3x3(u, {{6, 1, 1}, {4, 2, 5}, {2, 8, 7}});
    double det = 0;
    ASSERT_TRUE(u.determinant(&det)) << "unsigned short 3x3 refused";
    EXPECT_DOUBLE_EQ(det, -146.0) << "unsigned short determinant";

    sample_matrix<bool> b;
    // det still holds -146 here, so the 1.0 below must come from this call.
    set3x3(b, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ASSERT_TRUE(b.determinant(&det)) << "bool 3x3 refused";
    EXPECT_DOUBLE_EQ(det, 1.0) << "bool identity determinant";
}

TEST(MatrixDeterminant, OtherSizesAreRefusedAndLeaveTheOutputAlone)
{
    // 3 x 4 and 4 x 3 each have one right dimension, so both must be checked. 1 x 1 and 2 x 2 are
    // refused too, although they have a determinant in mathematics.
    const int sizes[][2] = {{2, 2}, {4, 4}, {3, 4}, {4, 3}, {1, 1}};
    for (const auto& s : sizes) {
        sample_matrix<double> m;
        ASSERT_TRUE(m.alloc(s[0], s[1])) << "allocation";
        m.fill(1.0);
        double out = -7.25;
        EXPECT_FALSE(m.determinant(&out)) << s[0] << "x" << s[1] << " determinant accepted";
        EXPECT_EQ(out, -7.25) << s[0] << "x" << s[1] << " determinant wrote its output";
    }
    // This matrix was not allocated at all, so the size check has to come before any element is
    // read.
    sample_matrix<double> empty;
    double out = -7.25;
    EXPECT_FALSE(empty.determinant(&out)) << "determinant of an empty matrix accepted";
    EXPECT_EQ(out, -7.25) << "determinant of an empty matrix wrote its output";
}
