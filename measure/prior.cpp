#include "measure/prior.h"

#include "support/trace.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <thread>

namespace {

// Long side above which a coarser pyramid level is taken for the features.
constexpr int largest_feature_side = 1300;
// Matches that must stay after the epipolar check for the prior to be trusted.
constexpr int fewest_matches = 12;
// Features kept per image: plenty for a local mapping every few per cent of the image.
constexpr int feature_count = 2500;
// Nearest matches a local mapping is fitted to, and the fewest it needs.
constexpr int local_neighbours = 12;
constexpr int local_minimum = 6;

// The gray plane in 8 bits: each value rounded to its 16-bit sample first, then scaled.
cv::Mat gray_8bit(const real_plane& plane)
{
    cv::Mat out(plane.rows, plane.cols, CV_8U);
    std::vector<double> row(size_t(std::max(plane.cols, 0)));
    for (int r = 0; r < plane.rows; ++r) {
        plane.copy_row(r, 0, plane.cols, row.data());
        unsigned char* o = out.ptr<unsigned char>(r);
        for (int c = 0; c < plane.cols; ++c) {
            const unsigned v = unsigned(std::floor(row[size_t(c)] + 0.5));
            o[c] = (unsigned char)((v + 128) / 257);
        }
    }
    return out;
}

bool fail(reason* why, const reason& what)
{
    if (why) *why = what;
    return false;
}

reason library_said(const std::exception& e)
{
    return reason(reason_id::library_words, {QString::fromLocal8Bit(e.what()).trimmed()});
}

}  // namespace

int search_prior_level(int width, int height)
{
    int level = 0;
    for (int lw = width, lh = height; level < 3 && std::max(lw, lh) > largest_feature_side;) {
        ++level;
        if (!pyramid_level_size(level, width, height, &lw, &lh)) break;
    }
    return level;
}

bool build_search_prior(const pyramid_arrays& pyramids, int width, int height, search_prior* prior, reason* why)
{
    *prior = search_prior();
    prior->width = width;
    prior->height = height;
    if (width < 1 || height < 1) return fail(why, reason_id::prior_images_empty);
    const int level = search_prior_level(width, height);
    const real_plane gl = pyramid_plane(pyramids, 3, level, 0);
    const real_plane gr = pyramid_plane(pyramids, 3, level, 1);
    if (gl.empty() || gr.empty() || gl.cols < 16 || gl.rows < 16) return fail(why, reason_id::prior_images_small);
    prior->level = level;
    prior->scale = double(1 << level);

    std::vector<cv::KeyPoint> kl, kr;
    cv::Mat dl, dr;
    std::vector<std::vector<cv::DMatch>> knn, own;
    try {
        const cv::Mat il = gray_8bit(gl), ir = gray_8bit(gr);
        // SIFT keeps finding partners where the views are turned, scaled or foreshortened
        // against each other, which is where the prior matters most. The two images are
        // searched side by side.
        reason right_failure;
        std::thread right([&] {
            try {
                cv::SIFT::create(feature_count)->detectAndCompute(ir, cv::noArray(), kr, dr);
            } catch (const cv::Exception& e) {
                right_failure = library_said(e);
            } catch (const std::bad_alloc&) {
                right_failure = reason_id::prior_feature_memory;
            }
        });
        try {
            cv::SIFT::create(feature_count)->detectAndCompute(il, cv::noArray(), kl, dl);
        } catch (...) {
            right.join();
            throw;
        }
        right.join();
        if (right_failure) return fail(why, right_failure);
        prior->features_left = int(kl.size());
        prior->features_right = int(kr.size());
        if (kl.size() < size_t(fewest_matches) || kr.size() < 2) return fail(why, reason_id::prior_few_features);
        cv::BFMatcher matcher(cv::NORM_L2);
        matcher.knnMatch(dl, dr, knn, 2);
        matcher.knnMatch(dl, dl, own, 2);
    } catch (const cv::Exception& e) {
        return fail(why, library_said(e));
    } catch (const std::bad_alloc&) {
        return fail(why, reason_id::prior_feature_memory);
    }

    std::vector<cv::Point2f> pl, pr;
    for (size_t i = 0; i < knn.size(); ++i) {
        const auto& m = knn[i];
        if (m.size() < 2 || !(m[0].distance < 0.8f * m[1].distance)) continue;
        // A feature that has a near twin in its own image (a chessboard's corners, windows of a
        // facade, tiles) may be matched to the twin's partner, and such matches all shift
        // alike, so that they agree on a wrong geometry: only features clearly unlike the rest
        // of their image are matched.
        if (i < own.size() && own[i].size() == 2 && !(m[0].distance < 0.8f * own[i][1].distance)) continue;
        pl.push_back(kl[size_t(m[0].queryIdx)].pt);
        pr.push_back(kr[size_t(m[0].trainIdx)].pt);
    }
    if (pl.size() < size_t(fewest_matches)) return fail(why, reason_id::prior_few_matched);

    cv::Mat mask;
    const double s = prior->scale;
    try {
        const cv::Mat F = cv::findFundamentalMat(pl, pr, mask, cv::FM_RANSAC, 1.5, 0.999);
        if (F.rows != 3 || F.cols != 3) return fail(why, reason_id::prior_no_geometry);
        // From level coordinates to full resolution: x_level = (x + 0.5) / s - 0.5.
        const double o = 0.5 / s - 0.5;
        const cv::Matx33d T(1 / s, 0, o, 0, 1 / s, o, 0, 0, 1);
        prior->F = T.t() * cv::Matx33d(F.ptr<double>(0)) * T;
    } catch (const cv::Exception& e) {
        return fail(why, library_said(e));
    }
    // Pyramid cells are block means: the centre of cell c lies at (c + 0.5) * s - 0.5.
    auto full = [s](float v) { return (double(v) + 0.5) * s - 0.5; };
    std::vector<cv::Point2f> il, ir;
    for (size_t i = 0; i < pl.size(); ++i)
        prior->candidates.push_back({full(pl[i].x), full(pl[i].y), full(pr[i].x), full(pr[i].y)});
    for (size_t i = 0; i < pl.size(); ++i) {
        if (!mask.empty() && !mask.at<uchar>(int(i))) continue;
        prior_match m{full(pl[i].x), full(pl[i].y), full(pr[i].x), full(pr[i].y)};
        prior->matches.push_back(m);
        il.emplace_back(float(m.lx), float(m.ly));
        ir.emplace_back(float(m.rx), float(m.ry));
    }
    if (prior->matches.size() < size_t(fewest_matches)) return fail(why, reason_id::prior_few_agree);

    try {
        cv::Mat H = cv::findHomography(il, ir, cv::LMEDS);
        if (H.empty()) H = cv::Mat::eye(3, 3, CV_64F);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) prior->global(r, c) = H.at<double>(r, c);
    } catch (const cv::Exception&) {
    }
    std::vector<double> d;
    for (const auto& m : prior->matches) {
        const cv::Matx33d& g = prior->global;
        const double w = g(2, 0) * m.lx + g(2, 1) * m.ly + g(2, 2);
        if (std::fabs(w) < 1e-12) continue;
        const double x = (g(0, 0) * m.lx + g(0, 1) * m.ly + g(0, 2)) / w;
        const double y = (g(1, 0) * m.lx + g(1, 1) * m.ly + g(1, 2)) / w;
        d.push_back(std::hypot(x - m.rx, y - m.ry));
    }
    if (!d.empty()) {
        std::nth_element(d.begin(), d.begin() + long(d.size() / 2), d.end());
        prior->global_spread = d[d.size() / 2];
    }
    prior->valid = true;
    trace(QString("*** Search prior: level %1, features %2 / %3, matches %4, global spread %5 px")
              .arg(level)
              .arg(prior->features_left)
              .arg(prior->features_right)
              .arg(prior->matches.size())
              .arg(prior->global_spread, 0, 'f', 2));
    return true;
}

namespace {

// Affine fit right = A * left + b over the given matches; rms of the residuals.
bool fit_affine(const std::vector<const prior_match*>& ms, double cx, double cy, double A[2][3], double* rms)
{
    const int n = int(ms.size());
    if (n < 3) return false;
    // Centred on the point predicted, so that b is the prediction itself.
    cv::Mat M(n, 3, CV_64F), bx(n, 1, CV_64F), by(n, 1, CV_64F), sx, sy;
    for (int i = 0; i < n; ++i) {
        M.at<double>(i, 0) = ms[size_t(i)]->lx - cx;
        M.at<double>(i, 1) = ms[size_t(i)]->ly - cy;
        M.at<double>(i, 2) = 1.0;
        bx.at<double>(i) = ms[size_t(i)]->rx;
        by.at<double>(i) = ms[size_t(i)]->ry;
    }
    if (!cv::solve(M, bx, sx, cv::DECOMP_SVD) || !cv::solve(M, by, sy, cv::DECOMP_SVD)) return false;
    for (int k = 0; k < 3; ++k) {
        A[0][k] = sx.at<double>(k);
        A[1][k] = sy.at<double>(k);
    }
    double ss = 0;
    for (int i = 0; i < n; ++i) {
        const double ex = A[0][0] * M.at<double>(i, 0) + A[0][1] * M.at<double>(i, 1) + A[0][2] - bx.at<double>(i);
        const double ey = A[1][0] * M.at<double>(i, 0) + A[1][1] * M.at<double>(i, 1) + A[1][2] - by.at<double>(i);
        ss += ex * ex + ey * ey;
    }
    *rms = std::sqrt(ss / std::max(1, n - 3));
    return true;
}

// The fitted mapping must stay a plausible local view change: neither mirrored nor squashed.
bool plausible(const double A[2][3])
{
    const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
    if (!(det > 0.1 && det < 10)) return false;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (!std::isfinite(A[r][c]) || std::fabs(A[r][c]) > 3) return false;
    return true;
}

// The partner lies on the epipolar line of (x, y): a prediction off it is moved onto it.
void onto_epipolar_line(const search_prior& prior, double x, double y, prior_prediction* p)
{
    const auto& F = prior.F;
    const double a = F(0, 0) * x + F(0, 1) * y + F(0, 2);
    const double b = F(1, 0) * x + F(1, 1) * y + F(1, 2);
    const double c = F(2, 0) * x + F(2, 1) * y + F(2, 2);
    const double n2 = a * a + b * b;
    if (!(n2 > 0)) return;
    const double e = (a * p->x + b * p->y + c) / n2;
    p->x -= e * a;
    p->y -= e * b;
}

prior_prediction predict_raw(const search_prior& prior, double x, double y)
{
    prior_prediction p;
    if (!prior.valid) return p;
    const double feature_error = 0.5 * prior.scale;  // localisation of a feature at its level
    const double radius = 0.25 * std::max(prior.width, prior.height);

    std::vector<std::pair<double, const prior_match*>> near;
    near.reserve(prior.matches.size());
    for (const auto& m : prior.matches) {
        const double d = std::hypot(m.lx - x, m.ly - y);
        if (d <= radius) near.emplace_back(d, &m);
    }
    const size_t k = std::min(near.size(), size_t(local_neighbours));
    std::partial_sort(near.begin(), near.begin() + long(k), near.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    if (int(k) >= local_minimum) {
        std::vector<const prior_match*> ms;
        for (size_t i = 0; i < k; ++i) ms.push_back(near[i].second);
        double A[2][3], rms = 0;
        bool ok = fit_affine(ms, x, y, A, &rms);
        if (ok) {
            // Drop the matches that disagree with the rest (another depth, a wrong match) once.
            std::vector<double> res;
            for (const auto* m : ms)
                res.push_back(std::hypot(A[0][0] * (m->lx - x) + A[0][1] * (m->ly - y) + A[0][2] - m->rx,
                                         A[1][0] * (m->lx - x) + A[1][1] * (m->ly - y) + A[1][2] - m->ry));
            std::vector<double> sorted = res;
            std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
            const double cut = std::max(3.0 * sorted[sorted.size() / 2], 2.0 * feature_error);
            std::vector<const prior_match*> kept;
            for (size_t i = 0; i < ms.size(); ++i)
                if (res[i] <= cut) kept.push_back(ms[i]);
            if (kept.size() < ms.size() && int(kept.size()) >= local_minimum) {
                ms = kept;
                ok = fit_affine(ms, x, y, A, &rms);
            }
        }
        if (ok && plausible(A)) {
            p.valid = true;
            p.local = true;
            p.x = A[0][2];
            p.y = A[1][2];
            p.a[0][0] = A[0][0];
            p.a[0][1] = A[0][1];
            p.a[1][0] = A[1][0];
            p.a[1][1] = A[1][1];
            // The farther the nearest matches, the more the depth may change in between.
            const double reach = near[std::min(k, ms.size()) - 1].first;
            p.uncertainty = rms + feature_error + 0.01 * reach;
            return p;
        }
    }

    const auto& g = prior.global;
    const double w = g(2, 0) * x + g(2, 1) * y + g(2, 2);
    if (!(std::fabs(w) > 1e-12)) return p;
    const double u = (g(0, 0) * x + g(0, 1) * y + g(0, 2)) / w, v = (g(1, 0) * x + g(1, 1) * y + g(1, 2)) / w;
    if (!std::isfinite(u) || !std::isfinite(v)) return p;
    p.valid = true;
    p.x = u;
    p.y = v;
    // Jacobian of the homography at (x, y).
    p.a[0][0] = (g(0, 0) - u * g(2, 0)) / w;
    p.a[0][1] = (g(0, 1) - u * g(2, 1)) / w;
    p.a[1][0] = (g(1, 0) - v * g(2, 0)) / w;
    p.a[1][1] = (g(1, 1) - v * g(2, 1)) / w;
    const double A[2][3] = {{p.a[0][0], p.a[0][1], 0}, {p.a[1][0], p.a[1][1], 0}};
    if (!plausible(A)) {
        p.a[0][0] = p.a[1][1] = 1;
        p.a[0][1] = p.a[1][0] = 0;
    }
    p.uncertainty = 3.0 * prior.global_spread + feature_error;
    return p;
}

}  // namespace

prior_prediction predict_partner(const search_prior& prior, double x, double y)
{
    prior_prediction p = predict_raw(prior, x, y);
    if (p.valid) onto_epipolar_line(prior, x, y, &p);
    return p;
}

double mapping_deviation(const prior_prediction& p)
{
    double d = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) d = std::max(d, std::fabs(p.a[r][c] - (r == c ? 1.0 : 0.0)));
    return d;
}

bool prior_views_look_reversed(const search_prior& prior)
{
    if (!prior.valid || prior.matches.size() < 20) return false;
    size_t leftwards = 0;
    for (const prior_match& m : prior.matches) leftwards += m.lx < m.rx;
    return double(leftwards) >= 0.9 * double(prior.matches.size());
}
