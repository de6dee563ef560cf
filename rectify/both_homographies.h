#pragma once
// A rectification that warps both images: each camera is turned about its own centre until
// both look the same way, square to the line between them, as far as the fundamental matrix
// tells. Turning a camera only turns, tilts and swings its image, so neither image is sheared
// or stretched more than the cameras' own turn requires, and each stays about where it was.
#include <opencv2/core.hpp>
#include <vector>

// From matches of a width x height pair (lens-corrected positions, correct matches only) and
// their fundamental matrix (right^T F left = 0): the homographies of the left and the right
// image. Starting from the turns that put the epipoles at infinity along the rows (and from
// none, where those turn the cameras far), the cameras' turns, the focal length and the right
// camera's own focal length and aspect are fitted to the matches' epipolar distances; the
// right homography is then refined so that the rows of the right points agree with those of
// their left points; both are shifted so that each image's centre stays in its column and the
// two centres share a row. False when the fit fails or a homography would fold its image.
//
// A fit can start from the turns of one before (start): where the matches differ by a few
// points, as between the passes of the rejection loop, a few steps from there follow them
// (the result is near the full fit's, not equal to it) instead of trying the turns from
// scratch. fitted (when given) receives the turns found.
struct camera_turns {
    bool valid = false;
    cv::Matx33d left = cv::Matx33d::eye(), right = cv::Matx33d::eye();
    // The focal length, the right camera's own against it and its aspect, as the fit holds them.
    double focal[3] = {};
};
bool rectify_both_images(const std::vector<cv::Point2d>& left, const std::vector<cv::Point2d>& right,
                         const cv::Matx33d& F, int width, int height, cv::Matx33d* H1, cv::Matx33d* H2,
                         const camera_turns* start = nullptr, camera_turns* fitted = nullptr);
