#pragma once
// Correlation matching of one control point: a square template around the left point is
// compared with windows around candidate positions in the right image, once at full
// resolution or coarse to fine over the pyramid levels 3, 2, 1, 0.
//
// Positions are whole pixels (x = column, y = row) at the level searched. The correlation of
// a candidate is the largest zero-mean normalised cross-correlation over the planes searched
// (red, green, blue, or gray alone); a plane on which it is undefined does not count.
// The result is exactly that of evaluating every candidate directly (positions and statuses
// identical, correlations equal to well within 1e-9), computed faster.
#include "measure/measure_settings.h"
#include "measure/pyramid.h"

#include <string>

class control_point;
struct search_prior;
struct prior_prediction;

struct level_search {
    int rx = 0, ry = 0;       // in: start position; out: found (or start) position
    short status = 0;         // 2 no texture / no candidate, 3 weak, 4 matched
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

// The coarse-to-fine search from the full-resolution (x, y) and start position.
bool match_coarse_to_fine(const pyramid_arrays& pyramids, const measure_settings& settings, int x, int y,
                          level_search* search);

// The correlation peak at the whole-pixel (rx, ry) of level 0 for the template at (x, y),
// refined to a fraction of a pixel by a parabola through the peak and its neighbours along
// each axis (offsets within half a pixel). False (offsets 0) when a neighbour cannot be
// evaluated or the peak is no maximum along both axes.
bool refine_subpixel(const pyramid_arrays& pyramids, const measure_settings& settings, int x, int y, int rx, int ry,
                     double* offset_x, double* offset_y);

// The search of one tag guided by a prediction of its partner: it starts at the predicted
// position, with ranges that follow the prediction's uncertainty (never beyond the settings'
// ranges), and where the local mapping is more than a shift the candidate windows are
// resampled by it. settings are those for the image (settings_for_image). Positions are
// refined to sub-pixel precision. False (tag unchanged) as for match_tag.
bool match_tag_with_prediction(const pyramid_arrays& pyramids, const measure_settings& settings,
                               const prior_prediction& prediction, control_point* tag);

// Searches one tag (single or pyramid mode by the settings) and stores the outcome in it;
// false leaves the tag unchanged. With a valid prior the search starts at the partner it
// predicts (match_tag_with_prediction); without one exactly as designed, in whole pixels.
// A search that cannot get its working memory (very wide ranges on large photos) or meets
// any other error of the libraries leaves the tag unchanged and returns false with the
// reason in *error when given; it never throws.
bool match_tag(const pyramid_arrays& pyramids, const measure_settings& settings, control_point* tag,
               const search_prior* prior = nullptr, std::string* error = nullptr);
