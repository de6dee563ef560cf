#include "rectify/projective_warp.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

void projective_warp::init()
{
    in = out = nullptr;
    forward = inverse = cv::Matx33d::zeros();
    lens_ = lens_model();
    side_ = 0;
}

bool projective_warp::run()
{
    if (!in || !out) return false;
    for (int k = 0; k < 3; ++k)
        if (in[k].empty() || out[k].empty() || !in[k].data() || !out[k].data()) return false;
    for (double v : inverse.val)
        if (!std::isfinite(v)) return false;
    const cv::Matx33d map = inverse;
    const bool bends = lens_.bends(side_);
    const int rows = out[0].rows, cols = out[0].cols;
    // Blocks of output samples: the source position of every sample is worked out once per
    // block, straight into the fixed-point form that the interpolation reads (whole part, and
    // the fraction in 1/32 steps, rounded as OpenCV rounds), and used for all three planes
    // (bicubic in 16 bits, saturated to the sample range; sources outside the input give 0).
    // Where the block reads a compact area of the input, that area is interleaved first so
    // that the three planes are interpolated in one pass, as OpenCV does for colour images;
    // otherwise each plane is interpolated on its own. Both give the same samples.
    constexpr int bits = cv::INTER_BITS, steps = 1 << bits;
    constexpr int block_rows = 32, block_cols = 256;
    const int across = (cols + block_cols - 1) / block_cols;
    const int in_rows = in[0].rows, in_cols = in[0].cols;
    cv::Mat input[3], output[3];
    for (int k = 0; k < 3; ++k) {
        input[k] = cv::Mat(in_rows, in_cols, CV_16UC1, in[k].data());
        output[k] = cv::Mat(rows, cols, CV_16UC1, out[k].data());
    }
    std::atomic<bool> ok{true};
    cv::parallel_for_(cv::Range(0, (rows + block_rows - 1) / block_rows * across), [&](const cv::Range& blocks) {
        cv::Mat fixed_xy(block_rows, block_cols, CV_16SC2), fixed_a(block_rows, block_cols, CV_16UC1);
        // The interleaved area and its result live in storage kept for the whole run: areas
        // differ in size from block to block, and fresh blocks of memory each time would
        // cost more than the interpolation saves.
        std::vector<unsigned short> source_store(size_t(4) * block_rows * block_cols * 3);
        cv::Mat result(block_rows, block_cols, CV_16UC3);
        for (int block = blocks.start; block < blocks.end; ++block) {
            const int y0 = block / across * block_rows, n = std::min(block_rows, rows - y0);
            const int x0 = block % across * block_cols, m = std::min(block_cols, cols - x0);
            int lo_x = INT_MAX, hi_x = INT_MIN, lo_y = INT_MAX, hi_y = INT_MIN;
            for (int r = 0; r < n; ++r) {
                short* xy = fixed_xy.ptr<short>(r);
                unsigned short* a = fixed_a.ptr<unsigned short>(r);
                const double y = y0 + r;
                const double bx = map(0, 1) * y + map(0, 2), by = map(1, 1) * y + map(1, 2),
                             bw = map(2, 1) * y + map(2, 2);
                for (int i = 0; i < m; ++i) {
                    const double x = x0 + i;
                    const double w = map(2, 0) * x + bw;
                    const double iw = w != 0 ? steps / w : 0.0;
                    double px = (map(0, 0) * x + bx) * iw, py = (map(1, 0) * x + by) * iw;
                    if (bends) {
                        // The homography gives the lens-corrected position; the lens, the photo's.
                        const double ux = px / steps, uy = py / steps;
                        if (w != 0 && lens_.distort(side_, ux, uy, &px, &py)) {
                            px *= steps;
                            py *= steps;
                        } else {
                            px = py = -1e6 * steps;
                        }
                    }
                    // Far outside stays far outside without overflowing the fixed-point map.
                    const double sx = std::clamp(px, -1e6 * steps, 1e6 * steps);
                    const double sy = std::clamp(py, -1e6 * steps, 1e6 * steps);
                    const int X = cvRound(sx), Y = cvRound(sy);
                    const int ix = X >> bits, iy = Y >> bits;
                    lo_x = std::min(lo_x, ix);
                    hi_x = std::max(hi_x, ix);
                    lo_y = std::min(lo_y, iy);
                    hi_y = std::max(hi_y, iy);
                    xy[2 * i] = cv::saturate_cast<short>(ix);
                    xy[2 * i + 1] = cv::saturate_cast<short>(iy);
                    a[i] = (unsigned short)((Y & (steps - 1)) * steps + (X & (steps - 1)));
                }
            }
            try {
                const cv::Rect area(0, 0, m, n);
                cv::Mat block_xy = fixed_xy(area);
                const cv::Mat block_a = fixed_a(area);
                // The input samples the bicubic taps can reach (one before, two after).
                const cv::Rect reach = cv::Rect(cv::Point(lo_x - 1, lo_y - 1), cv::Point(hi_x + 3, hi_y + 3)) &
                                       cv::Rect(0, 0, in_cols, in_rows);
                cv::Mat dst[3];
                for (int k = 0; k < 3; ++k) dst[k] = output[k](cv::Rect(x0, y0, m, n));
                if (reach.empty()) {
                    for (auto& d : dst) d.setTo(0);
                } else if (double(reach.area()) <= 4.0 * m * n) {
                    // Taps outside this area are outside the input too, so black borders stay
                    // black with the area as the whole source.
                    const cv::Mat parts[3] = {input[0](reach), input[1](reach), input[2](reach)};
                    cv::Mat source(reach.height, reach.width, CV_16UC3, source_store.data());
                    cv::merge(parts, 3, source);
                    block_xy -= cv::Scalar(reach.x, reach.y);
                    cv::Mat interpolated = result(area);
                    cv::remap(source, interpolated, block_xy, block_a, cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                              cv::Scalar::all(0));
                    cv::split(interpolated, dst);
                } else {
                    for (int k = 0; k < 3; ++k)
                        cv::remap(input[k], dst[k], block_xy, block_a, cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                                  cv::Scalar(0));
                }
            } catch (const cv::Exception&) {
                ok = false;
            }
        }
    });
    return ok;
}
