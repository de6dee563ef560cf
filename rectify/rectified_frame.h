#pragma once
// The frame of a rectification that warps both images: one scale and shift of the rectified
// plane, the same for both images (so their rows stay together), that decides how much of each
// photo the written images show.
#include <opencv2/core.hpp>

class control_points;

// The values of the setting rectified_frame.
enum class frame_kind {
    whole_photos = 0,  // each photo whole in the frame, with black margins
    filled = 1,        // no empty area: the frame lies inside both rectified photos
    balanced = 2       // between the two (the mean of their scales, by ratio)
};

// The scale and shift that takes the rectified plane of points' rectification (a width x height
// pair, its lens correction included) into the written frame of the same size. The identity
// where points hold no rectification.
cv::Matx33d frame_transform(const control_points& points, int width, int height, frame_kind kind);

// Puts points' rectification into the frame of that kind: both homographies, in points and in
// H1 and H2 (those of the estimate), are preceded by frame_transform.
void apply_frame(control_points* points, int width, int height, frame_kind kind, cv::Matx33d* H1, cv::Matx33d* H2);
