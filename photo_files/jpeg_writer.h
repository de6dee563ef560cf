#pragma once
// JPEG encoding of 8-bit images with the quality and the colour resolution asked for (the
// encoder OpenCV wraps, set up as OpenCV sets it up, so that its defaults give the same bytes).
#include <opencv2/core.hpp>
#include <vector>

// The JPEG file of an 8-bit BGR image, with a JFIF header as the encoder writes it. quality
// 1..100; full_chroma keeps the colour samples at full resolution (4:4:4) instead of halving
// them both ways (4:2:0). False where the encoder fails (out of memory among others).
bool encode_jpeg(const cv::Mat& bgr, int quality, bool full_chroma, std::vector<unsigned char>* out);
