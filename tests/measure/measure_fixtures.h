#pragma once
// Pairs for the measuring tests: planes from OpenCV images, with their pyramids.
#include "measure/pyramid.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

struct test_pair {
    image_plane planes[6];
    pyramid_store pyramids;

    // left and right: 8-bit BGR images of one size.
    bool set(const cv::Mat& left, const cv::Mat& right)
    {
        const cv::Mat images[2] = {left, right};
        for (int i = 0; i < 2; ++i) {
            for (int k = 0; k < 3; ++k) planes[i * 3 + k].alloc(images[i].rows, images[i].cols);
            for (int y = 0; y < images[i].rows; ++y)
                for (int x = 0; x < images[i].cols; ++x) {
                    const cv::Vec3b p = images[i].at<cv::Vec3b>(y, x);
                    planes[i * 3 + 0].set(y, x, (unsigned short)(p[2] * 257));
                    planes[i * 3 + 1].set(y, x, (unsigned short)(p[1] * 257));
                    planes[i * 3 + 2].set(y, x, (unsigned short)(p[0] * 257));
                }
        }
        return pyramids.build(planes);
    }
    bool load(const std::string& left, const std::string& right)
    {
        return set(cv::imread(left, cv::IMREAD_COLOR), cv::imread(right, cv::IMREAD_COLOR));
    }
};
