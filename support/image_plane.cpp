#include "support/image_plane.h"

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {
constexpr size_t large_page = size_t(2) << 20;
}  // namespace

void* allocate_plane_block(size_t bytes, bool* large)
{
    *large = bytes >= 4 * large_page;
    if (!*large) return ::operator new(bytes, std::nothrow);
    const size_t rounded = (bytes + large_page - 1) / large_page * large_page;
    void* p = std::aligned_alloc(large_page, rounded);
#ifdef MADV_HUGEPAGE
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void release_plane_block(void* block, bool large)
{
    if (large)
        std::free(block);
    else
        ::operator delete(block);
}

bool image_plane::Alloc(int r, int c)
{
    if (r <= 0 || c <= 0) return false;
    if (rowData && rows == r && cols == c) return true;
    free();
    rows = r;
    cols = c;
    block = static_cast<unsigned short*>(
        allocate_plane_block(size_t(r) * size_t(c) * sizeof(unsigned short), &large_pages));
    rowData = new (std::nothrow) unsigned short*[r];
    rowIndex = new (std::nothrow) unsigned short*[r];
    if (!block || !rowData || !rowIndex) {
        release_plane_block(block, large_pages);
        delete[] rowData;
        delete[] rowIndex;
        block = nullptr;
        rowData = rowIndex = nullptr;
        return false;
    }
    for (int i = 0; i < r; ++i) rowData[i] = rowIndex[i] = block + size_t(i) * size_t(c);
    return true;
}

void image_plane::free()
{
    const bool had = rows > 0 && cols > 0;
    release_plane_block(block, large_pages);
    delete[] rowData;
    delete[] rowIndex;
    block = nullptr;
    rowData = rowIndex = nullptr;
    rows = cols = 0;
    if (had) state = -1;
}

void image_plane::swap(image_plane& other) noexcept
{
    std::swap(rows, other.rows);
    std::swap(cols, other.cols);
    std::swap(rowData, other.rowData);
    std::swap(rowIndex, other.rowIndex);
    std::swap(state, other.state);
    std::swap(block, other.block);
    std::swap(large_pages, other.large_pages);
}

bool image_plane::cropImage(int firstRow, int lastRow, int firstCol, int lastCol,
                                 sample_matrix<unsigned short>* out) const
{
    firstRow = std::max(firstRow, 0);
    firstCol = std::max(firstCol, 0);
    lastRow = std::min(lastRow, rows - 1);
    lastCol = std::min(lastCol, cols - 1);
    if (!out || firstRow > lastRow || firstCol > lastCol) return false;
    const int h = lastRow - firstRow + 1, w = lastCol - firstCol + 1;
    if (!out->Alloc(h, w)) return false;
    for (int r = 0; r < h; ++r)
        std::memcpy(out->rowIndex[r], rowIndex[firstRow + r] + firstCol, size_t(w) * sizeof(unsigned short));
    return true;
}
