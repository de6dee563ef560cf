#pragma once
// Pairs for the measuring tests: planes from OpenCV images, with their pyramids.
#include "../common/bgr_planes.h"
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
        for (int i = 0; i < 2; ++i) planes_from_bgr(&planes[i * 3], images[i]);
        return pyramids.build(planes);
    }
    bool load(const std::string& left, const std::string& right)
    {
        return set(cv::imread(left, cv::IMREAD_COLOR), cv::imread(right, cv::IMREAD_COLOR));
    }
};
