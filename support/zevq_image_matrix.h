#pragma once
// One 16-bit image plane: rows = image height, cols = image width, samples 0..65535.
// Unlike the general container, a plane keeps its rows in one contiguous block (the row
// tables still point into it), so a plane can be handed to OpenCV without copying.
#include "core/zevq_matrix.h"

class zevq_ImageMatrix : public zevq_Matrix<unsigned short> {
public:
    zevq_ImageMatrix() = default;
    ~zevq_ImageMatrix() { zevq_ImageMatrix::free(); }

    bool Alloc(int r, int c) override;
    void free() override;

    // Copies rows firstRow..lastRow and columns firstCol..lastCol (inclusive, clipped to the
    // plane) into out. False when nothing of the range lies inside the plane.
    bool cropImage(int firstRow, int lastRow, int firstCol, int lastCol,
                   zevq_Matrix<unsigned short>* out) const;

    // Start of the contiguous sample block (rows x cols), or null when empty.
    unsigned short* data() const { return block; }

private:
    unsigned short* block = nullptr;
    bool large_pages = false;  // block came from aligned_alloc (large pages asked for), not new[]
};
