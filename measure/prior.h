#pragma once
// The registration prior: where the partner of a left point should lie in the right image,
// predicted from local features matched between the two images at a reduced resolution
// (long side about 1000-2000 px, taken from the gray pyramid).
//
// The correlation search then starts at the predicted partner, with a search range that
// follows how well the prediction is known, and with windows resampled by the local mapping
// where the two views differ by more than a shift (turned, scaled or foreshortened).
//
// Positions are full-resolution pixels, x = column, y = row, origin at the top-left sample.
#include "measure/pyramid.h"
#include "support/reason.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

struct prior_match {
    double lx = 0, ly = 0, rx = 0, ry = 0;
};

struct search_prior {
    bool valid = false;
    int level = 0;              // pyramid level the features were found on
    double scale = 1;           // full-resolution pixels per pixel of that level
    int width = 0, height = 0;  // full-resolution size of the pair
    int features_left = 0, features_right = 0;
    std::vector<prior_match> matches;  // the matches consistent with one epipolar geometry
    // Every distinct match before that check (full resolution): a geometry other than that of
    // the photos as they are (a lens corrected) may explain others of them.
    std::vector<prior_match> candidates;
    cv::Matx33d global = cv::Matx33d::eye();  // homography over all matches
    double global_spread = 0;                 // median distance of the matches from it (px)
    cv::Matx33d F;                            // fundamental matrix of the matches (full resolution), zero until found
};

struct prior_prediction {
    bool valid = false;
    bool local = false;                 // from nearby matches (else from the global model)
    double x = 0, y = 0;                // predicted partner
    double a[2][2] = {{1, 0}, {0, 1}};  // local linear mapping of the left image onto the right
    double uncertainty = 0;             // expected distance of the true partner (px)
};

// The pyramid level whose gray planes the features are found on, for a full-resolution size.
int search_prior_level(int width, int height);

// Detects and matches features between the two images of the pair and keeps those consistent
// with one fundamental matrix. False (prior invalid, why says so) when too few remain, which
// leaves the search to start at the left positions as without a prior.
bool build_search_prior(const pyramid_arrays& pyramids, int width, int height, search_prior* prior,
                        reason* why = nullptr);

// The predicted partner of the left point (x, y): a robust affine fit of the nearest matches
// when enough lie near, else the global homography. Invalid without a valid prior.
prior_prediction predict_partner(const search_prior& prior, double x, double y);

// How far (px) the prior's matches may lie from their rows after a sound rectification: they
// are found on a coarser level, so the tolerance grows with its scale.
inline double prior_row_tolerance(const search_prior& prior)
{
    return 2.0 + prior.scale;
}

// The same in px of the given pyramid level, for a photo searched there: the features' level
// counted from that one (and never finer than it).
inline double prior_row_tolerance(const search_prior& prior, int level)
{
    return 2.0 + std::max(1.0, prior.scale / double(1 << level));
}

// True where at least 20 matches were found and nearly all of them (nine in ten) lie further
// left in the left view than in the right one: views taken side by side show a scene further
// right in the left view nearly everywhere, so the views look the wrong way round (or a stereo
// window of the file put the whole scene behind the frame).
bool prior_views_look_reversed(const search_prior& prior);

// Largest deviation of the local mapping from a pure shift (0 for the identity).
double mapping_deviation(const prior_prediction& p);
