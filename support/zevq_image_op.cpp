/*
 * Warps a three-plane image by walking the output and looking up where each sample comes from in
 * the input. Init clears the image pointers and both matrices, so the images and the inverse
 * transform are set after it and before Proc. Proc checks them, then works in parallel strips that
 * write separate rows and share just the ok flag.
 */
#include "support/zevq_image_op.h"

#include <algorithm>
#include <atomic>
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
    // Sized by the member, since M is a pointer here and sizeof(M) would be a pointer's size.
    std::memcpy(forward, M, sizeof(forward));
}

void zevq_ImageOpProjective::setInvTransform(const double M[3][3])
{
    std::memcpy(inverse, M, sizeof(inverse));
}

// The output planes must share the size of out[0] and must not overlap the input, which other
// strips are still reading.
bool zevq_ImageOpProjective::Proc()
{
    if (!in || !out) return false;
    for (int k = 0; k < 3; ++k)
        if (in[k].empty() || out[k].empty() || !in[k].data() || !out[k].data()) return false;
    for (const auto& row : inverse)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    const cv::Matx33d map(&inverse[0][0]);
    const int rows = out[0].rows, cols = out[0].cols;
    // Strips of rows: the source position of every output sample is worked out once per strip
    // and used for all three planes (bicubic in 16 bits, saturated to the sample range;
    // sources outside the input give 0).
    std::atomic<bool> ok{true};
    // Rounds up: 70 rows give 3 strips, the last with n = 6.
    cv::parallel_for_(cv::Range(0, (rows + 31) / 32), [&](const cv::Range& strips) {
        cv::Mat xy(32, cols, CV_32FC2), fixed_xy, fixed_a;
        for (int strip = strips.start; strip < strips.end; ++strip) {
            const int y0 = strip * 32, n = std::min(32, rows - y0);
            for (int r = 0; r < n; ++r) {
                cv::Vec2f* m = xy.ptr<cv::Vec2f>(r);
                const double y = y0 + r;
                for (int x = 0; x < cols; ++x) {
                    const double w = map(2, 0) * x + map(2, 1) * y + map(2, 2);
                    // A zero w yields position (0, 0) instead of a division by zero.
                    const double iw = w != 0 ? 1.0 / w : 0.0;
                    const double sx = (map(0, 0) * x + map(0, 1) * y + map(0, 2)) * iw;
                    const double sy = (map(1, 0) * x + map(1, 1) * y + map(1, 2)) * iw;
                    // Far outside stays far outside without overflowing the fixed-point map.
                    m[x] = cv::Vec2f(float(std::clamp(sx, -1e6, 1e6)), float(std::clamp(sy, -1e6, 1e6)));
                }
            }
            try {
                const cv::Mat band = xy.rowRange(0, n);
                cv::convertMaps(band, cv::noArray(), fixed_xy, fixed_a, CV_16SC2);
                for (int k = 0; k < 3; ++k) {
                    const cv::Mat src(in[k].rows, in[k].cols, CV_16UC1, in[k].data());
                    // Wraps the plane's own memory; size and type already fit, so remap writes in
                    // place.
                    cv::Mat dst(n, cols, CV_16UC1, out[k].data() + size_t(y0) * size_t(cols));
                    cv::remap(src, dst, fixed_xy, fixed_a, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
                }
            } catch (const cv::Exception&) {
                ok = false;
            }
        }
    });
    return ok;
}
