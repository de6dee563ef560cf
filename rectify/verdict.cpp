/*
 * Judges a finished rectification by measuring how far apart the rows of matching points lie and
 * how much of the left image they cover, and gives the first reason found to doubt it.
 * judge_rectification gathers evidence from the used points, the unused matches and separately
 * passed features, then runs its checks in a fixed order that stops looking once a reason is set.
 * Where only the right image is warped and there is no lens correction, a weak verdict is tested
 * once more: right_only_limit fits a fresh right homography to the features, and its reason
 * replaces the earlier one when even that fit leaves the rows too far apart.
 */
#include "rectify/verdict.h"

#include "pair_model/control_points.h"
#include "rectify/rectification.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// The checks' percentiles: the values at ranks n / 2 and 95 n / 100 of the sorted values.
void percentiles(std::vector<double> v, double* p50, double* p95)
{
    // With no values both outputs keep what the caller put there, so callers set them beforehand.
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    *p50 = v[v.size() / 2];
    *p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

// The median as the quality figures show it (of an even count the mean of the two middle
// values) and the largest value.
void median_and_largest(std::vector<double> v, double* median, double* largest)
{
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    // Integer division picks the middle: for n = 5 both indices are 2, for n = 4 they are 1 and 2.
    const size_t n = v.size();
    *median = (v[(n - 1) / 2] + v[n / 2]) / 2;
    *largest = v.back();
}

// Share of the left image whose scene the right photo shows too, where the views' rows are
// apart by disparity px (rectified right minus left): the rectified position of each cell of a
// grid, moved by it, must map back into the right photo.
double common_view_share(const control_points& points, int width, int height, double disparity)
{
    // The share is always out of all 64 x 48 = 3072 cells: a cell that cannot be mapped counts as
    // not shared rather than being left out.
    constexpr int columns = 64, rows = 48;
    int inside = 0;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const double x = (i + 0.5) * width / columns, y = (j + 0.5) * height / rows;
            double u = 0, v = 0, rx = 0, ry = 0;
            if (!points.rectify_position(0, x, y, u, v) || !points.image_position(1, u + disparity, v, rx, ry))
                continue;
            if (rx >= 0 && rx < width && ry >= 0 && ry < height) ++inside;
        }
    return double(inside) / (columns * rows);
}

}  // namespace

rectification_verdict judge_rectification(const control_points& points, int width, int height,
                                          const std::vector<feature_pair>& features, double feature_tolerance,
                                          bool right_only, bool may_vouch)
{
    rectification_verdict v;
    if (!points.rectified() || width < 1 || height < 1) return v;
    std::vector<cv::Point2f> used;
    std::vector<double> used_rows, unused_rows, used_columns;
    int halves[4] = {0, 0, 0, 0};  // left, right, top, bottom
    for (int i = 0; i < points.count(); ++i) {
        const control_point* t = points.point(i);
        // A point the rejection loop dropped still counts as matched, so heavy rejection lowers
        // the share of agreeing points tested further down.
        const bool matched = t->match_status == control_point::Matched || t->match_status == control_point::Outlier;
        if (matched) ++v.matched;
        const point_2d d = points.rectified_disparity(t->left_x, t->left_y, t->right_xf(), t->right_yf());
        const double row = std::fabs(d.y);
        if (t->used && t->refound) {
            // Found on the row the estimate gives: no evidence for it.
            ++v.refound;
        } else if (t->used) {
            // Only points that are independent evidence enter the rows, the hull and the halves;
            // refound ones are merely counted.
            used.emplace_back(float(t->left_x), float(t->left_y));
            used_rows.push_back(row);
            used_columns.push_back(d.x);
            // A point exactly on the middle line counts to the right or bottom half.
            ++halves[t->left_x < width / 2.0 ? 0 : 1];
            ++halves[t->left_y < height / 2.0 ? 2 : 3];
        } else if (matched) {
            unused_rows.push_back(row);
        }
    }
    v.used = int(used.size()) + v.refound;
    median_and_largest(used_rows, &v.used_median, &v.used_largest);
    if (used.size() >= 3) {
        std::vector<cv::Point2f> hull;
        cv::convexHull(used, hull);
        v.hull_share = cv::contourArea(hull) / (double(width) * height);
    }
    v.unused_checked = int(unused_rows.size());
    percentiles(unused_rows, &v.unused_p50, &v.unused_p95);
    std::vector<double> feature_rows;
    std::vector<cv::Point2f> on_rows;
    for (const auto& f : features) {
        const point_2d d = points.rectified_disparity(f.lx, f.ly, f.rx, f.ry);
        // A NaN here would break the ordering std::sort relies on.
        if (!std::isfinite(d.y)) continue;
        feature_rows.push_back(std::fabs(d.y));
        if (std::fabs(d.y) <= feature_tolerance / 3) on_rows.emplace_back(float(f.lx), float(f.ly));
    }
    v.features_checked = int(feature_rows.size());
    percentiles(feature_rows, &v.features_p50, &v.features_p95);
    v.covered_share = v.hull_share;
    // Features widen the coverage and fill empty halves only when there are enough of them and a
    // large enough share lies well within the tolerance. Otherwise features_on_rows is not set
    // here and they cannot vouch below either.
    if (v.features_checked >= verdict_least_covering_features &&
        double(on_rows.size()) >= verdict_least_features_on_rows * v.features_checked) {
        v.features_on_rows = int(on_rows.size());
        for (const cv::Point2f& p : on_rows) {
            ++halves[p.x < width / 2.0 ? 0 : 1];
            ++halves[p.y < height / 2.0 ? 2 : 3];
        }
        // One hull over features and used points together also spans the area between the two
        // groups.
        on_rows.insert(on_rows.end(), used.begin(), used.end());
        std::vector<cv::Point2f> hull;
        cv::convexHull(on_rows, hull);
        v.covered_share = std::max(v.hull_share, cv::contourArea(hull) / (double(width) * height));
    }
    const reason_id empty_halves[4] = {reason_id::no_point_left_half, reason_id::no_point_right_half,
                                       reason_id::no_point_top_half, reason_id::no_point_bottom_half};
    // Halves are tried left, right, top, bottom; the first empty one becomes the reason and ends
    // the loop.
    for (int k = 0; k < 4 && v.why.empty(); ++k)
        if (halves[k] == 0) v.why = empty_halves[k];
    if (!used_columns.empty()) {
        // This reorders used_columns, which is harmless as only the middle value is read
        // afterwards. The median keeps a few false matches from shifting the overlap.
        std::nth_element(used_columns.begin(), used_columns.begin() + used_columns.size() / 2, used_columns.end());
        v.common_share = common_view_share(points, width, height, used_columns[used_columns.size() / 2]);
    }
    // Coverage is measured against the part both photos show. With a common share of 0.5, if that
    // is above the lower bound, a covered share of 0.2 is reported as 40 percent. The bound keeps
    // a tiny overlap from making any coverage look sufficient.
    const double judged_share = std::max(verdict_least_common_share, std::min(1.0, v.common_share));
    if (v.why.empty() && v.covered_share < verdict_least_hull_share * judged_share) {
        // Where both photos show nearly all of the image, the share of the image says it.
        if (judged_share >= 0.95)
            v.why = reason(reason_id::small_coverage, {QString::number(std::lround(v.covered_share * 100))});
        else
            v.why = reason(reason_id::small_common_coverage,
                           {QString::number(std::lround(v.covered_share / judged_share * 100))});
    }
    const double kept_share =
        right_only && points.lens().none() ? verdict_least_kept_share : verdict_least_kept_share_both;
    // Refound points are inside v.used but prove nothing, so they are taken out again.
    const int agree = v.used - v.refound;
    if (v.why.empty() && v.matched > 0 && agree < kept_share * v.matched) {
        // Vouching leaves the reason empty, so the feature check that follows can still make the
        // verdict weak.
        if (may_vouch && v.features_on_rows > 0 &&
            v.features_on_rows >= verdict_vouching_features_on_rows * v.features_checked)
            v.features_vouch = true;
        else
            v.why = reason(reason_id::few_agree, {QString::number(agree), QString::number(v.matched)});
    }
    // The median is tested, so a minority of false feature matches does not condemn the pair.
    if (v.why.empty() && v.features_checked >= 12 && v.features_p50 > feature_tolerance)
        v.why = reason(reason_id::features_off, {QString::asprintf("%.1f", v.features_p50)});
    v.weak = !v.why.empty();
    // A pair that no warp of the right image can rectify says why, whatever else failed.
    if (v.weak && right_only && points.lens().none()) {
        const reason limit = right_only_limit(features, width, height, feature_tolerance);
        if (limit) v.why = limit;
    }
    return v;
}

// The median row difference left after the best right homography found for the features, or -1
// when there are too few features or no finite row to tell.
double right_only_row_floor(const std::vector<feature_pair>& features, int width, int height)
{
    if (features.size() < 12) return -1;
    std::vector<double> ly, rx, ry;
    for (const auto& f : features) {
        ly.push_back(f.ly);
        rx.push_back(f.rx);
        ry.push_back(f.ry);
    }
    // The refinement changes H only if that lowers the mean row difference. Otherwise the identity
    // stays and the result is the median difference of the unwarped rows.
    cv::Matx33d H = cv::Matx33d::eye();
    refine_right_homography(ly, rx, ry, width, height, &H);
    std::vector<double> rows;
    for (size_t i = 0; i < ly.size(); ++i) {
        const double w = H(2, 0) * rx[i] + H(2, 1) * ry[i] + H(2, 2);
        const double v = (H(1, 0) * rx[i] + H(1, 1) * ry[i] + H(1, 2)) / w;
        if (std::isfinite(v)) rows.push_back(std::fabs(v - ly[i]));
    }
    if (rows.empty()) return -1;
    double median = 0, p95 = 0;
    percentiles(rows, &median, &p95);
    return median;
}

reason right_only_limit(const std::vector<feature_pair>& features, int width, int height, double tolerance)
{
    const double floor = right_only_row_floor(features, width, height);
    // The -1 for "cannot tell" fails this comparison for any tolerance from 0 up, so no limit is
    // claimed without evidence.
    if (!(floor > tolerance)) return reason();
    return reason(reason_id::right_only_limit, {QString::asprintf("%.1f", floor)});
}
