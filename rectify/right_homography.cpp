#include "rectify/right_homography.h"

#include "rectify/least_squares.h"

#include <cmath>

bool homography_keeps_image(const cv::Matx33d& H, int width, int height)
{
    const double corners[4][2] = {{0, 0}, {double(width), 0}, {0, double(height)}, {double(width), double(height)}};
    int positive = 0, negative = 0;
    for (const auto& c : corners) {
        const double w = H(2, 0) * c[0] + H(2, 1) * c[1] + H(2, 2);
        if (!std::isfinite(w)) return false;
        // The line at infinity must stay clear of the image by a margin: near it the image
        // would be stretched beyond use.
        const double scale = std::fabs(H(2, 0)) * width + std::fabs(H(2, 1)) * height + std::fabs(H(2, 2));
        if (std::fabs(w) <= 1e-3 * scale) return false;
        (w > 0 ? positive : negative)++;
    }
    return positive == 4 || negative == 4;
}

bool normalise_homographies(cv::Matx33d* H1, cv::Matx33d* H2)
{
    const cv::Matx33d& A = *H1;
    // The determinant by the rule of Sarrus and the inverse as the adjugate divided by it, both
    // written out: the homographies of every estimate have been rounded from these very sums,
    // and another order of the same operations can change their last bit.
    double d = 0.0;
    d += A(0, 0) * A(1, 1) * A(2, 2);
    d += A(0, 1) * A(1, 2) * A(2, 0);
    d += A(0, 2) * A(1, 0) * A(2, 1);
    d -= A(0, 1) * A(1, 0) * A(2, 2);
    d -= A(0, 0) * A(1, 2) * A(2, 1);
    d -= A(0, 2) * A(1, 1) * A(2, 0);
    if (d == 0.0) return false;
    const cv::Matx33d inverse((A(1, 1) * A(2, 2) - A(1, 2) * A(2, 1)) / d, (A(0, 2) * A(2, 1) - A(0, 1) * A(2, 2)) / d,
                              (A(0, 1) * A(1, 2) - A(0, 2) * A(1, 1)) / d, (A(1, 2) * A(2, 0) - A(1, 0) * A(2, 2)) / d,
                              (A(0, 0) * A(2, 2) - A(0, 2) * A(2, 0)) / d, (A(0, 2) * A(1, 0) - A(0, 0) * A(1, 2)) / d,
                              (A(1, 0) * A(2, 1) - A(1, 1) * A(2, 0)) / d, (A(0, 1) * A(2, 0) - A(0, 0) * A(2, 1)) / d,
                              (A(0, 0) * A(1, 1) - A(0, 1) * A(1, 0)) / d);
    // Matx's product sums each element from 0 in ascending k.
    const cv::Matx33d product = inverse * *H2;
    *H1 = cv::Matx33d::eye();
    for (int i = 0; i < 9; ++i) H2->val[i] = double(float(product.val[i]));
    return true;
}

namespace {

struct row_fit {
    double largest = 0, mean = 0;
};

row_fit row_residuals(const cv::Matx33d& H, const std::vector<double>& ly, const std::vector<double>& rx,
                      const std::vector<double>& ry)
{
    row_fit f;
    for (size_t i = 0; i < ly.size(); ++i) {
        const double w = H(2, 0) * rx[i] + H(2, 1) * ry[i] + H(2, 2);
        const double v = (H(1, 0) * rx[i] + H(1, 1) * ry[i] + H(1, 2)) / w;
        const double e = std::fabs(v - ly[i]);
        f.largest = std::max(f.largest, e);
        f.mean += e;
    }
    if (!ly.empty()) f.mean /= double(ly.size());
    return f;
}

}  // namespace

void refine_right_homography(const std::vector<double>& ly, const std::vector<double>& rx,
                             const std::vector<double>& ry, int width, int height, cv::Matx33d* H)
{
    const size_t n = ly.size();
    if (n < 6) return;
    // Work in coordinates scaled to about 1 for a well-conditioned system: p = s * x.
    const double s = 1.0 / std::max(1, std::max(width, height));
    const cv::Matx33d S(s, 0, 0, 0, s, 0, 0, 0, 1), Sinv(1 / s, 0, 0, 0, 1 / s, 0, 0, 0, 1);
    const cv::Matx33d given = *H;
    const bool usable = std::fabs(given(2, 2)) > 1e-12 && homography_keeps_image(given, width, height);
    cv::Matx33d G = S * given * Sinv;
    if (usable) G *= 1.0 / G(2, 2);

    // Rows of the mapped right points: v = (q0 x + q1 y + q2) / (q3 x + q4 y + 1).
    least_squares_problem<5> rows;
    rows.residuals = [&](const double* q, std::vector<double>* e) {
        e->resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double x = rx[i] * s, y = ry[i] * s;
            const double w = q[3] * x + q[4] * y + 1.0;
            (*e)[i] = (q[0] * x + q[1] * y + q[2]) / w - ly[i] * s;
        }
    };
    rows.jacobian = [&](const double* q, std::vector<double>* e, std::vector<least_squares_problem<5>::row>* J) {
        e->resize(n);
        J->resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double x = rx[i] * s, y = ry[i] * s;
            const double w = q[3] * x + q[4] * y + 1.0;
            const double v = (q[0] * x + q[1] * y + q[2]) / w;
            (*e)[i] = v - ly[i] * s;
            (*J)[i] = least_squares_problem<5>::row(x / w, y / w, 1 / w, -v * x / w, -v * y / w);
        }
    };
    auto cost = [&](const double* q) {
        std::vector<double> e;
        rows.residuals(q, &e);
        double c = 0;
        for (double v : e) c += v * v;
        return c;
    };
    auto levenberg_marquardt = [&](double* p) { return fit_least_squares(rows, p).cost; };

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
    auto complete = [&](const double* q) {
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
        return Sinv * R * S;
    };
    cv::Matx33d candidate = complete(best);
    // Where the perspective fit would fold the image (the points leave the perspective
    // undetermined, or the scene is far from a plane), the affine fit stands in; it never does.
    if (!homography_keeps_image(candidate, width, height)) candidate = complete(affine);
    if (!homography_keeps_image(candidate, width, height)) return;
    if (usable) {
        const row_fit before = row_residuals(given, ly, rx, ry), after = row_residuals(candidate, ly, rx, ry);
        if (!(after.mean < before.mean)) return;
    }
    *H = candidate;
}
