#pragma once
// The distance of a match from its epipolar lines, to first order.
#include <opencv2/core.hpp>

#include <cmath>

// The signed Sampson distance of the match (lx, ly) - (rx, ry) from F (right^T F left = 0), in
// pixels; NaN where F gives the match no epipolar line.
inline double sampson_distance(const cv::Matx33d& F, double lx, double ly, double rx, double ry)
{
    const double a0 = F(0, 0) * lx + F(0, 1) * ly + F(0, 2), a1 = F(1, 0) * lx + F(1, 1) * ly + F(1, 2),
                 a2 = F(2, 0) * lx + F(2, 1) * ly + F(2, 2);
    const double b0 = F(0, 0) * rx + F(1, 0) * ry + F(2, 0), b1 = F(0, 1) * rx + F(1, 1) * ry + F(2, 1);
    const double d = a0 * a0 + a1 * a1 + b0 * b0 + b1 * b1;
    return d > 0 ? (rx * a0 + ry * a1 + a2) / std::sqrt(d) : NAN;
}
