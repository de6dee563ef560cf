/*
 * Keeps the measured points of an image pair and carries positions between the photos and the
 * rectified images. Going forward, a position passes the lens correction, then its side's
 * homography; going back, the inverse homography, then the lens distortion. The residuals of the
 * used points are built on the forward path. Storing or clearing a rectification rewrites the
 * homographies, their flag and the text log together, and the mappings return false while the flag
 * is off.
 */
#include "pair_model/control_points.h"

#include <cmath>
#include <opencv2/core.hpp>

void control_point::init()
{
    *this = control_point();
}

void control_point::set_level_positions()
{
    level_left_x = left_x;
    level_left_y = left_y;
    level_right_x = right_x;
    level_right_y = right_y;
}

QString control_point::status_text_of(int status)
{
    switch (status) {
        case NotSearched:
            return QStringLiteral("Not Searched");
        case NoTexture:
            return QStringLiteral("No Texture");
        case LowCorrelation:
            return QStringLiteral("Low Corr.");
        case Matched:
            return QStringLiteral("Matched");
        case Outlier:
            return QStringLiteral("Outlier");
        default:
            return QStringLiteral("---");
    }
}

QString control_point::status_text() const
{
    return status_text_of(match_status);
}

int control_point::level_block_side(int level)
{
    return level >= 0 && level <= 3 ? 1 << level : 0;
}

void control_points::init()
{
    points.clear();
    grid_rows = grid_columns = 0;
    show_points = true;
    clear_rectification();
    lens_ = lens_model();
}

void control_points::resize(int count)
{
    // Existing points are replaced too, so pointers handed out earlier by point() are no longer
    // valid; grid_rows and grid_columns stay as they are.
    points.assign(size_t(count > 0 ? count : 0), control_point());
}

control_point* control_points::point_at(int column, int row)
{
    // The column needs its own check: in a grid of 5 columns, column 5 of row 0 would give index
    // 5, the first point of row 1. point() checks the index again, as the grid size and the number
    // of points are set separately.
    if (column < 0 || row < 0 || column >= grid_columns || row >= grid_rows) return nullptr;
    return point(row * grid_columns + column);
}

control_point* control_points::point(int index)
{
    return index >= 0 && index < count() ? &points[size_t(index)] : nullptr;
}

const control_point* control_points::point(int index) const
{
    return index >= 0 && index < count() ? &points[size_t(index)] : nullptr;
}

int control_points::used_count() const
{
    int n = 0;
    for (const auto& t : points) n += t.used ? 1 : 0;
    return n;
}

void control_points::set_all_used(bool used)
{
    for (auto& t : points) t.used = used;
}

void control_points::flip_used(int index)
{
    if (auto* t = point(index)) t->used = !t->used;
}

void control_points::flip_highlight(int index)
{
    if (auto* t = point(index)) t->reselected = !t->reselected;
}

void control_points::store_rectification(const cv::Matx33d& H1, const cv::Matx33d& H2)
{
    h[0] = H1;
    h[1] = H2;
    has_rectification = true;
    // The log starts empty, so a second call does not append to the first: a heading and three
    // matrix rows a side, eight lines.
    log.clear();
    const char* names[2] = {"Left Rectification (H1):", "Right Rectification (H2):"};
    for (int side = 0; side < 2; ++side) {
        log << QString::fromLatin1(names[side]);
        for (int r = 0; r < 3; ++r)
            log << QString::asprintf("  [ %14.8f %14.8f %14.8f ]", h[side](r, 0), h[side](r, 1), h[side](r, 2));
    }
}

void control_points::clear_rectification()
{
    h[0] = h[1] = cv::Matx33d::zeros();
    has_rectification = false;
    log.clear();
}

bool control_points::homography(int side, cv::Matx33d* M) const
{
    if (!has_rectification || side < 0 || side > 1) return false;
    *M = h[side];
    return true;
}

bool control_points::inverse_homography(int side, cv::Matx33d* M) const
{
    if (!has_rectification || side < 0 || side > 1) return false;
    const cv::Matx33d& H = h[side];
    // Singular to working precision: the determinant is tiny against the product of the row
    // lengths (its largest possible size).
    double bound = 1.0;
    for (int r = 0; r < 3; ++r) bound *= std::sqrt(H(r, 0) * H(r, 0) + H(r, 1) * H(r, 1) + H(r, 2) * H(r, 2));
    // Both sides grow alike when H is scaled (by 1000, each by 10^9), so the test does not depend
    // on the matrix's scale. Written as a negated comparison, it also rejects a NaN.
    if (!(std::fabs(cv::determinant(H)) > 1e-12 * bound)) return false;
    *M = H.inv(cv::DECOMP_LU);
    return true;
}

bool control_points::rectify_position(int side, double x, double y, double& out_x, double& out_y) const
{
    if (!has_rectification || side < 0 || side > 1) return false;
    const cv::Matx33d& m = h[side];
    // x and y are this function's own copies, so the undistorted position may overwrite them.
    if (lens_.bends(side) && !lens_.undistort(side, x, y, &x, &y)) return false;
    const double w = m(2, 0) * x + m(2, 1) * y + m(2, 2);
    if (w == 0.0 || !std::isfinite(w)) return false;
    out_x = (m(0, 0) * x + m(0, 1) * y + m(0, 2)) / w;
    out_y = (m(1, 0) * x + m(1, 1) * y + m(1, 2)) / w;
    return true;
}

bool control_points::image_position(int side, double x, double y, double& out_x, double& out_y) const
{
    cv::Matx33d m;
    if (!inverse_homography(side, &m)) return false;
    const double w = m(2, 0) * x + m(2, 1) * y + m(2, 2);
    if (!(std::fabs(w) > 1e-12)) return false;
    // No bends() test is needed here: with k = 0 distort works with a factor of 1.
    return lens_.distort(side, (m(0, 0) * x + m(0, 1) * y + m(0, 2)) / w, (m(1, 0) * x + m(1, 1) * y + m(1, 2)) / w,
                         &out_x, &out_y);
}

point_2d control_points::rectified_disparity(double left_x, double left_y, double right_x, double right_y) const
{
    point_2d d;
    double lx, ly, rx, ry;
    if (rectify_position(0, left_x, left_y, lx, ly) && rectify_position(1, right_x, right_y, rx, ry)) {
        d.x = rx - lx;
        d.y = ry - ly;
    }
    return d;
}

double control_points::average_residual() const
{
    if (!has_rectification) return 0.0;
    double sum = 0.0;
    int n = 0;
    for (const auto& t : points) {
        if (!t.used) continue;
        // Absolute values keep opposite errors from cancelling: rows off by +2 and -2 average 2,
        // not 0.
        sum += std::fabs(rectified_disparity(t.left_x, t.left_y, t.right_xf(), t.right_yf()).y);
        ++n;
    }
    return n > 0 ? sum / n : 0.0;
}

double control_points::largest_residual(int& index) const
{
    index = -1;
    double best = 0.0;
    if (!has_rectification) return best;
    for (int i = 0; i < count(); ++i) {
        const auto& t = points[size_t(i)];
        if (!t.used) continue;
        const double r = std::fabs(rectified_disparity(t.left_x, t.left_y, t.right_xf(), t.right_yf()).y);
        // The index test lets the first used point in even with a residual of 0; the strict
        // comparison then keeps the earlier of two equals.
        if (index < 0 || r > best) {
            best = r;
            index = i;
        }
    }
    return best;
}
