#pragma once
// The frame of a stereo output: which rows and columns of the two rectified images its views
// show, after the stereo window's shift and the crop to the area valid in both.
//
// Positions are those of the rectified images (x = column, y = row). A crossed disparity is
// a point's rectified left x minus its rectified right x: above 0 it appears in front of the
// frame, below 0 behind it.
#include "pipeline/pair_settings.h"
#include "support/reason.h"

#include <opencv2/core.hpp>
#include <utility>
#include <vector>

// Where the two views of an output come from: rows top .. top + height - 1 of both rectified
// images, columns left_x .. left_x + width - 1 of the left one and right_x .. of the right
// one. Every point's crossed disparity in the output is its rectified one plus
// right_x - left_x.
struct stereo_frame {
    int left_x = 0, right_x = 0, top = 0, width = 0, height = 0;
    bool window = false;     // the views were shifted for the stereo window
    double nearest = 0.0;    // the largest crossed disparity among the used points, before the shift
    int nearest_point = -1;  // the index of that point
    int shift = 0;           // right_x - left_x: what every crossed disparity gains
    bool cropped = false;    // cut to the area valid in both
    bool whole(int image_width, int image_height) const
    {
        return left_x == 0 && right_x == 0 && top == 0 && width == image_width && height == image_height;
    }
};

// The frame of a pair of width x height rectified by the homographies H1 (left) and H2
// (right; each maps its photo into the rectified image), whose used points have the given
// crossed disparities (with their point indices). The window shifts by whole pixels, so that
// the nearest point ends at window_disparity or less than a pixel behind it (never in front
// of it); the views lose the columns the shift leaves one of them without. The crop
// keeps the largest rectangle whose every sample comes from inside both photos. Without
// either, the whole images. False, with the reason, when the window would shift the views as
// far as they are wide, there are no used points to set it by, or nothing is valid in both.
bool plan_stereo_frame(int width, int height, const cv::Matx33d& H1, const cv::Matx33d& H2,
                       const std::vector<std::pair<int, double>>& disparities, const stereo_settings& settings,
                       stereo_frame* frame, reason* why);
