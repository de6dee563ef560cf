#pragma once
// Matching one control point: the search as designed (around the left position, at full
// resolution or coarse to fine) and, with a search prior, the search guided by its prediction;
// the better of the two stands. The steps are declared in their own headers, included here.
#include "measure/coarse_to_fine.h"
#include "measure/guided_search.h"
#include "measure/level_search.h"
#include "measure/subpixel.h"
#include "support/reason.h"

#include <functional>

class control_points;
struct search_prior;

// Searches one point (single or pyramid mode by the settings) and stores the outcome in it;
// false leaves the point unchanged. With a valid prior the search starts at the partner it
// predicts (match_point_with_prediction); without one exactly as designed, in whole pixels.
// A search that cannot get its working memory (very wide ranges on large photos) or meets
// any other error of the libraries leaves the point unchanged and returns false with the
// reason in *error when given; it never throws.
bool match_control_point(const pyramid_arrays& pyramids, const measure_settings& settings, control_point* point,
                         const search_prior* prior = nullptr, reason* error = nullptr);

// What a search of every point tells and asks while it runs.
struct point_search_hooks {
    // After each point searched: how many are done of how many (under the search's lock).
    std::function<void(int done, int total)> progress;
    // Asked before each point; true leaves the points not searched yet as they are.
    std::function<bool()> cancelled;
    // After each point searched, with its index and what the search left in it (searched
    // false: it could not be searched at all); under the same lock as progress.
    std::function<void(int index, const control_point& point, bool searched)> searched;
    // Called before each point, outside the lock; returns when the search may go on.
    std::function<void()> hold;
};

// Searches every point of *points (match_control_point) on all cores at once: each search
// reads only the pyramids and the prior and writes only its own point, so the result is that
// of searching them one by one. After the first error or a cancel no further point is
// searched; the first error's reason is returned (empty when none).
reason match_control_points(const pyramid_arrays& pyramids, const measure_settings& settings, control_points* points,
                            const search_prior* prior, const point_search_hooks& hooks = {});
