/*
 * Holds one image plane as a single sample block plus two row tables that point into it. Alloc
 * builds all three and free drops them, while cropImage clips a rectangle and copies it row by row
 * into another matrix.
 */
#include "support/zevq_image_matrix.h"

#include <algorithm>
#include <cstring>
#include <new>

bool zevq_ImageMatrix::Alloc(int r, int c)
{
    if (r <= 0 || c <= 0) return false;
    // An unchanged size keeps the block and its old samples; a fresh block is not cleared either.
    if (rowData && rows == r && cols == c) return true;
    free();
    rows = r;
    cols = c;
    block = new (std::nothrow) unsigned short[size_t(r) * size_t(c)];
    rowData = new (std::nothrow) unsigned short*[r];
    rowIndex = new (std::nothrow) unsigned short*[r];
    if (!block || !rowData || !rowIndex) {
        delete[] block;
        delete[] rowData;
        delete[] rowIndex;
        block = nullptr;
        rowData = rowIndex = nullptr;
        return false;
    }
    // Both tables get the same pointers: with c = 4, row 2 starts at block + 8.
    for (int i = 0; i < r; ++i) rowData[i] = rowIndex[i] = block + size_t(i) * size_t(c);
    return true;
}

void zevq_ImageMatrix::free()
{
    // Read before the sizes are zeroed, so freeing an empty plane leaves state alone.
    const bool had = rows > 0 && cols > 0;
    delete[] block;
    delete[] rowData;
    delete[] rowIndex;
    block = nullptr;
    rowData = rowIndex = nullptr;
    rows = cols = 0;
    if (had) state = -1;
}

bool zevq_ImageMatrix::cropImage(int firstRow, int lastRow, int firstCol, int lastCol,
                                 zevq_Matrix<unsigned short>* out) const
{
    firstRow = std::max(firstRow, 0);
    firstCol = std::max(firstCol, 0);
    // An empty plane gives lastRow = -1, which fails the range test below.
    lastRow = std::min(lastRow, rows - 1);
    lastCol = std::min(lastCol, cols - 1);
    if (!out || firstRow > lastRow || firstCol > lastCol) return false;
    const int h = lastRow - firstRow + 1, w = lastCol - firstCol + 1;
    if (!out->Alloc(h, w)) return false;
    for (int r = 0; r < h; ++r)
        std::memcpy(out->rowIndex[r], rowIndex[firstRow + r] + firstCol, size_t(w) * sizeof(unsigned short));
    return true;
}
