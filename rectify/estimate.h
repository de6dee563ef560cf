#pragma once
// What an estimate of the rectification takes and gives: its settings, its result and why it
// failed. Residual of a used point: |row of its left point - row of its right point|, each
// mapped by its image's lens correction and homography (the left homography is the identity
// unless both images are warped). Every failure is reported once
// through the result's failure code, with the words the user sees chosen by the caller.
#include "rectify/both_homographies.h"
#include "rectify/feature_pair.h"
#include "support/reason.h"
#include "support/settings_store.h"

#include <vector>

struct rectify_settings {
    int method = setting::ransac;  // a setting::fundamental_method
    double max_distance = 1.0;
    double confidence = 0.99;
    double accuracy_threshold = 1.0;
    // Where the matches may be coarser than the threshold allows (a photo larger than the one
    // the matching windows are made for): the loop starts from this threshold and comes down
    // towards accuracy_threshold as far as the residuals of the points it keeps allow. A
    // ceiling not above accuracy_threshold leaves the loop at accuracy_threshold alone.
    double threshold_ceiling = 0;
    // True: the right homography is refined so that it alone brings the rows together (the
    // left camera need not be level). False: exactly the normalised product H1^-1 * H2.
    bool refine_right = true;
    // Which images the rectification warps (a setting::rectification_model), as stored.
    int model = setting::right_only;
    // True: both images are turned (the model asks for it, or the pair needs it even after
    // its lens correction); false: the left image keeps its geometry. Set for each estimate.
    bool warp_left = false;
    // Matches found apart from the control points that the estimate of both images rests on
    // too (where the views differ so much that few control points match, descriptors still
    // do); the rejection loop neither measures nor drops them.
    std::vector<feature_pair> features;
    // True: once the loop has settled, the points it dropped whose residual under the final
    // estimate is within the threshold are used again and the estimate repeated, until none
    // comes back (an early estimate from many wrong points may have dropped right ones).
    bool readmit = false;
};

enum class rectify_failure {
    none,
    too_few_points,  // fewer than 8 points in all
    too_few_used,    // fewer than 7 used points (while iterating, every point was made unused)
    needs_seven,     // the seven-point method needs exactly 7 used points
    needs_eight,     // the other methods need 8 or more
    unknown_method,  // not a setting::fundamental_method
    fundamental,     // OpenCV could not estimate the fundamental matrix
    homographies,    // the uncalibrated rectification failed, or no right-only homography fits
    singular,        // the left homography cannot be inverted (reported silently)
    no_residual,     // no used point to measure a residual on
    cancelled        // the caller asked the estimate to stop (the points are as the loop left them)
};

struct rectify_result {
    rectify_failure failure = rectify_failure::none;
    reason detail;          // why, where the failure says more than its kind
    cv::Matx33d F, H1, H2;  // zero until an estimate gives them
    // The threshold the rejection loop settled on and the one it was set to (0 without the
    // loop): above the set one where the photo's matches were coarser than it allows.
    double threshold = 0, set_threshold = 0;
    // Where both images are turned: the cameras' turns, for the next pass to start from.
    camera_turns turns;
};

// Records why an estimate failed; false, for the caller to return.
inline bool rectify_failed(rectify_result* result, rectify_failure why, const reason& detail = reason())
{
    result->failure = why;
    result->detail = detail;
    return false;
}
