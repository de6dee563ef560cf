#include "rectify/rejection_loop.h"

#include "pair_model/control_points.h"
#include "rectify/fundamental.h"
#include "support/trace.h"

#include <algorithm>
#include <cmath>

namespace {

// How far above the mean residual of the points kept the threshold above the floor lies:
// about three standard deviations of matches whose errors spread like a normal distribution
// cut at that threshold.
constexpr double residual_spread_factor = 4.0;

// Mean distance of the used points' two positions from their epipolar lines under F, the largest
// and its point (-1 when none is used).
void epipolar_residuals(const control_points& points, const cv::Matx33d& F, double* average, double* largest,
                        int* worst)
{
    *average = *largest = 0;
    *worst = -1;
    int n = 0;
    for (int i = 0; i < points.count(); ++i) {
        const control_point* t = points.point(i);
        if (!t->used) continue;
        const double lx = t->left_x, ly = t->left_y, rx = t->right_xf(), ry = t->right_yf();
        const double a = F(0, 0) * lx + F(0, 1) * ly + F(0, 2), b = F(1, 0) * lx + F(1, 1) * ly + F(1, 2),
                     c = F(2, 0) * lx + F(2, 1) * ly + F(2, 2);
        const double a2 = F(0, 0) * rx + F(1, 0) * ry + F(2, 0), b2 = F(0, 1) * rx + F(1, 1) * ry + F(2, 1);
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

// Uses again the points the loop dropped whose residual under the stored rectification is
// within the threshold; true when any came back.
bool readmit_within(control_points* points, double threshold)
{
    bool any = false;
    for (int i = 0; i < points->count(); ++i) {
        control_point* t = points->point(i);
        if (t->used || t->match_status != control_point::Outlier) continue;
        if (std::fabs(points->rectified_disparity(t->left_x, t->left_y, t->right_xf(), t->right_yf()).y) > threshold)
            continue;
        t->match_status = control_point::Matched;
        t->used = true;
        any = true;
    }
    return any;
}

}  // namespace

bool run_rejection_loop(control_points* points, int width, int height, const rectify_settings& settings, bool iterate,
                        rectify_result* result, std::vector<rejection_step>* steps,
                        const std::function<bool()>& cancelled)
{
    const int total = points->count();
    if (!iterate) {
        if (points->used_count() < 7) {
            trace("ERROR! Need more rectification tags.");
            return rectify_failed(result, rectify_failure::too_few_used);
        }
        return compute_rectification(points, width, height, settings, result);
    }
    const double floor = settings.accuracy_threshold;
    double threshold = std::max(floor, settings.threshold_ceiling);
    rectify_result last_rejected;  // why the last pass could not rectify, if it could not
    bool rejected = false;
    int readmissions = 0;
    std::vector<std::vector<char>> ended_with;  // the used points of each pass that dropped none
    camera_turns warm;  // where both images are turned: the turns of the last pass that rectified
    for (int iteration = 0;; ++iteration) {
        if (cancelled && cancelled()) {
            points->clear_rectification();
            return rectify_failed(result, rectify_failure::cancelled);
        }
        const int used = points->used_count();
        if (used < 7) {
            points->set_all_used(false);
            trace("ERROR! Need more rectification tags.");
            // Running out of points while every pass put an epipole inside an image says more
            // than "too few points".
            // No figures of an estimate that was dropped stay behind for the table.
            points->clear_rectification();
            if (rejected) {
                *result = last_rejected;
                return false;
            }
            return rectify_failed(result, rectify_failure::too_few_used);
        }
        rejection_step step;
        step.iteration = iteration;
        step.used = used;
        step.total = total;
        // One estimate of the points used, judged: false where the loop must end on its failure
        // (result says why).
        const auto estimate = [&](const camera_turns* start) {
            const bool rectified = compute_rectification(points, width, height, settings, result, start);
            if (rectified) {
                rejected = false;
                step.average = points->average_residual();
                step.largest = points->largest_residual(step.worst);
                if (result->turns.valid) warm = result->turns;
            } else {
                // An estimate that still holds false matches may put an epipole inside an
                // image; only the final estimate is judged by that. Until then the point
                // farthest from its epipolar line is dropped.
                if (result->failure != rectify_failure::homographies) {
                    points->clear_rectification();
                    // Too few points left for the method after passes that each put an epipole
                    // inside an image: that is what the user needs to hear.
                    const bool ran_out = result->failure == rectify_failure::needs_eight ||
                                         result->failure == rectify_failure::needs_seven;
                    if (rejected && ran_out) *result = last_rejected;
                    return false;
                }
                rejected = true;
                last_rejected = *result;
                points->clear_rectification();
                epipolar_residuals(*points, result->F, &step.average, &step.largest, &step.worst);
            }
            if (step.worst < 0) return rectify_failed(result, rectify_failure::no_residual);
            step.dropped = rejected || step.largest > threshold;
            // Above the floor the threshold follows the spread of the residuals the loop keeps:
            // matches as precise as the floor asks for bring it down to the floor, coarse ones
            // hold it at four times their mean residual, at most the ceiling. Each pass drops
            // the point with the largest residual whatever the threshold, so the points a pass
            // keeps at the floor are those the loop would keep had it started there.
            if (!step.dropped && threshold > floor) {
                const double spread = std::max(floor, residual_spread_factor * step.average);
                if (spread < threshold) {
                    threshold = spread;
                    step.dropped = step.largest > threshold;
                }
            }
            return true;
        };
        // Where both images are turned, a pass that drops one point starts the turns from the
        // last pass's and converges in a few steps. A pass that would end the loop, or whose
        // start fails, is estimated afresh: the points the loop ends with are judged as an
        // estimate from scratch judges them.
        const bool warm_started = warm.valid;
        if (!estimate(warm_started ? &warm : nullptr)) return false;
        if (warm_started && (rejected || !step.dropped) && !estimate(nullptr)) return false;
        step.threshold = threshold;
        trace(QString::asprintf(
            ">>> Iteration %2d: Used Tags %2d/%2d: Avr Residual=%11.5f Max Residual %11.5f at %d(Thres=%f).", iteration,
            used, total, step.average, step.largest, step.worst, threshold));
        if (steps) steps->push_back(step);
        if (!step.dropped) {
            // Points readmitted and dropped again bring the loop back to a set of points it
            // ended with before: from there it would only go round again.
            std::vector<char> kept(size_t(points->count()));
            for (int i = 0; i < points->count(); ++i) kept[size_t(i)] = points->point(i)->used;
            if (std::find(ended_with.begin(), ended_with.end(), kept) != ended_with.end()) break;
            ended_with.push_back(std::move(kept));
            if (!settings.readmit || readmissions >= 10 || !readmit_within(points, threshold)) break;
            ++readmissions;
            continue;
        }
        control_point* worst = points->point(step.worst);
        worst->match_status = control_point::Outlier;
        worst->used = false;
    }
    result->threshold = threshold;
    result->set_threshold = floor;
    return true;
}

rectify_settings settings_for_pair_size(rectify_settings settings, int width, int height)
{
    constexpr double threshold_photo_side = 640;
    settings.threshold_ceiling =
        settings.accuracy_threshold * std::max(1.0, std::max(width, height) / threshold_photo_side);
    return settings;
}
