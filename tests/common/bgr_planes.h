#pragma once
// An 8-bit BGR image (as OpenCV reads one) as three 16-bit planes red, green, blue, each
// sample v stored as v * 257 (the program's own scale from 8 to 16 bits).
#include "support/image_plane.h"

#include <opencv2/core.hpp>

inline void planes_from_bgr(image_plane* planes, const cv::Mat& bgr)
{
    for (int k = 0; k < 3; ++k) planes[k].alloc(bgr.rows, bgr.cols);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            for (int k = 0; k < 3; ++k) planes[k].set(y, x, (unsigned short)(p[2 - k] * 257));
        }
}
