#pragma once
// What measuring and rectifying a pair leave for a front end to show and report, in plain
// values of the pipeline's own: each is a copy taken when asked for, never a view into the
// pipeline's state, so it stays as it was while the pipeline goes on. Positions are
// full-resolution pixels (x = column, y = row, origin at the top-left sample); row
// differences and residuals are px.
#include "pair_model/lens_model.h"
#include "pipeline/failure.h"
#include "support/reason.h"

#include <opencv2/core.hpp>
#include <vector>

// The search prior of the pair, as prepare_search attempted it.
struct prior_figures {
    bool attempted = false;  // the settings asked for one and the search was prepared
    bool made = false;       // false: the search starts at the left positions (prior_failure says why)
    int level = 0;           // the pyramid level its features were found on
    int features_left = 0, features_right = 0;
    int matches = 0;  // those matched consistently with one epipolar geometry
};

// Where the prior predicts the partner of a left point; valid false without a prior.
struct partner_prediction {
    bool valid = false;
    bool local = false;                       // from nearby matches (else from the prior's global model)
    double x = 0, y = 0;                      // the predicted partner in the right image
    double mapping[2][2] = {{1, 0}, {0, 1}};  // the local linear mapping of the left image onto the right
    double uncertainty = 0;                   // expected distance of the true partner (px)
};

// One pass of the rejection loop: the used points of all, their mean and largest residual,
// the threshold the pass was judged by, the point with the largest residual (index, -1 for
// none) and whether the pass dropped it.
struct rejection_pass {
    int iteration = 0;
    int used = 0, total = 0;
    double average = 0, largest = 0, threshold = 0;
    int worst = -1;
    bool dropped = false;
};

// The estimate the rectification rests on: the fundamental matrix and both homographies
// (each mapping its photo, after its lens correction, into the rectified image), and the
// threshold the rejection loop settled on and the one it was set to (0 without the loop).
// All zero where the last rectify failed or none ran.
struct estimate_figures {
    cv::Matx33d F, H1, H2;
    double threshold = 0, set_threshold = 0;
};

// Whether a rectification rests on enough. Used points are judged by their residuals; matched
// points the estimate did not use and the prior's features (found apart from the control
// points) by their rows after the homographies. Shares are of the image's area.
struct verdict_figures {
    int used = 0;
    int refound = 0;  // of those, found again on the row the estimate gave (no evidence for it)
    double used_median = 0, used_largest = 0;
    int matched = 0;        // points whose search accepted them (used or dropped later)
    double hull_share = 0;  // of the used points' convex hull
    int unused_checked = 0;
    double unused_p50 = 0, unused_p95 = 0;
    int features_checked = 0;
    double features_p50 = 0, features_p95 = 0;
    int features_on_rows = 0;     // features counted towards the coverage (0 where none count)
    double covered_share = 0;     // of the hull of the used points and those features
    double common_share = 1;      // of the left image whose scene the right photo shows as well
    bool features_vouch = false;  // too few matched points agree, but the features on their rows vouch
    bool weak = false;            // the rectification is doubtful
    reason why;                   // when weak
};

// A model the automatic choice tried: its name in English, whether it rectified the pair (its
// failure where not), its verdict, and the rows of the features held out of its fit (held_out
// 0 where too few were held out).
struct model_trial_figures {
    const char* name = "";
    bool rectified = false;
    failure why_not;  // where not rectified
    verdict_figures verdict;
    int held_out = 0;
    double held_p50 = 0, held_p95 = 0, held_score = 0;
};

// How the automatic model chose: why (empty for a fixed model), the margins within the best
// model's held-out score and median (px), and every model it tried, in the order tried (none
// for a fixed model).
struct model_choice_figures {
    reason why;
    double margin = 0, median_margin = 0;
    std::vector<model_trial_figures> trials;
};

// The lens of the pair as estimated from its matches (division model, see lens_model): how
// many matches lie within the threshold of the final model, and their epipolar distance with
// it and without any correction (px, root mean square).
struct lens_figures {
    lens_model lens;  // none when the matches show no distortion they could tell apart
    int inliers = 0;
    double rms = 0, rms_none = 0;
};
