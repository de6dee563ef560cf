#pragma once
// The coarse-to-fine search over the pyramid levels 3, 2, 1, 0: each level searches a small
// range around the position the coarser one found.
#include "measure/level_search.h"

// The coarse-to-fine search from the full-resolution (x, y) and start position; the settings'
// search ranges are full-resolution px here.
bool match_coarse_to_fine(const pyramid_arrays& pyramids, const measure_settings& settings, int x, int y,
                          level_search* search);
