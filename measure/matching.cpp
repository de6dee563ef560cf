/*
 * Finds the right-image partners of control points, singly or all in parallel. Each search runs
 * inside a guard that turns library exceptions into a reason and restores the point. When a prior
 * yields a prediction, a guided and a plain search compete; otherwise the plain one runs alone.
 * The parallel loop uses one lock for its stop state, counter and reporting hooks.
 */
#include "measure/matching.h"

#include "measure/coarse_to_fine.h"
#include "measure/guided_search.h"
#include "measure/level_search.h"
#include "measure/prior.h"
#include "measure/subpixel.h"
#include "pair_model/control_points.h"

#include <mutex>
#include <new>
#include <opencv2/core.hpp>

namespace {

bool match_as_designed(const pyramid_arrays& pyramids, const measure_settings& settings, control_point* point)
{
    const int x = point->level_left_x, y = point->level_left_y;
    level_search search;
    search.rx = point->level_right_x;
    search.ry = point->level_right_y;
    bool ok = false;
    if (settings.pyramid_search) {
        // The set ranges are meant at the work level.
        measure_settings full = settings;
        // A range of 20 set for work level 2 becomes 20 << 2 = 80 full-resolution pixels.
        full.search_range_x = settings.search_range_x << settings.work_level;
        full.search_range_y = settings.search_range_y << settings.work_level;
        ok = match_coarse_to_fine(pyramids, full, x, y, &search);
    } else {
        ok = match_at_level(pyramids, settings, 0, x, y, &search, false);
    }
    // After match_at_level, ok means only that a search took place: a point without texture is
    // stored too, with used false. Storing also overwrites the start position with the one found.
    if (ok) store_search(point, x, y, search);
    return ok;
}

// Accepted beats not accepted, then the higher correlation.
bool better_match(const control_point& a, const control_point& b)
{
    const bool ma = a.match_status == control_point::Matched, mb = b.match_status == control_point::Matched;
    if (ma != mb) return ma;
    return a.correlation > b.correlation;
}

bool match_point_unguarded(const pyramid_arrays& pyramids, const measure_settings& settings, control_point* point,
                           const search_prior* prior)
{
    const prior_prediction p =
        prior && prior->valid ? predict_partner(*prior, point->level_left_x, point->level_left_y) : prior_prediction();
    if (!p.valid) return match_as_designed(pyramids, settings, point);
    // Matched features can agree on a wrong geometry (a chessboard's repeated squares shift
    // them all by one square), so the search around the left position runs as well, and the
    // better of the two stands.
    control_point guided = *point, plain = *point;
    // Each search needs its own copy, since storing one result would move the other's start
    // position.
    const bool guided_ok = match_point_with_prediction(pyramids, settings, p, &guided);
    const bool plain_ok = match_as_designed(pyramids, settings, &plain);
    if (plain_ok) refine_point(pyramids, settings, &plain);
    // Both matched, a guided 0.93 loses to a plain 0.95; on a full tie the plain result stands.
    if (guided_ok && (!plain_ok || better_match(guided, plain)))
        *point = guided;
    else if (plain_ok)
        *point = plain;
    return guided_ok || plain_ok;
}

}  // namespace

bool match_control_point(const pyramid_arrays& pyramids, const measure_settings& settings, control_point* point,
                         const search_prior* prior, reason* error)
{
    const control_point before = *point;
    reason why;
    try {
        return match_point_unguarded(pyramids, settings, point, prior);
    } catch (const std::bad_alloc&) {
        why = reason_id::search_memory;
    } catch (const cv::Exception& e) {
        // cv::Exception derives from std::exception, so this handler must come before the general
        // one, or running out of memory inside OpenCV would lose its own reason.
        why = e.code == cv::Error::StsNoMem ? reason(reason_id::search_memory)
                                            : reason(reason_id::library_words, {QString::fromStdString(e.what())});
    } catch (const std::exception& e) {
        why = reason(reason_id::library_words, {QString::fromStdString(e.what())});
    }
    *point = before;
    // Written only after an exception; a search that merely returns false leaves *error untouched.
    if (error) *error = why;
    return false;
}

reason match_control_points(const pyramid_arrays& pyramids, const measure_settings& settings, control_points* points,
                            const search_prior* prior, const point_search_hooks& hooks)
{
    const int count = points->count();
    std::mutex lock;
    reason first;
    bool stopped = false;
    int done = 0;
#pragma omp parallel for schedule(dynamic)
    for (int i = 0; i < count; ++i) {
        if (hooks.hold) hooks.hold();
        {
            std::lock_guard<std::mutex> hold(lock);
            // An OpenMP loop cannot be left with break, so the remaining iterations skip their
            // work; searches already under way still finish and are reported.
            if (first || stopped) continue;
            if (hooks.cancelled && hooks.cancelled()) {
                stopped = true;
                continue;
            }
        }
        reason error;
        const bool searched = match_control_point(pyramids, settings, points->point(i), prior, &error);
        std::lock_guard<std::mutex> hold(lock);
        if (error && !first) first = error;
        ++done;
        // Runs on the worker threads in order of completion, not of index; a slow hook holds up
        // the other threads at the lock.
        if (hooks.searched) hooks.searched(i, *points->point(i), searched);
        if (hooks.progress) hooks.progress(done, count);
    }
    return first;
}
