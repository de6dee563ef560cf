#include "rectify/rectification.h"

#include "core/sample_matrix.h"
#include "support/control_points.h"
#include "support/settings_store.h"
#include "support/trace.h"

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

rectify_settings read_rectify_settings(const settings_store& store)
{
    rectify_settings s;
    s.method = store.item(setting::fundamental_method).getInteger();
    s.max_distance = store.item(setting::fundamental_max_distance).getDouble();
    s.confidence = store.item(setting::fundamental_confidence).getDouble();
    s.accuracy_threshold = store.item(setting::accuracy_threshold).getDouble();
    s.refine_right = store.item(setting::right_homography).getInteger() == 0;
    return s;
}

namespace {

void trace_pair(const char* title, const double A[3][3], const double B[3][3])
{
    trace(title);
    trace(QString::asprintf("| m1 m2 m3 |   | %7.3f %7.3f %7.3f |   | %7.3f %7.3f %7.3f |", A[0][0], A[0][1], A[0][2],
                            B[0][0], B[0][1], B[0][2]));
    trace(QString::asprintf("| m4 m5 m6 | = | %7.3f %7.3f %7.3f | * | %7.3f %7.3f %7.3f |", A[1][0], A[1][1], A[1][2],
                            B[1][0], B[1][1], B[1][2]));
    trace(QString::asprintf("| m7 m8 m9 |   | %7.3f %7.3f %7.3f |   | %7.3f %7.3f %7.3f |", A[2][0], A[2][1], A[2][2],
                            B[2][0], B[2][1], B[2][2]));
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

bool fail(rectify_result* result, rectify_failure why, const std::string& detail = std::string())
{
    result->failure = why;
    result->detail = detail;
    return false;
}

}  // namespace

bool homography_keeps_image(const double H[3][3], int width, int height)
{
    const double corners[4][2] = {{0, 0}, {double(width), 0}, {0, double(height)}, {double(width), double(height)}};
    int positive = 0, negative = 0;
    for (const auto& c : corners) {
        const double w = H[2][0] * c[0] + H[2][1] * c[1] + H[2][2];
        if (!std::isfinite(w)) return false;
        // The line at infinity must stay clear of the image by a margin: near it the image
        // would be stretched beyond use.
        const double scale = std::fabs(H[2][0]) * width + std::fabs(H[2][1]) * height + std::fabs(H[2][2]);
        if (std::fabs(w) <= 1e-3 * scale) return false;
        (w > 0 ? positive : negative)++;
    }
    return positive == 4 || negative == 4;
}

bool normalise_homographies(double H1[3][3], double H2[3][3])
{
    sample_matrix<double> A, B, C, D;
    A.Alloc(3, 3);
    D.Alloc(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            A.Set(r, c, H1[r][c]);
            D.Set(r, c, H2[r][c]);
        }
    if (!A.Inverse(&B)) return false;
    C.Multiply(&B, &D);
    A.Fill(0.0);
    for (int i = 0; i < 3; ++i) A.Set(i, i, 1.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            H1[r][c] = double(float(A.Get(r, c)));
            H2[r][c] = double(float(C.Get(r, c)));
        }
    return true;
}

namespace {

struct row_fit {
    double largest = 0, mean = 0;
};

row_fit row_residuals(const double H[3][3], const std::vector<double>& ly, const std::vector<double>& rx,
                      const std::vector<double>& ry)
{
    row_fit f;
    for (size_t i = 0; i < ly.size(); ++i) {
        const double w = H[2][0] * rx[i] + H[2][1] * ry[i] + H[2][2];
        const double v = (H[1][0] * rx[i] + H[1][1] * ry[i] + H[1][2]) / w;
        const double e = std::fabs(v - ly[i]);
        f.largest = std::max(f.largest, e);
        f.mean += e;
    }
    if (!ly.empty()) f.mean /= double(ly.size());
    return f;
}

}  // namespace

void refine_right_homography(const std::vector<double>& ly, const std::vector<double>& rx,
                             const std::vector<double>& ry, int width, int height, double H[3][3])
{
    const size_t n = ly.size();
    if (n < 6) return;
    // Work in coordinates scaled to about 1 for a well-conditioned system: p = s * x.
    const double s = 1.0 / std::max(1, std::max(width, height));
    const cv::Matx33d S(s, 0, 0, 0, s, 0, 0, 0, 1), Sinv(1 / s, 0, 0, 0, 1 / s, 0, 0, 0, 1);
    const bool usable = std::fabs(H[2][2]) > 1e-12 && homography_keeps_image(H, width, height);
    cv::Matx33d G = S * cv::Matx33d(&H[0][0]) * Sinv;
    if (usable) G *= 1.0 / G(2, 2);

    // Rows of the mapped right points: v = (q0 x + q1 y + q2) / (q3 x + q4 y + 1).
    auto cost = [&](const double* q) {
        double c = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = rx[i] * s, y = ry[i] * s;
            const double w = q[3] * x + q[4] * y + 1.0;
            const double e = (q[0] * x + q[1] * y + q[2]) / w - ly[i] * s;
            c += e * e;
        }
        return c;
    };
    auto levenberg_marquardt = [&](double* p) {
        double lambda = 1e-3, current = cost(p);
        for (int iteration = 0; iteration < 100; ++iteration) {
            cv::Matx<double, 5, 5> JtJ = cv::Matx<double, 5, 5>::zeros();
            cv::Matx<double, 5, 1> Jte = cv::Matx<double, 5, 1>::zeros();
            for (size_t i = 0; i < n; ++i) {
                const double x = rx[i] * s, y = ry[i] * s;
                const double w = p[3] * x + p[4] * y + 1.0;
                const double v = (p[0] * x + p[1] * y + p[2]) / w;
                const double e = v - ly[i] * s;
                const double J[5] = {x / w, y / w, 1 / w, -v * x / w, -v * y / w};
                for (int a = 0; a < 5; ++a) {
                    Jte(a) += J[a] * e;
                    for (int b = 0; b < 5; ++b) JtJ(a, b) += J[a] * J[b];
                }
            }
            bool moved = false;
            for (int attempt = 0; attempt < 12 && !moved; ++attempt) {
                cv::Matx<double, 5, 5> A = JtJ;
                for (int a = 0; a < 5; ++a) A(a, a) += lambda * (JtJ(a, a) + 1e-12);
                cv::Matx<double, 5, 1> step;
                if (!cv::solve(A, -Jte, step, cv::DECOMP_SVD)) return current;
                double q[5];
                for (int a = 0; a < 5; ++a) q[a] = p[a] + step(a);
                const double c = cost(q);
                if (c < current) {
                    const bool worth = current - c > 1e-14 * current;
                    std::copy(q, q + 5, p);
                    current = c;
                    lambda = std::max(lambda * 0.3, 1e-12);
                    if (!worth) return current;
                    moved = true;
                } else {
                    lambda *= 10;
                }
            }
            if (!moved) break;
        }
        return current;
    };

    // Two starts: the given homography (when it is usable at all) and the affine fit of the
    // rows, which suits pairs that are nearly rectified already.
    double best[5] = {0, 1, 0, 0, 0};
    {
        cv::Mat A(int(n), 3, CV_64F), b(int(n), 1, CV_64F), sol;
        for (int i = 0; i < int(n); ++i) {
            A.at<double>(i, 0) = rx[size_t(i)] * s;
            A.at<double>(i, 1) = ry[size_t(i)] * s;
            A.at<double>(i, 2) = 1.0;
            b.at<double>(i) = ly[size_t(i)] * s;
        }
        if (cv::solve(A, b, sol, cv::DECOMP_SVD))
            for (int a = 0; a < 3; ++a) best[a] = sol.at<double>(a);
    }
    double affine[5];
    std::copy(best, best + 5, affine);
    const double affine_cost = cost(affine);
    double best_cost = levenberg_marquardt(best);
    if (usable) {
        double p[5] = {G(1, 0), G(1, 1), G(1, 2), G(2, 0), G(2, 1)};
        const double c = levenberg_marquardt(p);
        if (c < best_cost) {
            std::copy(p, p + 5, best);
            best_cost = c;
        }
    }
    // The two perspective terms must earn their place (Akaike's criterion): points from part
    // of the image fit them to their noise, and the rows then drift apart away from the
    // points. A right image that is only turned, shifted or scaled needs none.
    if (!(double(n) * std::log(best_cost / affine_cost) + 4.0 < 0.0)) {
        std::copy(affine, affine + 5, best);
        best_cost = affine_cost;
    }

    // The first row completes the linear part to a rotation with scale, so that the image is
    // neither sheared nor stretched in one direction: for a right image that is turned or
    // shifted against the left one this undoes exactly that. Its offset keeps the image's
    // columns where they were on average.
    auto complete = [&](const double* q, double out[3][3]) {
        cv::Matx33d R = cv::Matx33d::eye();
        R(1, 0) = q[0];
        R(1, 1) = q[1];
        R(1, 2) = q[2];
        R(2, 0) = q[3];
        R(2, 1) = q[4];
        R(0, 0) = q[1];
        R(0, 1) = -q[0];
        double offset = 0;
        int samples = 0;
        for (int gy = 0; gy <= 4; ++gy)
            for (int gx = 0; gx <= 4; ++gx, ++samples) {
                const double x = gx * 0.25 * width * s, y = gy * 0.25 * height * s;
                offset += x * (R(2, 0) * x + R(2, 1) * y + 1.0) - (R(0, 0) * x + R(0, 1) * y);
            }
        R(0, 2) = offset / samples;
        const cv::Matx33d full = Sinv * R * S;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out[r][c] = full(r, c);
    };
    double candidate[3][3];
    complete(best, candidate);
    // Where the perspective fit would fold the image (the points leave the perspective
    // undetermined, or the scene is far from a plane), the affine fit stands in; it never does.
    if (!homography_keeps_image(candidate, width, height)) complete(affine, candidate);
    if (!homography_keeps_image(candidate, width, height)) return;
    if (usable) {
        const row_fit before = row_residuals(H, ly, rx, ry), after = row_residuals(candidate, ly, rx, ry);
        if (!(after.mean < before.mean)) return;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) H[r][c] = candidate[r][c];
}

bool compute_rectification(control_points* tags, int width, int height, const rectify_settings& settings,
                           rectify_result* result)
{
    *result = rectify_result();
    const int total = tags->getTags();
    if (total < 8) return fail(result, rectify_failure::too_few_tags);
    std::vector<cv::Point2f> left, right;
    std::vector<int> source;
    for (int i = 0; i < total; ++i) {
        const control_point* t = tags->getNthTag(i);
        if (!t->used) continue;
        left.emplace_back(float(t->leftX), float(t->leftY));
        right.emplace_back(float(t->rightXf()), float(t->rightYf()));
        source.push_back(i);
    }
    const int n = int(left.size());
    trace(QString::asprintf("Calculating the fundamental Matrix from %d[/%d] Points....", n, total));
    trace("---> Method: " + settings_store::fundamentalMethodName(settings.method));
    trace(QString::asprintf("---> Max Distance: %.2f", settings.max_distance));
    trace(QString::asprintf("---> Confidence Level: %.2f", settings.confidence));
    trace(QString::asprintf("---> Accuracy Threshold: %.2f", settings.accuracy_threshold));
    const int method = opencv_method(settings.method);
    if (method < 0) return fail(result, rectify_failure::unknown_method);
    if (settings.method == setting::seven_point && n != 7) return fail(result, rectify_failure::needs_seven);
    if (settings.method != setting::seven_point && n < 8) return fail(result, rectify_failure::needs_eight);

    cv::Mat mask, F;
    try {
        F = cv::findFundamentalMat(left, right, mask, method, settings.max_distance, settings.confidence);
    } catch (const cv::Exception& e) {
        return fail(result, rectify_failure::fundamental, e.what());
    }
    // The seven-point method may return up to three solutions stacked; the first is used.
    if (F.rows < 3 || F.cols != 3) return fail(result, rectify_failure::fundamental, "no fundamental matrix was found");
    F = F.rowRange(0, 3).clone();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) result->F[r][c] = F.at<double>(r, c);
    // A camera that moved towards the scene puts an epipole inside its image: no homography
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
            return fail(result, rectify_failure::homographies,
                        std::string("the epipole of the ") +
                            (left_inside && right_inside ? "left and the right image lie inside them"
                             : left_inside               ? "left image lies inside it"
                                                         : "right image lies inside it") +
                            ": the views differ too much, or the camera moved towards the scene, or many points "
                            "are matched wrongly. Photos taken side by side, facing the same way, rectify best.");
    }

    cv::Mat H1m, H2m;
    bool rectified = false;
    try {
        rectified = cv::stereoRectifyUncalibrated(left, right, F, cv::Size(width, height), H1m, H2m,
                                                  settings.accuracy_threshold);
    } catch (const cv::Exception& e) {
        return fail(result, rectify_failure::homographies, e.what());
    }
    if (!rectified || H1m.rows != 3 || H2m.rows != 3)
        return fail(result, rectify_failure::homographies, "the points do not admit an uncalibrated rectification");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            result->H1[r][c] = H1m.at<double>(r, c);
            result->H2[r][c] = H2m.at<double>(r, c);
        }
    trace("F - Fundamental Matrix:");
    for (int r = 0; r < 3; ++r)
        trace(QString::asprintf("| %11.5f %11.5f %11.5f |", result->F[r][0], result->F[r][1], result->F[r][2]));
    trace("Parameters for projective transformation:");
    trace(" u = [ m1 * x + m2 * y + m3 ] / [ m7 * x + m8 * y + m9]");
    trace_pair("H1/H2: Homography Matrices Uncalibrated:", result->H1, result->H2);

    if (!mask.empty())
        for (int j = 0; j < n && j < int(mask.total()); ++j)
            tags->getNthTag(source[size_t(j)])->outlier = mask.at<uchar>(j) == 0;

    if (!normalise_homographies(result->H1, result->H2)) return fail(result, rectify_failure::singular);
    // With the left image kept as it is, the right homography alone must bring the rows
    // together; the one derived from the uncalibrated pair does that only where the left
    // camera was already level, so it is refined on the used points (unless the settings ask
    // for the derived homography as it is).
    if (settings.refine_right) {
        std::vector<double> ly, rx, ry;
        for (int j = 0; j < n; ++j) {
            if (tags->getNthTag(source[size_t(j)])->outlier) continue;
            ly.push_back(left[size_t(j)].y);
            rx.push_back(right[size_t(j)].x);
            ry.push_back(right[size_t(j)].y);
        }
        refine_right_homography(ly, rx, ry, width, height, result->H2);
        for (auto& row : result->H2)
            for (double& v : row) v = double(float(v));
    }
    trace_pair("H1/H2: Homography Matrices Normalized:", result->H1, result->H2);
    // Only the right image is warped: a homography that folds part of it through infinity
    // (the epipole lies inside the image, as when the camera moved forwards) is no
    // rectification, whatever OpenCV made of it.
    if (!homography_keeps_image(result->H2, width, height))
        return fail(result, rectify_failure::homographies,
                    "no homography of the right image alone can rectify this pair");

    tags->storeRectification(result->H1, result->H2);
    for (int i = 0; i < tags->LogLines(); ++i) trace(tags->GetLog(i));
    return true;
}

namespace {

// Mean distance of the used tags' two points from their epipolar lines under F, the largest
// and its tag (-1 when none is used).
void epipolar_residuals(const control_points& tags, const double F[3][3], double* average, double* largest, int* worst)
{
    *average = *largest = 0;
    *worst = -1;
    int n = 0;
    for (int i = 0; i < tags.getTags(); ++i) {
        const control_point* t = tags.getNthTag(i);
        if (!t->used) continue;
        const double lx = t->leftX, ly = t->leftY, rx = t->rightXf(), ry = t->rightYf();
        const double a = F[0][0] * lx + F[0][1] * ly + F[0][2], b = F[1][0] * lx + F[1][1] * ly + F[1][2],
                     c = F[2][0] * lx + F[2][1] * ly + F[2][2];
        const double a2 = F[0][0] * rx + F[1][0] * ry + F[2][0], b2 = F[0][1] * rx + F[1][1] * ry + F[2][1];
        const double e = std::fabs(a * rx + b * ry + c);
        const double n1 = std::hypot(a, b), n2 = std::hypot(a2, b2);
        const double d = n1 > 0 && n2 > 0 ? 0.5 * (e / n1 + e / n2) : 0.0;
        *average += d;
        ++n;
        if (*worst < 0 || d > *largest) {
            *largest = d;
            *worst = i;
        }
    }
    if (n > 0) *average /= n;
}

}  // namespace

bool rectify_tags(control_points* tags, int width, int height, const rectify_settings& settings, bool iterate,
                  rectify_result* result, std::vector<rejection_step>* steps)
{
    const int total = tags->getTags();
    if (!iterate) {
        if (tags->getUsedTags() < 7) {
            trace("ERROR! Need more rectification tags.");
            return fail(result, rectify_failure::too_few_used);
        }
        return compute_rectification(tags, width, height, settings, result);
    }
    const double threshold = settings.accuracy_threshold;
    rectify_result last_rejected;  // why the last pass could not rectify, if it could not
    bool rejected = false;
    for (int iteration = 0;; ++iteration) {
        const int used = tags->getUsedTags();
        if (used < 7) {
            tags->setAllUsed(false);
            trace("ERROR! Need more rectification tags.");
            // Running out of points while every pass put an epipole inside an image says more
            // than "too few points".
            // No figures of an estimate that was dropped stay behind for the table.
            tags->clearRectification();
            if (rejected) {
                *result = last_rejected;
                return false;
            }
            return fail(result, rectify_failure::too_few_used);
        }
        rejection_step step;
        step.iteration = iteration;
        step.used = used;
        step.total = total;
        if (compute_rectification(tags, width, height, settings, result)) {
            rejected = false;
            step.average = tags->getAverageRectifyDisparity();
            step.largest = tags->getMaxRectifyDisparity(step.worst);
        } else {
            // An estimate that still holds false matches may put an epipole inside an image;
            // only the final estimate is judged by that. Until then the point farthest from
            // its epipolar line is dropped.
            if (result->failure != rectify_failure::homographies) {
                tags->clearRectification();
                // Too few points left for the method after passes that each put an epipole
                // inside an image: that is what the user needs to hear.
                const bool ran_out =
                    result->failure == rectify_failure::needs_eight || result->failure == rectify_failure::needs_seven;
                if (rejected && ran_out) *result = last_rejected;
                return false;
            }
            rejected = true;
            last_rejected = *result;
            tags->clearRectification();
            epipolar_residuals(*tags, result->F, &step.average, &step.largest, &step.worst);
        }
        if (step.worst < 0) return fail(result, rectify_failure::no_residual);
        trace(QString::asprintf(
            ">>> Iteration %2d: Used Tags %2d/%2d: Avr Residual=%11.5f Max Residual %11.5f at %d(Thres=%f).", iteration,
            used, total, step.average, step.largest, step.worst, threshold));
        step.dropped = rejected || step.largest > threshold;
        if (steps) steps->push_back(step);
        if (!step.dropped) break;
        control_point* worst = tags->getNthTag(step.worst);
        worst->matchStatus = control_point::Outlier;
        worst->used = false;
    }
    return true;
}
