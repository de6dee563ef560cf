#include "rectify/model_fit.h"

#include "pair_model/control_points.h"
#include "rectify/verdict.h"

#include <algorithm>
#include <cmath>

namespace {

// How many rounds of searching dropped points again (each followed by the loop once more).
constexpr int search_rounds = 4;

}  // namespace

std::vector<feature_pair> corrected_features(const std::vector<feature_pair>& features, const lens_model& lens)
{
    std::vector<feature_pair> out;
    for (const feature_pair& f : features) {
        feature_pair c;
        if (lens.undistort(0, f.lx, f.ly, &c.lx, &c.ly) && lens.undistort(1, f.rx, f.ry, &c.rx, &c.ry))
            out.push_back(c);
    }
    return out;
}

model_fit_result fit_model(control_points* points, lens_state* lens, const rectify_settings& settings,
                           const model_fit_inputs& in, bool iterate, rectify_result* estimate,
                           std::vector<rejection_step>* steps)
{
    const int width = in.width, height = in.height;
    // The lens rests on the matches alone, not on which points are used: a recomputation
    // after a Used click finds the same matches and keeps the estimate made for them.
    std::vector<feature_pair> matches = in.lens_matches();
    if (matches != lens->matches || in.tolerance != lens->tolerance) {
        lens->estimate = estimate_lens(matches, width, height, in.tolerance);
        lens->matches.swap(matches);
        lens->tolerance = in.tolerance;
    }
    rectify_settings s = settings;
    const lens_model none = lens_model::for_image(width, height);
    model_fit_result out;
    auto apply_lens = [&] {
        out.applied = s.model == setting::lens_corrected ? lens->estimate.lens : none;
        points->set_lens(out.applied);
        // With the lens corrected, the left image is turned too only where the right image
        // alone cannot bring the corrected rows together.
        s.warp_left =
            s.model == setting::both_images ||
            (s.model == setting::lens_corrected &&
             right_only_row_floor(corrected_features(in.features, out.applied), width, height) > in.tolerance);
        s.features = s.warp_left ? in.features : std::vector<feature_pair>();
    };
    apply_lens();
    s.readmit = s.model != setting::right_only;
    bool rectified = run_rejection_loop(points, width, height, s, iterate, estimate, steps);
    auto judged_weak = [&] {
        return judge_rectification(*points, width, height, in.features, in.tolerance, !s.warp_left).weak;
    };
    // Where both images are turned, the rows of a sound rectification are known: a point
    // dropped as a false match (a repeated pattern's other square) is searched again on its
    // row, and the estimate made again with those found there. An estimate those points leave
    // less than sound is not kept.
    if (rectified && iterate && s.readmit && in.search_dropped && !judged_weak()) {
        const control_points points_before = *points;
        const rectify_result estimate_before = *estimate;
        const lens_estimate lens_before = lens->estimate;
        const rectify_settings settings_before = s;
        const size_t steps_before = steps ? steps->size() : 0;
        auto search_again = [&] {
            int found = 0;
            for (int round = 0; rectified && round < search_rounds; ++round) {
                const int n = in.search_dropped(estimate->threshold);
                if (n == 0) break;
                found += n;
                rectified = run_rejection_loop(points, width, height, s, iterate, estimate, steps);
            }
            return found;
        };
        // The points found on their rows are more of the pair's true matches: the lens they
        // show replaces the one estimated before them (a lens seen once is kept where they
        // show none clearly), and the pair is rectified and searched again under it.
        if (search_again() > 0 && rectified && s.model == setting::lens_corrected) {
            const lens_estimate again = estimate_lens(in.lens_matches(), width, height, in.tolerance);
            if (!again.lens.none() && again.lens.k[0] != lens->estimate.lens.k[0]) {
                lens->estimate = again;
                apply_lens();
                rectified = run_rejection_loop(points, width, height, s, iterate, estimate, steps);
                search_again();
            }
        }
        if (!rectified || judged_weak()) {
            *points = points_before;
            *estimate = estimate_before;
            lens->estimate = lens_before;
            s = settings_before;
            out.applied = points->lens();
            if (steps) steps->resize(steps_before);
            rectified = true;
        }
        // A recomputation (after a Used click) finds the matches as they are now and keeps the
        // lens.
        lens->matches = in.lens_matches();
    }
    out.rectified = rectified;
    out.warp_left = s.warp_left;
    return out;
}

double lens_row_parting(const lens_model& lens, const control_points& points, const std::vector<feature_pair>& features,
                        int width, int height)
{
    // A lens bends the rows of both photos alike; what no homography can undo is how much
    // further it moves a point's row in one photo than its partner's in the other, which grows
    // with the disparity and towards the corners. Measured over the image at the disparities
    // of the pair's matches known to be right (the points the rectification used and the
    // prior's features): nearly all of them up to the largest.
    if (lens.none()) return 0;
    std::vector<double> disparity;
    for (int i = 0; i < points.count(); ++i) {
        const control_point* t = points.point(i);
        if (t->used) disparity.push_back(t->right_xf() - t->left_x);
    }
    for (const feature_pair& f : features) disparity.push_back(f.rx - f.lx);
    if (disparity.empty()) return 0;
    std::sort(disparity.begin(), disparity.end());
    const double spread[2] = {disparity[disparity.size() / 20],
                              disparity[disparity.size() - 1 - disparity.size() / 20]};
    // A homography of the right image can follow the lens at one depth; at another, the
    // partner of the same left point lies elsewhere in the right photo, and the lens moves
    // its row by another amount there.
    double largest = 0;
    for (int gy = 0; gy <= 8; ++gy)
        for (int gx = 0; gx <= 8; ++gx) {
            const double x = gx * (width - 1) / 8.0, y = gy * (height - 1) / 8.0;
            // Only partners that lie in the right photo at both depths.
            if (x + spread[0] < 0 || x + spread[1] > width - 1) continue;
            double ux = 0, near_row = 0, far_row = 0;
            if (lens.undistort(1, x + spread[0], y, &ux, &near_row) &&
                lens.undistort(1, x + spread[1], y, &ux, &far_row))
                largest = std::max(largest, std::fabs(near_row - far_row));
        }
    return largest;
}
