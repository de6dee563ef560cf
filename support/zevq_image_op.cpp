#include "support/zevq_image_op.h"

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

void zevq_ImageOpProjective::Init()
{
    in = out = nullptr;
    procOption = false;
    std::memset(forward, 0, sizeof(forward));
    std::memset(inverse, 0, sizeof(inverse));
}

void zevq_ImageOpProjective::setTransform(const double M[3][3])
{
    std::memcpy(forward, M, sizeof(forward));
}

void zevq_ImageOpProjective::setInvTransform(const double M[3][3])
{
    std::memcpy(inverse, M, sizeof(inverse));
}

bool zevq_ImageOpProjective::Proc()
{
    if (!in || !out) return false;
    for (int k = 0; k < 3; ++k)
        if (in[k].empty() || out[k].empty() || !in[k].data() || !out[k].data()) return false;
    for (const auto& row : inverse)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    const cv::Matx33d map(&inverse[0][0]);
    try {
        // Bicubic in 16 bits, saturated to the sample range; the inverse map is handed over, so
        // each output sample looks up its source directly.
        for (int k = 0; k < 3; ++k) {
            const cv::Mat src(in[k].rows, in[k].cols, CV_16UC1, in[k].data());
            cv::Mat dst(out[k].rows, out[k].cols, CV_16UC1, out[k].data());
            cv::warpPerspective(src, dst, cv::Mat(map), dst.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                                cv::BORDER_CONSTANT, cv::Scalar(0));
        }
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}
