#pragma once
// Whether a rectification rests on enough: the points it used must spread over the image,
// and the loop must not have dropped nearly every matched point. Beside the residuals of the
// used points (which the estimate was fitted to), the matched points it did not use give a
// check that does not grade itself: their rows after the right homography. Features matched
// independently of the control points (the search prior's) give a second such check.
#include "rectify/feature_pair.h"
#include "support/reason.h"

#include <string>
#include <vector>

class control_points;

struct rectification_verdict {
    int used = 0;
    int refound = 0;  // of those, found again on the row the estimate gave (not counted as evidence)
    double used_median = 0, used_largest = 0;   // |row difference| of the used points (px)
    int matched = 0;                            // points whose search accepted them (used or dropped later)
    double hull_share = 0;                      // area of the used points' convex hull / area of the image
    int unused_checked = 0;                     // matched points not used, measured after the homography
    double unused_p50 = 0, unused_p95 = 0;      // |row difference| of those (px)
    int features_checked = 0;                   // independent feature matches measured
    double features_p50 = 0, features_p95 = 0;  // |row difference| of those (px)
    // Features on their rows (within a third of their tolerance), where they are many and most
    // of them are: they show the rows over the part of the image they cover as well as points
    // used would, and the coverage counts them (0 where they do not count).
    int features_on_rows = 0;
    double covered_share = 0;  // area of the hull of the used points and those features / area
    // Share of the left image whose scene the right photo shows as well, at the used points'
    // median disparity (1 without used points): nothing can be matched outside it, so the
    // coverage is judged against it.
    double common_share = 1;
    // Too few of the matched points agree with the result, but nine in ten of many features
    // lie on their rows: they vouch for it (see judge_rectification).
    bool features_vouch = false;
    bool weak = false;
    reason why;  // when weak
};

// Judges the stored rectification of a width x height pair; not weak without one. The points
// used (and the features counted) must cover a quarter of the part of the image that both
// photos show, and at least an eighth of the whole image. With at
// least 12 independent feature matches, a median row difference above feature_tolerance px
// makes it weak as well. Where at least 24 features were matched and three in five of them lie
// on their rows, those that do count towards the coverage: a pair whose area correlation finds
// few points is not doubtful for their coverage alone where the features agree everywhere.
// Too few of the matched points agreeing with the result makes it weak, as where it rests on a
// few chance matches, unless features may vouch (may_vouch) and at least 24 of them, nine in
// ten, lie within a third of their tolerance of their rows: a chance fit does not put
// independent features on their rows over the image (where the area correlation matched a
// plain floor wrongly, the features say the rows hold). Where only the right image is warped
// (right_only) and no lens is corrected, a weak verdict says why no warp of it alone could do
// better, where the features tell.
rectification_verdict judge_rectification(const control_points& points, int width, int height,
                                          const std::vector<feature_pair>& features = {},
                                          double feature_tolerance = 3.0, bool right_only = true,
                                          bool may_vouch = true);

// How far the features' rows stay apart under the homography of the right image alone that
// brings them closest, the left image kept: the median |row difference| in px, or -1 with fewer
// than 12 features. Where the left camera was turned or tilted against the right one, points
// at different depths part in rows in a way that no warp of the right image can undo.
double right_only_row_floor(const std::vector<feature_pair>& features, int width, int height);

// Why the pair cannot be rectified by warping its right image alone, in plain words; empty
// when its features can be brought within tolerance px of their rows, or are too few to tell.
reason right_only_limit(const std::vector<feature_pair>& features, int width, int height, double tolerance);

// Share of the image the used points must span, and of the matched points that must stay.
constexpr double verdict_least_hull_share = 0.25;
// The coverage is judged against the part both photos show, but never against less than this
// share of the image: a rectification gone wrong can make that part look small.
constexpr double verdict_least_common_share = 0.5;
constexpr double verdict_least_kept_share = 0.15;
// Where the left image is warped too (or the lens corrected), the estimate has more freedom to
// fit a few chance matches, and more of the matched points must agree with it.
constexpr double verdict_least_kept_share_both = 0.2;
// The features that may count towards the coverage: how many, and the share on their rows.
constexpr int verdict_least_covering_features = 24;
constexpr double verdict_least_features_on_rows = 0.6;
// The share of the features on their rows that vouches for a result few points agree with.
constexpr double verdict_vouching_features_on_rows = 0.9;
