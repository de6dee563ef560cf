#include "rectify/lens_estimate.h"

#include "rectify/epipolar.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace {

// How far the match lies from its epipolar lines (px; infinite where F gives it none).
double epipolar_distance(const cv::Matx33d& F, double lx, double ly, double rx, double ry)
{
    const double d = sampson_distance(F, lx, ly, rx, ry);
    return std::isnan(d) ? INFINITY : std::fabs(d);
}

// The matches at their corrected positions (those the lens has a position for) and their F:
// by RANSAC with a threshold above 0, else by the normalised eight-point method; false where
// none. Without F, the positions alone.
bool corrected_fundamental(const std::vector<feature_pair>& m, const lens_model& lens, double threshold, cv::Matx33d* F,
                           std::vector<feature_pair>* corrected)
{
    corrected->clear();
    std::vector<cv::Point2d> l, r;
    for (const feature_pair& f : m) {
        feature_pair c;
        if (!lens.undistort(0, f.lx, f.ly, &c.lx, &c.ly) || !lens.undistort(1, f.rx, f.ry, &c.rx, &c.ry)) continue;
        corrected->push_back(c);
        l.emplace_back(c.lx, c.ly);
        r.emplace_back(c.rx, c.ry);
    }
    if (!F) return true;
    if (l.size() < 8) return false;
    cv::Mat Fm;
    try {
        Fm = threshold > 0 ? cv::findFundamentalMat(l, r, cv::FM_RANSAC, threshold, 0.999)
                           : cv::findFundamentalMat(l, r, cv::FM_8POINT);
    } catch (const cv::Exception&) {
        return false;
    }
    if (Fm.rows != 3 || Fm.cols != 3) return false;
    *F = cv::Matx33d(Fm);
    return true;
}

double squared_distances(const std::vector<feature_pair>& m, const lens_model& lens)
{
    cv::Matx33d F;
    std::vector<feature_pair> c;
    if (!corrected_fundamental(m, lens, 0, &F, &c) || c.size() != m.size()) return INFINITY;
    double cost = 0;
    for (const feature_pair& f : c) {
        const double d = epipolar_distance(F, f.lx, f.ly, f.rx, f.ry);
        cost += d * d;
    }
    return cost;
}

template <typename Cost>
double golden(Cost f, double lo, double hi, int steps)
{
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = lo, b = hi, c = b - g * (b - a), d = a + g * (b - a);
    double fc = f(c), fd = f(d);
    for (int i = 0; i < steps; ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = f(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = f(d);
        }
    }
    return fc < fd ? c : d;
}

// Matches the lens must explain, how much better than none it must explain them all, and
// how much closer to their lines the matches it explains must lie.
constexpr int least_lens_matches = 50;
constexpr double least_lens_gain = 0.015;
constexpr double least_lens_closer = 0.05;

}  // namespace

lens_estimate estimate_lens(const std::vector<feature_pair>& matches, int width, int height, double threshold)
{
    lens_estimate out;
    out.lens = lens_model::for_image(width, height);
    if (matches.size() < 20 || width < 2 || height < 2 || !(threshold > 0)) return out;
    const double worst = threshold * threshold;
    auto model = [&](double left, double right) { return lens_model::for_image(width, height, left, right); };
    // The matches within the threshold of a RANSAC estimate under the lens.
    auto explained = [&](const lens_model& lens, std::vector<feature_pair>* inliers) {
        inliers->clear();
        cv::Matx33d F;
        std::vector<feature_pair> corrected;
        // (A lens that has no corrected position for some match is no candidate.)
        if (!corrected_fundamental(matches, lens, threshold, &F, &corrected) || corrected.size() != matches.size())
            return;
        for (size_t i = 0; i < corrected.size(); ++i) {
            const feature_pair& c = corrected[i];
            if (epipolar_distance(F, c.lx, c.ly, c.rx, c.ry) < threshold) inliers->push_back(matches[i]);
        }
    };
    // How well a lens explains all matches: F fitted to those it explains, each match counting
    // its squared distance, at most the threshold's (a wrong match costs as much as any other).
    // RANSAC alone would judge each lens by its own random draw.
    auto judged = [&](const lens_model& lens) -> double {
        std::vector<feature_pair> inliers, corrected;
        explained(lens, &inliers);
        cv::Matx33d F;
        if (inliers.size() < 20 || !corrected_fundamental(inliers, lens, 0, &F, &corrected)) return INFINITY;
        corrected_fundamental(matches, lens, -1, nullptr, &corrected);
        double cost = worst * double(matches.size() - corrected.size());
        for (const feature_pair& c : corrected) {
            const double d = epipolar_distance(F, c.lx, c.ly, c.rx, c.ry);
            cost += std::min(d * d, worst);
        }
        return cost;
    };
    // The parameter that fits the given matches best: a look over the range of real lenses,
    // then refined.
    auto best_parameter = [&](const std::vector<feature_pair>& inliers, double k[2]) {
        double at = k[0], least = INFINITY;
        for (int step = -20; step <= 10; ++step) {
            const double c = squared_distances(inliers, model(step * 0.02, step * 0.02));
            if (c < least) {
                least = c;
                at = step * 0.02;
            }
        }
        at = golden([&](double v) { return squared_distances(inliers, model(v, v)); }, at - 0.02, at + 0.02, 25);
        k[0] = k[1] = at;
    };
    // Which matches count depends on the lens, and the lens on which count: from each of
    // several starts, the matches explained and the lens that fits them best take turns until
    // the lens settles; the start whose lens explains all matches best wins.
    auto settle = [&](double k[2]) -> double {
        std::vector<feature_pair> inliers;
        for (int round = 0; round < 4; ++round) {
            explained(model(k[0], k[1]), &inliers);
            if (inliers.size() < 20) return INFINITY;
            const double before[2] = {k[0], k[1]};
            best_parameter(inliers, k);
            if (std::fabs(k[0] - before[0]) < 0.002 && std::fabs(k[1] - before[1]) < 0.002) break;
        }
        return judged(model(k[0], k[1]));
    };
    double k[2] = {0, 0}, cost = INFINITY;
    for (double start : {0.0, -0.1, -0.2, -0.3, 0.1}) {
        double from[2] = {start, start};
        const double c = settle(from);
        if (c < cost) {
            cost = c;
            k[0] = from[0];
            k[1] = from[1];
        }
    }
    const double none_cost = judged(model(0, 0));
    std::vector<feature_pair> inliers;
    explained(model(k[0], k[1]), &inliers);
    const double n = double(inliers.size());
    if (inliers.size() < 20) return out;
    out.inliers = int(inliers.size());
    out.rms_none = std::sqrt(squared_distances(inliers, model(0, 0)) / n);
    out.rms = out.rms_none;
    // The lens must explain all matches clearly better than none, from enough of them: on a
    // lens without distortion the parameter only fits the matches' noise, and on a few matches
    // it fits anything. (Judged on all matches, each lens with the matches it explains: on
    // those one lens explains, any other looks worse.) The matches it explains must lie clearly
    // closer to their epipolar lines with it too.
    if (inliers.size() < size_t(least_lens_matches) || !(cost < (1 - least_lens_gain) * none_cost)) return out;
    const double rms = std::sqrt(squared_distances(inliers, model(k[0], k[1])) / n);
    if (!(rms < (1 - least_lens_closer) * out.rms_none)) return out;
    out.lens = model(k[0], k[1]);
    out.rms = rms;
    return out;
}
