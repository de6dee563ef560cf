#pragma once
// One 16-bit image plane: rows = image height, cols = image width, samples 0..65535.
// Unlike the general container, a plane keeps its rows in one contiguous block (the row
// tables still point into it), so a plane can be handed to OpenCV without copying.
#include "core/sample_matrix.h"

#include <cstddef>

// A block of at least 8 MiB is taken in whole large pages, and the kernel is asked to back it
// with them: the pages of a full-size plane are then handed out 512 times fewer at a time.
// *large tells release_plane_block how it was had. Null when memory runs out.
void* allocate_plane_block(size_t bytes, bool* large);
void release_plane_block(void* block, bool large);

class image_plane : public sample_matrix<unsigned short> {
public:
    image_plane() = default;
    ~image_plane() { image_plane::free(); }

    bool alloc(int r, int c) override;
    void free() override;
    // Exchanges the samples (and their storage) of two planes.
    void swap(image_plane& other) noexcept;

    // Copies rows first_row..last_row and columns first_col..last_col (inclusive, clipped to the
    // plane) into out. False when nothing of the range lies inside the plane.
    bool crop_image(int first_row, int last_row, int first_col, int last_col, sample_matrix<unsigned short>* out) const;

    // Start of the contiguous sample block (rows x cols), or null when empty.
    unsigned short* data() const { return block; }

private:
    unsigned short* block = nullptr;
    bool large_pages = false;  // block came from aligned_alloc (large pages asked for), not new[]
};
