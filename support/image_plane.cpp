/*
 * Keeps a 16-bit plane as one contiguous block with two row tables pointing into it. Resizing
 * drops the old samples before new storage is taken, so a failed resize leaves the plane empty.
 * The large-page flag picks the matching deallocator, so it must travel with its block, in swaps
 * too.
 */
#include "support/image_plane.h"

#include <sys/mman.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {
constexpr size_t large_page = size_t(2) << 20;
}  // namespace

void* allocate_plane_block(size_t bytes, bool* large)
{
    *large = bytes >= 4 * large_page;
    if (!*large) return ::operator new(bytes, std::nothrow);
    // aligned_alloc wants a size that is a multiple of the alignment: 10,000,000 bytes become 5
    // pages, 10,485,760 bytes.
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

bool image_plane::alloc(int r, int c)
{
    if (r <= 0 || c <= 0) return false;
    // A plane already of this size keeps its block and its old samples; nothing is cleared.
    if (row_data && rows == r && cols == c) return true;
    free();
    rows = r;
    cols = c;
    block = static_cast<unsigned short*>(
        allocate_plane_block(size_t(r) * size_t(c) * sizeof(unsigned short), &large_pages));
    row_data = new (std::nothrow) unsigned short*[r];
    row_index = new (std::nothrow) unsigned short*[r];
    if (!block || !row_data || !row_index) {
        release_plane_block(block, large_pages);
        delete[] row_data;
        delete[] row_index;
        block = nullptr;
        row_data = row_index = nullptr;
        // Nothing was had: the plane is empty, not a size without samples.
        rows = cols = 0;
        return false;
    }
    // Widened to size_t before multiplying, so the offset of a late row cannot overflow int.
    for (int i = 0; i < r; ++i) row_data[i] = row_index[i] = block + size_t(i) * size_t(c);
    return true;
}

void image_plane::free()
{
    // Taken before the size is zeroed: freeing an empty plane leaves state as it was.
    const bool had = rows > 0 && cols > 0;
    release_plane_block(block, large_pages);
    delete[] row_data;
    delete[] row_index;
    block = nullptr;
    row_data = row_index = nullptr;
    rows = cols = 0;
    if (had) state = -1;
}

void image_plane::swap(image_plane& other) noexcept
{
    std::swap(rows, other.rows);
    std::swap(cols, other.cols);
    std::swap(row_data, other.row_data);
    std::swap(row_index, other.row_index);
    std::swap(state, other.state);
    std::swap(block, other.block);
    std::swap(large_pages, other.large_pages);
}

bool image_plane::crop_image(int first_row, int last_row, int first_col, int last_col,
                             sample_matrix<unsigned short>* out) const
{
    // On a 10-row plane, rows -3..4 clip to 0..4, so h is 5; rows 12..15 clip to 12..9 and are
    // refused.
    first_row = std::max(first_row, 0);
    first_col = std::max(first_col, 0);
    last_row = std::min(last_row, rows - 1);
    last_col = std::min(last_col, cols - 1);
    if (!out || first_row > last_row || first_col > last_col) return false;
    const int h = last_row - first_row + 1, w = last_col - first_col + 1;
    if (!out->alloc(h, w)) return false;
    for (int r = 0; r < h; ++r)
        std::memcpy(out->row_index[r], row_index[first_row + r] + first_col, size_t(w) * sizeof(unsigned short));
    return true;
}
