/*
 * Builds small matrices from literal grids of doubles, runs one storage operation on each and
 * compares shape, elements and state with what is expected. The helpers in matrix_test carry the
 * data: assign() allocates and writes a grid, elements() reads it back through row_index, and
 * show() puts it into failure messages. Going through row_index keeps the element comparisons
 * independent of get() and set(), which have a test of their own at the end. The test bodies are
 * templates, so they come to life once a program that includes them names its types. A matrix
 * class needs the members used here, with rows, cols, state and row_index public.
 */
#pragma once
// Storage behaviour every matrix class must share (allocation, resizing, copying, freeing,
// element addressing). The suite is typed over the matrix class; each test program
// instantiates it for the classes it owns:
//
//   using MyTypes = ::testing::Types<sample_matrix<double>, ...>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, MatrixContract, MyTypes);
#include "core/sample_matrix.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace matrix_test {

// Element type of a matrix class.
template <typename M>
using element_t = std::remove_pointer_t<std::remove_pointer_t<decltype(M::row_index)>>;

using Grid = std::vector<std::vector<double>>;

// Allocates m to the shape of rows and fills it; fails the test when that is not possible.
template <typename M>
void assign(M& m, const Grid& rows)
{
    using T = element_t<M>;
    // The first row alone sets the column count, so the other rows must be at least as long: the
    // copy below reads rows[i][j] without a bounds check. An empty grid asks for 0 x 0, which
    // alloc() is expected to refuse, so it ends in the assertion.
    const int r = int(rows.size());
    const int c = r > 0 ? int(rows.front().size()) : 0;
    // ASSERT_TRUE returns from this helper alone. The calling test is marked as failed but runs on
    // with whatever m holds.
    ASSERT_TRUE(m.alloc(r, c)) << "could not allocate " << r << "x" << c;
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) m.row_index[i][j] = T(rows[size_t(i)][size_t(j)]);
}

// The elements read straight through the row table, for comparison and printing.
template <typename M>
Grid elements(const M& m)
{
    Grid out;
    // With no storage the row table must not be followed; the result is then a grid of no rows.
    if (m.empty()) return out;
    for (int i = 0; i < m.rows; ++i) {
        std::vector<double> row;
        // Going through double lets one Grid serve all element types, and makes unsigned char
        // print as a number instead of a character.
        for (int j = 0; j < m.cols; ++j) row.push_back(double(m.row_index[i][j]));
        out.push_back(row);
    }
    return out;
}

// The separator is chosen by index, so the first item gets none: {{1, 2}, {3, 4}} becomes "[[1,2],
// [3,4]]" and a grid without rows "[]".
inline std::string show(const Grid& g)
{
    std::ostringstream s;
    s << "[";
    for (size_t i = 0; i < g.size(); ++i) {
        s << (i ? ", " : "") << "[";
        for (size_t j = 0; j < g[i].size(); ++j) s << (j ? "," : "") << g[i][j];
        s << "]";
    }
    s << "]";
    return s.str();
}

// A make3x3() matrix prints as "3x3 [[1,2,3], [4,5,6], [7,8,9]] state 5". The inner show() call
// gets a Grid, for which the plain overload above wins over this template, so there is no
// recursion.
template <typename M>
std::string show(const M& m)
{
    std::ostringstream s;
    s << m.rows << "x" << m.cols << (m.empty() ? " (no storage) " : " ") << show(elements(m)) << " state " << m.state;
    return s.str();
}

}  // namespace matrix_test

template <typename M>
class MatrixContract : public ::testing::Test {
protected:
    // A 3 x 3 with distinct elements and a user state, the usual starting point.
    void make3x3(M& m, int state = 5)
    {
        // The state is set after the elements so that it holds whatever alloc() does to the state.
        matrix_test::assign(m, kThree);
        m.state = state;
    }
    const matrix_test::Grid kThree{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
};

// The suite's base class depends on the type parameter, so test bodies must reach fixture members
// through this->, as in this->kThree.
TYPED_TEST_SUITE_P(MatrixContract);

// What a (re)allocation request does to an allocated 3x3 and to an empty matrix.
TYPED_TEST_P(MatrixContract, AllocAndReAllocRequests)
{
    using matrix_test::elements;
    using matrix_test::show;
    // The two calls differ on 0 x 0: alloc() refuses it and keeps what is held, while reallocate()
    // drops the storage.
    enum Call { Alloc, ReAlloc };
    struct Row {
        const char* what;
        bool startAllocated;
        Call call;
        int r, c;
        bool result;
        int rows, cols;     // dimensions afterwards (0 x 0 = no storage)
        bool keepElements;  // the 3x3 elements and state 5 survive
    };
    // A result of false does not by itself mean that nothing happened. reallocate(0, 0) on the 3x3
    // returns false yet leaves 0 x 0, whereas on an empty matrix, which already has that size, it
    // returns true. In the refused alloc() rows the old 3x3 must survive whole.
    const Row table[] = {
        {"zero rows refused", true, Alloc, 0, 5, false, 3, 3, true},
        {"zero columns refused", true, Alloc, 3, 0, false, 3, 3, true},
        {"negative size refused", true, Alloc, -2, -2, false, 3, 3, true},
        {"same size keeps elements", true, Alloc, 3, 3, true, 3, 3, true},
        {"new column count reallocates", true, Alloc, 3, 4, true, 3, 4, false},
        {"new row count reallocates", true, Alloc, 1, 3, true, 1, 3, false},
        {"ReAlloc same size keeps elements", true, ReAlloc, 3, 3, true, 3, 3, true},
        {"ReAlloc new size", true, ReAlloc, 2, 5, true, 2, 5, false},
        {"ReAlloc to nothing releases", true, ReAlloc, 0, 0, false, 0, 0, false},
        {"Alloc 0x0 on empty refused", false, Alloc, 0, 0, false, 0, 0, false},
        {"ReAlloc 0x0 on empty is a no-op", false, ReAlloc, 0, 0, true, 0, 0, false},
        {"Alloc on empty", false, Alloc, 2, 3, true, 2, 3, false},
        {"ReAlloc on empty", false, ReAlloc, 4, 1, true, 4, 1, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        TypeParam m;
        if (row.startAllocated) this->make3x3(m);
        const bool got = row.call == Alloc ? m.alloc(row.r, row.c) : m.reallocate(row.r, row.c);
        EXPECT_EQ(got, row.result) << (row.call == Alloc ? "alloc(" : "reallocate(") << row.r << "," << row.c
                                   << ") returned the wrong result; matrix now " << show(m);
        EXPECT_EQ(m.rows, row.rows) << "rows afterwards: " << show(m);
        EXPECT_EQ(m.cols, row.cols) << "columns afterwards: " << show(m);
        // The table has no column for storage: 0 expected rows stands for an empty matrix.
        EXPECT_EQ(m.empty(), row.rows == 0) << "storage present/absent mismatch: " << show(m);
        // This is set just for rows that start from the 3x3, whose default state is the 5 checked
        // here. Where it is false, nothing is claimed about the old elements or the state.
        if (row.keepElements) {
            EXPECT_EQ(elements(m), this->kThree) << "elements were not kept: " << show(m);
            EXPECT_EQ(m.state, 5) << "state changed although nothing was reallocated";
        }
        // This overwrites the matrix, so it has to follow the check of kept elements.
        if (!m.empty()) {
            // Every row must be reachable and writable.
            m.fill(matrix_test::element_t<TypeParam>(1));
            for (int i = 0; i < m.rows; ++i)
                for (int j = 0; j < m.cols; ++j)
                    ASSERT_EQ(double(m.get(i, j)), 1.0) << "element (" << i << "," << j << ") not writable";
        }
    }
}

// Old elements stay at the left edge, and at the top or the bottom edge as asked; what does not
// fit is cut off.
TYPED_TEST_P(MatrixContract, ExpandPlacesOldElementsAndFillsTheRest)
{
    using matrix_test::Grid;
    using matrix_test::show;
    // The fill is a double here and is converted to the element type at the call, so it must be a
    // value that unsigned char can hold too.
    struct Row {
        int r, c;
        double fill;
        bool align_bottom;
        Grid expected;
    };
    // With align_bottom, old row i lands in row i + (new rows - 2). For 4 x 1 that offset is 2, so
    // the old first column 1, 3 goes to rows 2 and 3 below two rows of fill. For 1 x 1 it is -1:
    // old row 0 drops out and old row 1 leaves its 3.
    const Row table[] = {
        {3, 4, 7, false, {{1, 2, 7, 7}, {3, 4, 7, 7}, {7, 7, 7, 7}}},
        {3, 4, 7, true, {{7, 7, 7, 7}, {1, 2, 7, 7}, {3, 4, 7, 7}}},
        {1, 1, 0, false, {{1}}},
        {1, 1, 0, true, {{3}}},  // the bottom rows line up
        {2, 3, 9, false, {{1, 2, 9}, {3, 4, 9}}},
        {2, 2, 9, true, {{1, 2}, {3, 4}}},
        {4, 1, 6, true, {{6}, {6}, {1}, {3}}},
        {1, 3, 5, false, {{1, 2, 5}}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(::testing::Message() << "expand(" << row.r << "," << row.c << "," << row.fill << ","
                                          << (row.align_bottom ? "true" : "false") << ") on [[1,2],[3,4]]");
        TypeParam m;
        matrix_test::assign(m, {{1, 2}, {3, 4}});
        ASSERT_TRUE(m.expand(row.r, row.c, matrix_test::element_t<TypeParam>(row.fill), row.align_bottom))
            << "a valid expansion was refused";
        EXPECT_EQ(m.rows, row.r) << show(m);
        EXPECT_EQ(m.cols, row.c) << show(m);
        EXPECT_EQ(matrix_test::elements(m), row.expected) << "got " << show(m) << ", expected " << show(row.expected);
    }
}

TYPED_TEST_P(MatrixContract, ExpandOfAnEmptyMatrixIsAllFill)
{
    // There are no old rows to line up, so align_bottom = true must make no difference.
    TypeParam m;
    ASSERT_TRUE(m.expand(2, 3, matrix_test::element_t<TypeParam>(4), true)) << "expanding an empty matrix failed";
    EXPECT_EQ(matrix_test::elements(m), (matrix_test::Grid{{4, 4, 4}, {4, 4, 4}})) << "got " << matrix_test::show(m);
}

TYPED_TEST_P(MatrixContract, ExpandToNoSizeChangesNothing)
{
    // One bad dimension is enough for a refusal, so most pairs here combine it with a valid one.
    const int sizes[][2] = {{0, 4}, {3, 0}, {0, 0}, {-1, 2}, {2, -3}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(::testing::Message() << "expand(" << s[0] << "," << s[1] << ")");
        TypeParam m;
        matrix_test::assign(m, {{1, 2}, {3, 4}});
        // 12 differs from the -1 that free() sets, so releasing and rebuilding the same elements
        // would still show.
        m.state = 12;
        EXPECT_FALSE(m.expand(s[0], s[1], matrix_test::element_t<TypeParam>(7), false))
            << "an expansion to no size was accepted";
        EXPECT_EQ(matrix_test::elements(m), (matrix_test::Grid{{1, 2}, {3, 4}}))
            << "refused expansion changed the matrix: " << matrix_test::show(m);
        EXPECT_EQ(m.state, 12) << "refused expansion changed the state";
    }
}

TYPED_TEST_P(MatrixContract, FreeResetsStateOnlyWhenSomethingWasHeld)
{
    // -1 is included as the value free() itself sets, 0 and the positive ones as states that must
    // be replaced.
    for (int state : {-1, 0, 3, 77}) {
        TypeParam m;
        this->make3x3(m, state);
        m.free();
        EXPECT_EQ(m.state, -1) << "state " << state << " survived free() of an allocated matrix";
        EXPECT_TRUE(m.empty()) << "free() left storage behind";
        EXPECT_EQ(m.rows, 0) << "free() left the row count";
        EXPECT_EQ(m.cols, 0) << "free() left the column count";
        m.free();  // a second free is harmless
        EXPECT_TRUE(m.empty()) << "second free()";
    }
    // Without storage free() has nothing to release and must leave the state alone, so a state set
    // before the first allocation outlives it.
    TypeParam empty;
    empty.state = 4;
    empty.free();
    EXPECT_EQ(empty.state, 4) << "free() of an empty matrix changed its state";
}

TYPED_TEST_P(MatrixContract, CopyTakesElementsButNotState)
{
    using matrix_test::Grid;
    using matrix_test::show;
    const Grid source{{1, 2}, {3, 4}, {5, 6}};
    struct Row {
        const char* what;
        Grid destination;  // empty: a matrix with no storage
    };
    // The 2 x 5 destination holds more elements than the 3 x 2 source but fewer rows, so a copy
    // that goes by element count or keeps the old shape fails.
    const Row table[] = {
        {"into a matrix of the same size", {{9, 9}, {9, 9}, {9, 9}}},
        {"into a matrix of another size", {{9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}}},
        {"into an empty matrix", {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        TypeParam src, dst;
        matrix_test::assign(src, source);
        src.state = 3;
        if (!row.destination.empty()) matrix_test::assign(dst, row.destination);
        dst.state = 8;
        ASSERT_TRUE(dst.copy(&src)) << "copy failed";
        EXPECT_EQ(matrix_test::elements(dst), source) << "copied elements differ: " << show(dst);
        EXPECT_EQ(dst.state, 8) << "copy() changed the destination's state";
        EXPECT_EQ(src.state, 3) << "copy() changed the source's state";
        // Deep copy: the two matrices do not share storage.
        src.set(0, 0, matrix_test::element_t<TypeParam>(0));
        EXPECT_EQ(double(dst.get(0, 0)), 1.0) << "the copy shares storage with its source";
    }
}

TYPED_TEST_P(MatrixContract, CopyOfAnEmptySource)
{
    // An empty source empties the destination, and the result is false because storage was given
    // up. This matches reallocate(0, 0) on an allocated matrix.
    TypeParam emptySource, dst;
    this->make3x3(dst);
    EXPECT_FALSE(dst.copy(&emptySource)) << "copying an empty source into an allocated matrix succeeded";
    EXPECT_TRUE(dst.empty()) << "destination kept storage: " << matrix_test::show(dst);
    EXPECT_EQ(dst.rows, 0) << matrix_test::show(dst);
    EXPECT_EQ(dst.cols, 0) << matrix_test::show(dst);

    // With both sides empty there is nothing to do: the call succeeds and the state stays.
    TypeParam a, b;
    b.state = 6;
    EXPECT_TRUE(b.copy(&a)) << "copying between two empty matrices failed";
    EXPECT_TRUE(b.empty()) << "copying nothing allocated something";
    EXPECT_EQ(b.state, 6) << "copying between empty matrices changed the state";
}

TYPED_TEST_P(MatrixContract, IsInsideTakesColumnFirst)
{
    TypeParam m;
    ASSERT_TRUE(m.alloc(2, 5)) << "allocation";
    struct Row {
        int x, y;
        bool inside;
    };
    // The matrix is not square, so swapped arguments show: (4, 1) is the last column of the last
    // row, while (1, 4) would be row 4 of 2. Columns 5 and -1 and rows 2 and -1 lie just outside.
    const Row table[] = {
        {4, 1, true},  {1, 4, false},  {0, 0, true},   {1, 1, true},  {5, 0, false},
        {0, 2, false}, {-1, 0, false}, {0, -1, false}, {4, 2, false},
    };
    for (const Row& row : table)
        EXPECT_EQ(m.is_inside(row.x, row.y), row.inside)
            << "is_inside(x=" << row.x << ", y=" << row.y << ") on 2 rows x 5 columns";
}

TYPED_TEST_P(MatrixContract, GetAndSetAddressRowThenColumn)
{
    using T = matrix_test::element_t<TypeParam>;
    TypeParam m;
    ASSERT_TRUE(m.alloc(3, 2)) << "allocation";
    // The values are 1, 2, 11, 12, 21, 22: all distinct, and small enough for unsigned char.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) m.set(r, c, T(10 * r + c + 1));
    // Reading starts after the last write, so an element overwritten by a later set() is noticed.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(double(m.row_index[r][c]), double(10 * r + c + 1))
                << "set(" << r << "," << c << ") wrote elsewhere";
            EXPECT_EQ(double(m.get(r, c)), double(10 * r + c + 1)) << "get(" << r << "," << c << ")";
        }
}

// A new TYPED_TEST_P has to be added to this list as well, or it is not part of the suite.
REGISTER_TYPED_TEST_SUITE_P(MatrixContract, AllocAndReAllocRequests, ExpandPlacesOldElementsAndFillsTheRest,
                            ExpandOfAnEmptyMatrixIsAllFill, ExpandToNoSizeChangesNothing,
                            FreeResetsStateOnlyWhenSomethingWasHeld, CopyTakesElementsButNotState, CopyOfAnEmptySource,
                            IsInsideTakesColumnFirst, GetAndSetAddressRowThenColumn);
