#include "pipeline/stereo_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The columns x in 0 .. width - 1 of row y whose position (x + offset, y) in a rectified
// image comes, through inverse (the homography's inverse), from inside the photo of
// photo_w x photo_h: [*lo, *hi], empty when *lo > *hi. Each bound of the photo is a linear
// condition on x once multiplied by the homogeneous weight, which must stay above 0.
void valid_columns(const cv::Matx33d& inverse, int y, int offset, int width, int photo_w, int photo_h, int* lo, int* hi)
{
    const auto line = [&](int r, double* a, double* b) {
        *a = inverse(r, 0);
        *b = inverse(r, 0) * offset + inverse(r, 1) * y + inverse(r, 2);
    };
    double xa, xb, ya, yb, wa, wb;
    line(0, &xa, &xb);
    line(1, &ya, &yb);
    line(2, &wa, &wb);
    // a * x + b >= 0 for each: x >= 0, x <= photo_w - 1, y >= 0, y <= photo_h - 1 (in the
    // photo), and a weight above 0.
    const double conditions[5][2] = {{xa, xb},
                                     {(photo_w - 1) * wa - xa, (photo_w - 1) * wb - xb},
                                     {ya, yb},
                                     {(photo_h - 1) * wa - ya, (photo_h - 1) * wb - yb},
                                     {wa, wb - 1e-9}};
    double low = 0, high = width - 1;
    for (const auto& c : conditions) {
        const double a = c[0], b = c[1];
        if (std::fabs(a) < 1e-12) {
            if (b < -1e-9) high = -1, low = 0;
        } else if (a > 0) {
            low = std::max(low, -b / a);
        } else {
            high = std::min(high, -b / a);
        }
    }
    // A whole column lying on a bound (the photo's edge) is inside.
    *lo = int(std::ceil(low - 1e-6));
    *hi = int(std::floor(high + 1e-6));
}

// The largest rectangle of rows y0..y1 and columns within every row's [lo, hi].
bool largest_rectangle(const std::vector<int>& lo, const std::vector<int>& hi, int* x0, int* y0, int* w, int* h)
{
    long long best = 0;
    const int rows = int(lo.size());
    for (int top = 0; top < rows; ++top) {
        int left = lo[size_t(top)], right = hi[size_t(top)];
        for (int bottom = top; bottom < rows && left <= right; ++bottom) {
            left = std::max(left, lo[size_t(bottom)]);
            right = std::min(right, hi[size_t(bottom)]);
            if (left > right) break;
            const long long area = (long long)(right - left + 1) * (bottom - top + 1);
            if (area > best) {
                best = area;
                *x0 = left;
                *y0 = top;
                *w = right - left + 1;
                *h = bottom - top + 1;
            }
        }
    }
    return best > 0;
}

}  // namespace

bool plan_stereo_frame(int width, int height, const cv::Matx33d& H1, const cv::Matx33d& H2,
                       const std::vector<std::pair<int, double>>& disparities, const stereo_settings& settings,
                       stereo_frame* frame, reason* why)
{
    stereo_frame f;
    f.width = width;
    f.height = height;
    if (settings.window) {
        if (disparities.empty()) {
            *why = reason_id::stereo_window_no_points;
            return false;
        }
        const auto nearest = std::max_element(disparities.begin(), disparities.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        f.window = true;
        f.nearest_point = nearest->first;
        f.nearest = nearest->second;
        // Whole pixels, never leaving the nearest point in front of the disparity asked for.
        const double shift = std::floor(settings.window_disparity - f.nearest + 1e-9);
        if (std::fabs(shift) >= width) {
            *why = reason(reason_id::stereo_window_too_far, {QString::number(std::fabs(shift), 'f', 0)});
            return false;
        }
        f.shift = int(shift);
        f.left_x = std::max(0, -f.shift);
        f.right_x = std::max(0, f.shift);
        f.width = width - std::abs(f.shift);
    }
    if (settings.crop) {
        const cv::Matx33d inverse[2] = {H1.inv(), H2.inv()};
        const int offsets[2] = {f.left_x, f.right_x};
        std::vector<int> lo(static_cast<size_t>(height)), hi(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            int l[2], h[2];
            for (int side = 0; side < 2; ++side)
                valid_columns(inverse[side], y, offsets[side], f.width, width, height, &l[side], &h[side]);
            lo[size_t(y)] = std::max(l[0], l[1]);
            hi[size_t(y)] = std::min(h[0], h[1]);
        }
        int x0 = 0, y0 = 0, w = 0, h = 0;
        if (!largest_rectangle(lo, hi, &x0, &y0, &w, &h)) {
            *why = reason_id::stereo_nothing_in_both;
            return false;
        }
        f.cropped = true;
        f.left_x += x0;
        f.right_x += x0;
        f.top = y0;
        f.width = w;
        f.height = h;
    }
    *frame = f;
    return true;
}
