#pragma once
// The correlation search at one pyramid level: a square template around the left point is
// compared with windows around candidate positions in the right image.
//
// Positions are whole pixels (x = column, y = row) at the level searched. The correlation of
// a candidate is the largest zero-mean normalised cross-correlation over the planes searched
// (red, green, blue, or gray alone); a plane on which it is undefined does not count.
// The result is exactly that of evaluating every candidate directly (positions and statuses
// identical, correlations equal to well within 1e-9), computed faster.
#include "measure/measure_settings.h"
#include "measure/pyramid.h"

class control_point;

struct level_search {
    int rx = 0, ry = 0;  // in: start position; out: found (or start) position
    short status = 0;    // a control_point status: NoTexture (no texture or candidate), LowCorrelation, Matched
    double correlation = 0;
    bool accepted = false;
};

// Copies the square of side 2t + 1 centred at (x, y) into out; false, copying nothing, when
// it is not wholly inside the plane.
bool copy_window(const real_plane& plane, int x, int y, int t, sample_matrix<double>* out);

// True when the population standard deviation of at least one of the windows exceeds threshold.
bool has_texture(int planes, double threshold, const sample_matrix<double>* windows);

// One search at one level. False (search unchanged) when it cannot be searched at all: a
// level above 3, a template half size or reduced search range below 1, a template not wholly
// inside the left level image, no memory.
bool match_at_level(const pyramid_arrays& pyramids, const measure_settings& settings, int level, int x, int y,
                    level_search* search, bool reduced_range);

// Stores the outcome of a full-resolution search of the point at (x, y) in it, in whole
// pixels (any sub-pixel position is dropped).
void store_search(control_point* point, int x, int y, const level_search& search);
