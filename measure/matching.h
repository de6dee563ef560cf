#pragma once
// Matching one control point: the search as designed (around the left position, at full
// resolution or coarse to fine) and, with a search prior, the search guided by its prediction;
// the better of the two stands. The steps are declared in their own headers, included here.
#include "measure/coarse_to_fine.h"
#include "measure/guided_search.h"
#include "measure/level_search.h"
#include "measure/subpixel.h"
#include "support/reason.h"

struct search_prior;

// Searches one point (single or pyramid mode by the settings) and stores the outcome in it;
// false leaves the point unchanged. With a valid prior the search starts at the partner it
// predicts (match_point_with_prediction); without one exactly as designed, in whole pixels.
// A search that cannot get its working memory (very wide ranges on large photos) or meets
// any other error of the libraries leaves the point unchanged and returns false with the
// reason in *error when given; it never throws.
bool match_control_point(const pyramid_arrays& pyramids, const measure_settings& settings, control_point* point,
                         const search_prior* prior = nullptr, reason* error = nullptr);
