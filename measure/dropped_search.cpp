/*
 * Gives points rejected as outliers a second search, at a place derived from points still in use.
 * Serial passes first gather the disparities of the used points and the indexes of the dropped
 * ones; the parallel loop then only reads these lists, and each iteration writes to its own point
 * alone. A result replaces the point only after it has matched and passed the row check.
 */
#include "measure/dropped_search.h"

#include "measure/guided_search.h"
#include "measure/prior.h"
#include "pair_model/control_points.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace {

// From how many used neighbours the disparity is taken, and how well (px) the partner is
// known from them.
constexpr int anchors_taken = 5;
constexpr double uncertainty = 2.0;

struct anchor {
    double x, y, disparity;
};

}  // namespace

int search_dropped_again(control_points* points, const pyramid_arrays& pyramids, const measure_settings& settings,
                         const search_prior* prior, int width, int height, double threshold)
{
    if (!points->rectified()) return 0;
    std::vector<anchor> anchors;
    for (int i = 0; i < points->count(); ++i) {
        const control_point* t = points->point(i);
        // Points found again by an earlier call are no anchors, so one guess does not become the
        // basis of another.
        if (!t->used || t->refound) continue;
        const point_2d d = points->rectified_disparity(t->left_x, t->left_y, t->right_xf(), t->right_yf());
        if (std::isfinite(d.x)) anchors.push_back({double(t->left_x), double(t->left_y), d.x});
    }
    if (anchors.size() < size_t(anchors_taken)) return 0;
    std::vector<int> dropped;
    for (int i = 0; i < points->count(); ++i)
        if (points->point(i)->match_status == control_point::Outlier && !points->point(i)->refound)
            dropped.push_back(i);
    int found = 0;
#pragma omp parallel for schedule(dynamic) reduction(+ : found)
    for (size_t n = 0; n < dropped.size(); ++n) {
        control_point* t = points->point(dropped[n]);
        // The disparity of the nearest used points (their median) on the point's rectified row.
        std::vector<std::pair<double, double>> near;
        for (const anchor& a : anchors) near.emplace_back(std::hypot(a.x - t->left_x, a.y - t->left_y), a.disparity);
        std::partial_sort(near.begin(), near.begin() + anchors_taken, near.end());
        std::vector<double> d;
        for (int k = 0; k < anchors_taken; ++k) d.push_back(near[size_t(k)].second);
        // The median ignores a stray neighbour: 10, 11, 12, 40, 90 gives 12.
        std::nth_element(d.begin(), d.begin() + anchors_taken / 2, d.end());
        double lx = 0, ly = 0;
        if (!points->rectify_position(0, t->left_x, t->left_y, lx, ly)) continue;
        prior_prediction p = prior ? predict_partner(*prior, t->left_x, t->left_y) : prior_prediction();
        // This overwrites only the position, so the prior's local mapping stays in p for the
        // search window.
        if (!points->image_position(1, lx + d[size_t(anchors_taken / 2)], ly, p.x, p.y)) continue;
        if (p.x < 0 || p.y < 0 || p.x > width - 1 || p.y > height - 1) continue;
        p.valid = true;
        // With 2.0 the guided search reaches 8 pixels each way (3 * 2 + 2), or less if the
        // settings' range is smaller.
        p.uncertainty = uncertainty;
        // The search stores rejected results too, so it works on a copy.
        control_point again = *t;
        // A search that cannot be made (no memory for it) leaves the point dropped: no
        // exception may leave the parallel loop.
        bool searched = false;
        try {
            searched = match_point_with_prediction(pyramids, settings, p, &again);
        } catch (const std::exception&) {
            searched = false;
        }
        if (!searched || again.match_status != control_point::Matched) continue;
        if (std::fabs(points->rectified_disparity(again.left_x, again.left_y, again.right_xf(), again.right_yf()).y) >
            threshold)
            continue;
        again.used = true;
        // Set after the search, which clears this flag when it stores its result.
        again.refound = true;
        *t = again;
        ++found;
    }
    return found;
}
