#pragma once
// The lens distortion of a pair, estimated from its matches alone: the division model's
// parameter that lets one fundamental matrix explain the matches best. Where the lens bends
// rows, no fundamental matrix fits the photos' positions as they are: points far from the
// centre leave their epipolar lines by pixels while those near it fit.
#include "rectify/verdict.h"
#include "pair_model/lens_model.h"

#include <vector>

struct lens_estimate {
    lens_model lens;      // none when the matches show no distortion they could tell apart
    int inliers = 0;      // matches within the threshold of the final model
    double rms = 0;       // their epipolar distance (px, root mean square)
    double rms_none = 0;  // the same matches' without any lens correction
};

// Matches are full-resolution positions of width x height photos, some of them wrong;
// threshold is how far (px) a correct match may lie from its epipolar line. The parameter is
// the one under which one fundamental matrix explains the matches best; with fewer than 50
// matches within the threshold, or where the lens explains too little more than none, the lens
// stays uncorrected. Both photos get one parameter, as from one camera model (two lenses
// told apart from the matches alone are not found reliably).
lens_estimate estimate_lens(const std::vector<feature_pair>& matches, int width, int height, double threshold);
