#pragma once
// The rejection loop: estimates that each drop the used point with the largest residual
// until the residuals are within the threshold.
#include "rectify/estimate.h"

#include <functional>
#include <vector>

class control_points;

struct rejection_step {
    int iteration = 0;
    int used = 0;
    int total = 0;
    double average = 0;
    double largest = 0;
    double threshold = 0;  // the threshold the step was judged by
    int worst = -1;
    bool dropped = false;
};

// With iterate: passes that each drop the point with the largest residual (status 5, unused)
// until the largest residual is at most the threshold; fewer than 7 used points makes every
// point unused and fails with too_few_used. Without iterate: one pass (fewer than 7 used points
// fails with too_few_used, the points untouched). steps receives one record per pass.
// cancelled (when given) is asked before each pass; true ends the loop with the failure
// cancelled, the points as the passes so far left them (the caller restores them).
bool run_rejection_loop(control_points* points, int width, int height, const rectify_settings& settings, bool iterate,
                        rectify_result* result, std::vector<rejection_step>* steps,
                        const std::function<bool()>& cancelled = {});

// The settings for a width x height pair: the threshold's ceiling (see rectify_settings) at
// the accuracy threshold times the pair's long side over 640 px, the long side the matching
// windows and the accuracy threshold are made for. On a larger photo of the same scene the
// same error of a match spans more pixels: the threshold may rise in proportion, as far as the
// residuals show the matches need it.
rectify_settings settings_for_pair_size(rectify_settings settings, int width, int height);
