#pragma once
// The homographies of a rectification that keeps the left image as it is: the normalisation,
// the refinement of the right homography on the rows of the used points, and the check that
// it keeps the right image whole.
#include <opencv2/core.hpp>
#include <vector>

// The normalisation: H1 becomes exactly the identity and H2 the product H1^-1 * H2, both
// rounded to single precision element by element. H1^-1 is the adjugate divided by the
// determinant (Matx::inv multiplies by its reciprocal, which can differ in the last bit).
// False (both unchanged) when the determinant of H1 is exactly 0.
bool normalise_homographies(cv::Matx33d* H1, cv::Matx33d* H2);

// Adjusts the right homography so that the rows of the right points it maps agree with the
// rows of their left points in the least-squares sense (the left image stays as it is); the
// horizontal mapping of the image is kept as close as possible. H is changed only when the
// largest and the mean row difference both get smaller and the image stays whole.
void refine_right_homography(const std::vector<double>& left_y, const std::vector<double>& right_x,
                             const std::vector<double>& right_y, int width, int height, cv::Matx33d* H);

// True when the right homography maps the whole width x height image to finite points on
// one side of the line at infinity (no part of the image is folded through infinity).
bool homography_keeps_image(const cv::Matx33d& H, int width, int height);
