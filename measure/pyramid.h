#pragma once
// The four-level image pyramids that the matching works on.
//
// Level L (0..3) of a W x H image has ceil(W / 2^L) x ceil(H / 2^L) cells; each cell is the
// mean of a square block of side 2^L of the full-resolution image, clipped at the right and
// bottom borders (so the last row and column average only the samples that exist).
// Entry index = level * 2 + image. Per entry there are rounded 16-bit and real planes of
// red, green, blue and gray (gray = 0.299 red + 0.587 green + 0.114 blue).
#include "core/zevq_matrix.h"
#include "support/zevq_image_matrix.h"

struct pyramid_arrays {
    // Each points to an array of 8 entries (level * 2 + image).
    zevq_Matrix<unsigned short>* red;
    zevq_Matrix<unsigned short>* green;
    zevq_Matrix<unsigned short>* blue;
    zevq_Matrix<unsigned short>* gray;
    zevq_Matrix<double>* red_real;
    zevq_Matrix<double>* green_real;
    zevq_Matrix<double>* blue_real;
    zevq_Matrix<double>* gray_real;
};

// All levels of both images of a pair, owned here; for callers that keep no arrays of their
// own (the batch program, benchmarks, tests).
struct pyramid_store {
    zevq_Matrix<unsigned short> red[8], green[8], blue[8], gray[8];
    zevq_Matrix<double> red_real[8], green_real[8], blue_real[8], gray_real[8];
    pyramid_arrays arrays() { return {red, green, blue, gray, red_real, green_real, blue_real, gray_real}; }
    // Builds the four levels from loaded[6]; false as build_pyramid_level fails.
    bool build(const zevq_ImageMatrix* loaded);
};

// Size of a level for a full-resolution size; false for a level outside 0..3 or a size below 1.
bool pyramid_level_size(int level, int width, int height, int* levelWidth, int* levelHeight);

// (Re)allocates and fills one level of both images from loaded[6] (image * 3 + plane).
// False when the two images differ in size, a size is below 1, or memory runs out.
bool build_pyramid_level(int level, const zevq_ImageMatrix* loaded, const pyramid_arrays& p);

// Fills the eight planes of one image at one level (already allocated at height x width).
bool fill_pyramid_level(int image, int level, int rate, int height, int width, const zevq_ImageMatrix* loaded,
                        const pyramid_arrays& p);
