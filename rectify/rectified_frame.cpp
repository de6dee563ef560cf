#include "rectify/rectified_frame.h"

#include "pair_model/control_points.h"

#include <algorithm>
#include <cmath>

namespace {

// Samples along each side of a photo or of a rectangle.
constexpr int edge_samples = 24;

struct box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(double x, double y)
    {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool empty() const { return !(x1 > x0 && y1 > y0); }
};

// The rectified position of a point of the photo's border, t running once around it (0..4).
bool border_point(const control_points& points, int side, int width, int height, double t, double* x, double* y)
{
    const int edge = std::min(3, int(t));
    const double f = t - edge;
    const double px[4] = {f * width, double(width), (1 - f) * width, 0.0};
    const double py[4] = {0.0, f * height, double(height), (1 - f) * height};
    return points.rectify_position(side, px[edge], py[edge], *x, *y);
}

// True when the rectangle centred at (cx, cy), half w x h, shows photo samples everywhere on
// its border in both images.
bool filled_by_both(const control_points& points, int width, int height, double cx, double cy, double w, double h)
{
    for (int k = 0; k < 4 * edge_samples; ++k) {
        const double t = double(k) / edge_samples;
        const int edge = std::min(3, int(t));
        const double f = t - edge;
        const double xs[4] = {cx - w + 2 * w * f, cx + w, cx + w - 2 * w * f, cx - w};
        const double ys[4] = {cy - h, cy - h + 2 * h * f, cy + h, cy + h - 2 * h * f};
        for (int side = 0; side < 2; ++side) {
            double x, y;
            if (!points.image_position(side, xs[edge], ys[edge], x, y)) return false;
            if (!(x >= 0 && y >= 0 && x <= width - 1 && y <= height - 1)) return false;
        }
    }
    return true;
}

// The scale s and the point c of the rectified plane that goes to the frame's centre.
struct framing {
    double scale = 1, cx = 0, cy = 0;
    bool ok = false;
};

framing whole(const control_points& points, int width, int height)
{
    box b;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4 * edge_samples; ++k) {
            double x, y;
            if (border_point(points, side, width, height, double(k) / edge_samples, &x, &y)) b.add(x, y);
        }
    framing out;
    if (b.empty()) return out;
    out.scale = std::min(width / (b.x1 - b.x0), height / (b.y1 - b.y0));
    out.cx = (b.x0 + b.x1) / 2;
    out.cy = (b.y0 + b.y1) / 2;
    out.ok = true;
    return out;
}

// The largest rectangle of the frame's shape that both rectified photos fill, its centre
// taken from a grid over the area both photos' borders enclose.
framing filled(const control_points& points, int width, int height)
{
    box both[2];
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4 * edge_samples; ++k) {
            double x, y;
            if (border_point(points, side, width, height, double(k) / edge_samples, &x, &y)) both[side].add(x, y);
        }
    box common;
    common.x0 = std::max(both[0].x0, both[1].x0);
    common.y0 = std::max(both[0].y0, both[1].y0);
    common.x1 = std::min(both[0].x1, both[1].x1);
    common.y1 = std::min(both[0].y1, both[1].y1);
    framing out;
    if (common.empty()) return out;
    double best = 0;
    constexpr int grid = 7;
    for (int gy = 1; gy < grid; ++gy)
        for (int gx = 1; gx < grid; ++gx) {
            const double cx = common.x0 + (common.x1 - common.x0) * gx / grid;
            const double cy = common.y0 + (common.y1 - common.y0) * gy / grid;
            // The share a of the frame's size: the rectangle is a * width x a * height.
            double lo = 0, hi = 2;
            if (!filled_by_both(points, width, height, cx, cy, 1e-3 * width, 1e-3 * height)) continue;
            for (int step = 0; step < 30; ++step) {
                const double a = (lo + hi) / 2;
                (filled_by_both(points, width, height, cx, cy, a * width / 2, a * height / 2) ? lo : hi) = a;
            }
            if (lo > best) {
                best = lo;
                out.cx = cx;
                out.cy = cy;
            }
        }
    if (!(best > 0)) return out;
    out.scale = 1 / best;
    out.ok = true;
    return out;
}

}  // namespace

cv::Matx33d frame_transform(const control_points& points, int width, int height, frame_kind kind)
{
    if (!points.rectified() || width < 2 || height < 2) return cv::Matx33d::eye();
    framing f;
    if (kind == frame_kind::whole_photos) {
        f = whole(points, width, height);
    } else if (kind == frame_kind::filled) {
        f = filled(points, width, height);
    } else {
        const framing w = whole(points, width, height), c = filled(points, width, height);
        if (w.ok && c.ok) {
            f.scale = std::sqrt(w.scale * c.scale);
            f.cx = (w.cx + c.cx) / 2;
            f.cy = (w.cy + c.cy) / 2;
            f.ok = true;
        } else {
            f = w.ok ? w : c;
        }
    }
    if (!f.ok || !std::isfinite(f.scale) || f.scale <= 0) return cv::Matx33d::eye();
    return cv::Matx33d(f.scale, 0, width / 2.0 - f.scale * f.cx, 0, f.scale, height / 2.0 - f.scale * f.cy, 0, 0, 1);
}

void apply_frame(control_points* points, int width, int height, frame_kind kind, cv::Matx33d* H1, cv::Matx33d* H2)
{
    const cv::Matx33d S = frame_transform(*points, width, height, kind);
    cv::Matx33d* out[2] = {H1, H2};
    for (int side = 0; side < 2; ++side) {
        cv::Matx33d M;
        if (!points->homography(side, &M)) return;
        *out[side] = S * M;
    }
    points->store_rectification(*H1, *H2);
}
