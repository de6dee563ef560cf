#pragma once
// The search of the control points the rejection loop dropped, once the rows of a sound
// rectification are known: a point dropped as a false match (a repeated pattern's other
// square) is searched again on the row the rectification gives it, at the disparity of the
// used points nearest to it.
#include "measure/measure_settings.h"
#include "measure/pyramid.h"

class control_points;
struct search_prior;

// Searches each point of *points that was dropped (and not found again before) once more: on
// its rectified row, at the median disparity of the five used points nearest to it, with the
// prior's local mapping (when prior is given) for the window. A point found there within
// threshold px of its row is used again and marked refound; every other point is left as it
// was (a search that cannot get its memory too). The rectification of *points must be set;
// settings are those for the image (settings_for_image), width x height the pair's size.
// Returns how many points were found again (none without five used points to take the
// disparity from). Points are searched on all cores.
int search_dropped_again(control_points* points, const pyramid_arrays& pyramids, const measure_settings& settings,
                         const search_prior* prior, int width, int height, double threshold);
