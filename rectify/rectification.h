#pragma once
// The fundamental matrix of a pair from its used control points, the rectifying
// homographies normalised so that the left image keeps its geometry, and the loop that drops
// the worst point until the largest residual is within the threshold.
//
// Residual of a used tag: |row of its left point - row of its right point mapped by the
// right homography| (the left homography is the identity). Every failure is reported once
// through the result's failure code, with the words the user sees chosen by the caller.
#include "support/settings_store.h"

#include <string>
#include <vector>

class control_points;
class settings_store;

struct rectify_settings {
    int method = setting::ransac;  // a setting::fundamental_method
    double max_distance = 1.0;
    double confidence = 0.99;
    double accuracy_threshold = 1.0;
    // True: the right homography is refined so that it alone brings the rows together (the
    // left camera need not be level). False: exactly the normalised product H1^-1 * H2.
    bool refine_right = true;
};
rectify_settings read_rectify_settings(const settings_store& store);

enum class rectify_failure {
    none,
    too_few_tags,      // fewer than 8 tags in all
    too_few_used,      // fewer than 7 used tags (while iterating, every tag was made unused)
    needs_seven,       // the seven-point method needs exactly 7 used tags
    needs_eight,       // the other methods need 8 or more
    unknown_method,    // a method outside 101..104
    fundamental,       // OpenCV could not estimate the fundamental matrix
    homographies,      // the uncalibrated rectification failed, or no right-only homography fits
    singular,          // the left homography cannot be inverted (reported silently)
    no_residual        // no used tag to measure a residual on
};

struct rectify_result {
    rectify_failure failure = rectify_failure::none;
    std::string detail;  // OpenCV's description of an exception, when there was one
    double F[3][3] = {};
    double H1[3][3] = {};
    double H2[3][3] = {};
};

struct rejection_step {
    int iteration = 0;
    int used = 0;
    int total = 0;
    double average = 0;
    double largest = 0;
    int worst = -1;
    bool dropped = false;
};

// One pass over the used tags of an image of width x height: on success the normalised pair
// is stored in the tag set (and given in result); on failure the set keeps what it had.
bool compute_rectification(control_points* tags, int width, int height, const rectify_settings& settings,
                           rectify_result* result);

// With iterate: passes that each drop the tag with the largest residual (status 5, unused)
// until the largest residual is at most the threshold; fewer than 7 used tags makes every
// tag unused and fails with too_few_used. Without iterate: one pass (fewer than 7 used tags
// fails with too_few_used, the tags untouched). steps receives one record per pass.
bool rectify_tags(control_points* tags, int width, int height, const rectify_settings& settings, bool iterate,
                  rectify_result* result, std::vector<rejection_step>* steps);

// The normalisation: H1 becomes exactly the identity and H2 the product H1^-1 * H2, both
// rounded to single precision element by element. False (both unchanged) when H1 is singular.
bool normalise_homographies(double H1[3][3], double H2[3][3]);

// Adjusts the right homography so that the rows of the right points it maps agree with the
// rows of their left points in the least-squares sense (the left image stays as it is); the
// horizontal mapping of the image is kept as close as possible. H is changed only when the
// largest and the mean row difference both get smaller and the image stays whole.
void refine_right_homography(const std::vector<double>& left_y, const std::vector<double>& right_x,
                             const std::vector<double>& right_y, int width, int height, double H[3][3]);

// True when the right homography maps the whole width x height image to finite points on
// one side of the line at infinity (no part of the image is folded through infinity).
bool homography_keeps_image(const double H[3][3], int width, int height);
