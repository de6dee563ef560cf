#pragma once
// Moves a grid node to a well-textured spot: a pixel with strong horizontal intensity
// change around it, among the strongest of the square searched, nearest to its centre.
#include "support/image_plane.h"

#include <cstdint>
#include <vector>

struct score_triple {
    int32_t x, y, score;
};

// Searches the square of columns left..right and rows top..bottom (in any order, clipped to
// the image) of the left image's red, green and blue planes. On true (x, y) is the chosen
// pixel in full-resolution coordinates; on false nothing is written.
bool find_interest_point(const image_plane& red, const image_plane& green, const image_plane& blue,
                         int left, int right, int top, int bottom, int* x, int* y);

// Steps of the search on plain row-by-row arrays of w x h values.
// Horizontal Sobel derivative of g; 0 on the outermost rows and columns.
void sobel_gradients(const int32_t* g, int w, int h, int32_t* gx);
// Mean of the squared horizontal derivative over a 7 x 7 window clipped to the array, rounded.
void gradient_energy(const int32_t* g, int w, int h, int32_t* score);
// Marks the strongest pixels: of the top 10 percent by score, those with a score of at least
// 1 that no stronger mark within 10 columns on the same row blocks. Returns the number marked.
int select_strong_points(const int32_t* score, int w, int h, uint8_t* marks);
// Sorts descending by score with the quicksort whose handling of equal scores decides which
// of several equally strong pixels is selected.
void sort_by_score(score_triple* t, int n);
