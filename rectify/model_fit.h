#pragma once
// The rectification of a pair under its model, with the lens of the pair: which lens is
// applied, whether the left image is turned too, the rejection loop, and (where both images
// are turned) the search of dropped points on the rows of a sound estimate, kept only where
// it leaves the estimate sound. The lens is estimated whatever the model (where it bends rows,
// a rectification that does not correct it is doubtful) and kept between fits while the
// matches it rests on stay the same.
#include "rectify/estimate.h"
#include "rectify/lens_estimate.h"
#include "rectify/rejection_loop.h"

#include <functional>
#include <vector>

class control_points;

// What a fit takes of the pair besides its control points.
struct model_fit_inputs {
    int width = 0, height = 0;
    // The prior's matches (the verdict's check, and what the estimate of both images rests on
    // too), and how far off their rows they may lie (px).
    std::vector<feature_pair> features;
    double tolerance = 0;
    // The matches the lens is estimated from, as the control points now are.
    std::function<std::vector<feature_pair>()> lens_matches;
    // Searches the dropped points again on the rows of the rectification set in the control
    // points, within the threshold (px); how many were found again. Null: none is searched.
    std::function<int(double threshold)> search_dropped;
};

// The lens of a pair and the matches it was estimated from, kept between fits.
struct lens_state {
    lens_estimate estimate;
    std::vector<feature_pair> matches;
    double tolerance = -1;
};

struct model_fit_result {
    bool rectified = false;  // false: the estimate says why (its failure)
    bool warp_left = false;  // the left image is turned too
    lens_model applied;      // the lens the rectification applies (none but with the lens corrected)
};

// Fits the rectification of the settings' model to *points (their rectification, lens and
// used marks set as the fit leaves them) with settings' threshold ceiling already set;
// iterate: with the rejection loop (its passes into *steps). *lens is estimated afresh where
// its matches changed. A search of dropped points that leaves the estimate failed or weak is
// undone: points, estimate, lens and steps are then as the first fit left them.
model_fit_result fit_model(control_points* points, lens_state* lens, const rectify_settings& settings,
                           const model_fit_inputs& inputs, bool iterate, rectify_result* estimate,
                           std::vector<rejection_step>* steps);

// How far the lens moves the rows of partners apart between the photos (px): a homography of
// the right image follows the lens at one depth only. Measured over a grid of the image at the
// disparities of the used control points and the features (nearly all of them up to the
// largest); 0 without a lens.
double lens_row_parting(const lens_model& lens, const control_points& points, const std::vector<feature_pair>& features,
                        int width, int height);

// The features at their positions with the lens corrected (those it cannot map left out).
std::vector<feature_pair> corrected_features(const std::vector<feature_pair>& features, const lens_model& lens);
