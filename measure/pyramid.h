#pragma once
// The four-level image pyramids that the matching works on.
//
// Level L (0..3) of a W x H image has ceil(W / 2^L) x ceil(H / 2^L) cells; each cell is the
// mean of a square block of side 2^L of the full-resolution image, clipped at the right and
// bottom borders (so the last row and column average only the samples that exist). Planes:
// red, green, blue and gray (gray = 0.299 red + 0.587 green + 0.114 blue), as doubles.
//
// Only levels 1 to 3 are held (entry index = level * 2 + image), and only as the whole-number
// sums of each cell's red, green and blue samples: readers take the means and the gray through
// `real_plane`, which forms them as they copy in the very arithmetic of means held as doubles
// (the sums are exact in double). A level so takes 12 bytes a cell instead of 32. Level 0 is
// the loaded 16-bit samples themselves, converted (and gray formed) as they are copied, so
// that a large pair does not need its full-resolution planes a second time.
#include "core/sample_matrix.h"
#include "support/image_plane.h"

#include <cstdint>

// One held level of one image: rows x cols sums of red, then of green, then of blue, in one
// block. A cell covers rate x rate samples, except the last row and column, which cover only
// last_rows and last_cols of them where the image ends.
//
// Where every sample of the image is an 8-bit level as load_image scales one (a multiple of
// 257), the sums are held in 16 bits as sums of those levels (64 levels of 255 stay below
// 2^16): half the memory, and sum() gives back the very same whole numbers.
struct level_sums {
    int rows = 0, cols = 0, rate = 0, last_rows = 0, last_cols = 0;

    level_sums() = default;
    level_sums(const level_sums&) = delete;
    level_sums& operator=(const level_sums&) = delete;
    ~level_sums() { free(); }
    bool empty() const { return block == nullptr; }
    bool narrow() const { return narrow_; }
    // The sum of plane k (0 red, 1 green, 2 blue) over cell `at` (row * cols + column).
    uint32_t sum(int k, size_t at) const
    {
        const size_t i = size_t(k) * size_t(rows) * size_t(cols) + at;
        return narrow_ ? uint32_t(static_cast<const uint16_t*>(block)[i]) * 257u
                       : static_cast<const uint32_t*>(block)[i];
    }
    // The planes as held: wide ones without narrow(), narrow ones (sums of 8-bit levels) with it.
    uint32_t* wide_plane(int k) { return static_cast<uint32_t*>(block) + plane_offset(k); }
    uint16_t* narrow_plane(int k) { return static_cast<uint16_t*>(block) + plane_offset(k); }
    const uint32_t* wide_plane(int k) const { return static_cast<const uint32_t*>(block) + plane_offset(k); }
    const uint16_t* narrow_plane(int k) const { return static_cast<const uint16_t*>(block) + plane_offset(k); }
    // Keeps the block when the size and the width of the sums stay (every cell is written
    // again); false when memory runs out, and the level is empty then.
    bool allocate(int rows, int cols, bool narrow = false);
    void free();

private:
    size_t plane_offset(int k) const { return size_t(k) * size_t(rows) * size_t(cols); }
    void* block = nullptr;
    bool large = false, narrow_ = false;
};

struct pyramid_arrays {
    // Each points to an array of 8 entries (level * 2 + image) of planes held as doubles: what
    // a search holds of its own (a patch resampled around a prediction, as level 0). A level
    // built from loaded planes is held in `sums` instead.
    sample_matrix<double>* red_real;
    sample_matrix<double>* green_real;
    sample_matrix<double>* blue_real;
    sample_matrix<double>* gray_real;
    // The loaded planes (image * 3 + plane) that level 0 is read from.
    const image_plane* loaded;
    // 8 entries (level * 2 + image); entries 0 and 1 stay empty.
    level_sums* sums = nullptr;
};

// All levels of both images of a pair, owned here; for callers that keep no arrays of their
// own (the batch program, benchmarks, tests). The loaded planes must outlive their use.
struct pyramid_store {
    sample_matrix<double> red_real[8], green_real[8], blue_real[8], gray_real[8];
    level_sums sums[8];
    const image_plane* loaded = nullptr;
    pyramid_arrays arrays() { return {red_real, green_real, blue_real, gray_real, loaded, sums}; }
    // Builds the levels finest..coarsest from loaded[6] and keeps the pointer for level 0;
    // false as build_pyramid_level fails. eight_bit: every sample of both images is an 8-bit
    // level (see level_sums).
    bool build(const image_plane* loaded, int finest = 0, int coarsest = 3, bool eight_bit = false);
    // Gives every level's memory back.
    void release();
};

// One plane (0 red, 1 green, 2 blue, 3 gray) of one image at one level, as the search reads it.
struct real_plane {
    int rows = 0, cols = 0;
    const sample_matrix<double>* held = nullptr;  // a plane held as doubles
    const level_sums* sums = nullptr;             // levels 1 to 3
    const image_plane* samples[3] = {};           // level 0: red, green, blue of the image
    int plane = 0;
    bool empty() const { return rows <= 0 || cols <= 0; }
    // Copies n values of row y from column x on; the caller keeps inside the plane.
    void copy_row(int y, int x, int n, double* out) const;
    double at(int y, int x) const;
};
real_plane pyramid_plane(const pyramid_arrays& p, int plane, int level, int image);

// The gray value of one full-resolution sample, exactly as the level cells form it.
inline double gray_of_sample(unsigned short r, unsigned short g, unsigned short b)
{
    return 0.587 * double(g) + 0.299 * double(r) + 0.114 * double(b);
}

// Size of a level for a full-resolution size; false for a level outside 0..3 or a size below 1.
bool pyramid_level_size(int level, int width, int height, int* level_width, int* level_height);

// (Re)allocates and fills one level of both images from loaded[6] (image * 3 + plane); level 0
// only checks the planes, as it is read from them. The sums are narrow with eight_bit, which
// the caller sets only where every sample of both images is an 8-bit level. False when the two
// images differ in size, a size is below 1, or memory runs out.
bool build_pyramid_level(int level, const image_plane* loaded, const pyramid_arrays& p, bool eight_bit = false);

// Fills the sums of one image at one level 1 to 3 (already allocated at height x width, narrow
// or wide).
bool fill_pyramid_level(int image, int level, const image_plane* loaded, level_sums* out);
