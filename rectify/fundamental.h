#pragma once
// One estimate from the used control points: the fundamental matrix, the rectifying
// homographies of OpenCV's uncalibrated rectification, normalised so that the left image keeps
// its geometry, and (by the settings) the right homography refined on the used points.
#include "rectify/estimate.h"

class control_points;

// One pass over the used points of an image of width x height: on success the normalised pair
// is stored in the point set (and given in result); on failure the set keeps what it had.
// Where both images are turned, the turns may start from those of an estimate before
// (warm_start, see rectify_both_images); without one they are tried from scratch.
bool compute_rectification(control_points* points, int width, int height, const rectify_settings& settings,
                           rectify_result* result, const camera_turns* warm_start = nullptr);
