#include "rectify/fundamental.h"

#include "pair_model/control_points.h"
#include "rectify/both_homographies.h"
#include "rectify/fundamental_ransac.h"
#include "rectify/right_homography.h"
#include "support/trace.h"

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <vector>

namespace {

void trace_pair(const char* title, const cv::Matx33d& A, const cv::Matx33d& B)
{
    trace(title);
    trace(QString::asprintf("| m1 m2 m3 |   | %7.3f %7.3f %7.3f |   | %7.3f %7.3f %7.3f |", A(0, 0), A(0, 1), A(0, 2),
                            B(0, 0), B(0, 1), B(0, 2)));
    trace(QString::asprintf("| m4 m5 m6 | = | %7.3f %7.3f %7.3f | * | %7.3f %7.3f %7.3f |", A(1, 0), A(1, 1), A(1, 2),
                            B(1, 0), B(1, 1), B(1, 2)));
    trace(QString::asprintf("| m7 m8 m9 |   | %7.3f %7.3f %7.3f |   | %7.3f %7.3f %7.3f |", A(2, 0), A(2, 1), A(2, 2),
                            B(2, 0), B(2, 1), B(2, 2)));
}

int opencv_method(int method)
{
    switch (method) {
        case setting::seven_point:
            return cv::FM_7POINT;
        case setting::eight_point:
            return cv::FM_8POINT;
        case setting::ransac:
            return cv::FM_RANSAC;
        case setting::lmeds:
            return cv::FM_LMEDS;
        default:
            return -1;
    }
}

}  // namespace

bool compute_rectification(control_points* points, int width, int height, const rectify_settings& settings,
                           rectify_result* result, const camera_turns* warm_start)
{
    *result = rectify_result();
    const int total = points->count();
    if (total < 8) return rectify_failed(result, rectify_failure::too_few_points);
    std::vector<cv::Point2f> left, right;
    std::vector<int> source;
    const lens_model& lens = points->lens();
    for (int i = 0; i < total; ++i) {
        const control_point* t = points->point(i);
        if (!t->used) continue;
        double lx = t->left_x, ly = t->left_y, rx = t->right_xf(), ry = t->right_yf();
        // Where the rectification corrects the lens, the geometry is that of the corrected
        // positions.
        if ((lens.bends(0) && !lens.undistort(0, lx, ly, &lx, &ly)) ||
            (lens.bends(1) && !lens.undistort(1, rx, ry, &rx, &ry)))
            continue;
        left.emplace_back(float(lx), float(ly));
        right.emplace_back(float(rx), float(ry));
        source.push_back(i);
    }
    const int n = int(left.size());
    // With both images turned, the features count as matches too (after the control points;
    // the seven-point method takes exactly seven).
    if (settings.warp_left && settings.method != setting::seven_point)
        for (const feature_pair& f : settings.features) {
            double lx = f.lx, ly = f.ly, rx = f.rx, ry = f.ry;
            if ((lens.bends(0) && !lens.undistort(0, lx, ly, &lx, &ly)) ||
                (lens.bends(1) && !lens.undistort(1, rx, ry, &rx, &ry)))
                continue;
            left.emplace_back(float(lx), float(ly));
            right.emplace_back(float(rx), float(ry));
        }
    trace(QString::asprintf("Calculating the fundamental Matrix from %d[/%d] Points....", n, total));
    trace("---> Method: " + settings_store::fundamental_method_name(settings.method));
    trace(QString::asprintf("---> Max Distance: %.2f", settings.max_distance));
    trace(QString::asprintf("---> Confidence Level: %.2f", settings.confidence));
    trace(QString::asprintf("---> Accuracy Threshold: %.2f", settings.accuracy_threshold));
    const int method = opencv_method(settings.method);
    if (method < 0) return rectify_failed(result, rectify_failure::unknown_method);
    if (settings.method == setting::seven_point && n != 7) return rectify_failed(result, rectify_failure::needs_seven);
    if (settings.method != setting::seven_point && n < 8) return rectify_failed(result, rectify_failure::needs_eight);

    cv::Mat mask, F;
    try {
        // RANSAC is the default and runs once a pass of the rejection loop: our own gives
        // OpenCV's matrix and inliers exactly, in a fraction of its time.
        std::vector<uchar> inliers;
        if (method == cv::FM_RANSAC && left.size() >= 15) {
            if (ransac_fundamental(left, right, settings.max_distance, settings.confidence, &F, &inliers))
                mask = cv::Mat(inliers, true);
        } else {
            F = cv::findFundamentalMat(left, right, mask, method, settings.max_distance, settings.confidence);
        }
    } catch (const cv::Exception& e) {
        return rectify_failed(result, rectify_failure::fundamental,
                              reason(reason_id::library_words, {QString::fromStdString(e.what()).trimmed()}));
    }
    // The seven-point method may return up to three solutions stacked; the first is used.
    if (F.rows < 3 || F.cols != 3)
        return rectify_failed(result, rectify_failure::fundamental, reason_id::no_fundamental);
    F = F.rowRange(0, 3).clone();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) result->F(r, c) = F.at<double>(r, c);
    // A camera that moved towards the scene places an epipole inside its image: no homography
    // can bring that image's epipolar lines level without tearing the image apart. An
    // estimate from points that are largely matched wrongly lands there just as often; the
    // rejection loop could then settle on a handful of wrong points that happen to agree,
    // so this is a failure too, not a rectification.
    {
        cv::Mat w, u, vt;
        cv::SVD::compute(F, w, u, vt);
        const cv::Mat e_left = vt.row(2).t(), e_right = u.col(2);
        auto inside = [&](const cv::Mat& e) {
            const double z = e.at<double>(2);
            if (std::fabs(z) < 1e-12) return false;  // at infinity
            const double x = e.at<double>(0) / z, y = e.at<double>(1) / z;
            return x >= 0 && x <= width && y >= 0 && y <= height;
        };
        const bool left_inside = inside(e_left), right_inside = inside(e_right);
        if (left_inside || right_inside)
            return rectify_failed(result, rectify_failure::homographies,
                                  left_inside && right_inside ? reason_id::epipoles_inside
                                  : left_inside               ? reason_id::left_epipole_inside
                                                              : reason_id::right_epipole_inside);
    }

    if (settings.warp_left) {
        if (!mask.empty())
            for (int j = 0; j < n && j < int(mask.total()); ++j)
                points->point(source[size_t(j)])->outlier = mask.at<uchar>(j) == 0;
        std::vector<cv::Point2d> l, r;
        for (size_t j = 0; j < left.size(); ++j) {
            if (!mask.empty() && j < mask.total() && mask.at<uchar>(int(j)) == 0) continue;
            l.emplace_back(left[j].x, left[j].y);
            r.emplace_back(right[j].x, right[j].y);
        }
        if (!rectify_both_images(l, r, result->F, width, height, &result->H1, &result->H2, warm_start, &result->turns))
            return rectify_failed(result, rectify_failure::homographies, reason_id::no_camera_turn);
        trace_pair("H1/H2: Homography Matrices of Both Images:", result->H1, result->H2);
        points->store_rectification(result->H1, result->H2);
        for (int i = 0; i < points->log_lines(); ++i) trace(points->log_line(i));
        return true;
    }

    cv::Mat H1m, H2m;
    bool rectified = false;
    try {
        rectified = cv::stereoRectifyUncalibrated(left, right, F, cv::Size(width, height), H1m, H2m,
                                                  settings.accuracy_threshold);
    } catch (const cv::Exception& e) {
        return rectify_failed(result, rectify_failure::homographies,
                              reason(reason_id::library_words, {QString::fromStdString(e.what()).trimmed()}));
    }
    if (!rectified || H1m.rows != 3 || H2m.rows != 3)
        return rectify_failed(result, rectify_failure::homographies, reason_id::no_uncalibrated);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            result->H1(r, c) = H1m.at<double>(r, c);
            result->H2(r, c) = H2m.at<double>(r, c);
        }
    trace("F - Fundamental Matrix:");
    for (int r = 0; r < 3; ++r)
        trace(QString::asprintf("| %11.5f %11.5f %11.5f |", result->F(r, 0), result->F(r, 1), result->F(r, 2)));
    trace("Parameters for projective transformation:");
    trace(" u = [ m1 * x + m2 * y + m3 ] / [ m7 * x + m8 * y + m9]");
    trace_pair("H1/H2: Homography Matrices Uncalibrated:", result->H1, result->H2);

    if (!mask.empty())
        for (int j = 0; j < n && j < int(mask.total()); ++j)
            points->point(source[size_t(j)])->outlier = mask.at<uchar>(j) == 0;

    if (!normalise_homographies(&result->H1, &result->H2)) return rectify_failed(result, rectify_failure::singular);
    // With the left image kept as it is, the right homography alone must bring the rows
    // together; the one derived from the uncalibrated pair does that only where the left
    // camera was already level, so it is refined on the used points (unless the settings ask
    // for the derived homography as it is).
    if (settings.refine_right) {
        std::vector<double> ly, rx, ry;
        for (int j = 0; j < n; ++j) {
            if (points->point(source[size_t(j)])->outlier) continue;
            ly.push_back(left[size_t(j)].y);
            rx.push_back(right[size_t(j)].x);
            ry.push_back(right[size_t(j)].y);
        }
        refine_right_homography(ly, rx, ry, width, height, &result->H2);
        for (double& v : result->H2.val) v = double(float(v));
    }
    trace_pair("H1/H2: Homography Matrices Normalized:", result->H1, result->H2);
    // Only the right image is warped: a homography that folds part of it through infinity
    // (the epipole lies inside the image, as when the camera moved forwards) is no
    // rectification, whatever OpenCV made of it.
    if (!homography_keeps_image(result->H2, width, height))
        return rectify_failed(result, rectify_failure::homographies, reason_id::no_right_only_homography);

    points->store_rectification(result->H1, result->H2);
    for (int i = 0; i < points->log_lines(); ++i) trace(points->log_line(i));
    return true;
}
