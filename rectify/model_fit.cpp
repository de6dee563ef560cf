#include "rectify/model_fit.h"

#include "pair_model/control_points.h"
#include "rectify/verdict.h"

#include <algorithm>
#include <cmath>

namespace {

// How many rounds of searching dropped points again (each followed by the loop once more).
// The second finds those the first one's fit brings onto their rows; later rounds found few
// more (1 and 6 of 610 dropped points on a 24-megapixel pair with 2000 points), each costing a
// search of every dropped point.
constexpr int search_rounds = 2;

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

const char* model_form_name(model_form form)
{
    switch (form) {
        case model_form::right_only:
            return "Right image only";
        case model_form::right_only_lens:
            return "Right image only, lens corrected";
        case model_form::both_images:
            return "Both images";
        case model_form::both_lens:
            return "Both images, lens corrected";
    }
    return "";
}

model_form form_of_model(int model)
{
    switch (model) {
        case setting::both_images:
            return model_form::both_images;
        case setting::lens_corrected:
            return model_form::both_lens;
        default:
            return model_form::right_only;
    }
}

namespace {

// The features a turn of both images rests on besides the control points: every one up to
// this many, an even share of them beyond (a large photo's prior matches a thousand; each
// pass of the rejection loop fits the turn to all it is given).
constexpr size_t most_fit_features = 300;

std::vector<feature_pair> thinned(const std::vector<feature_pair>& features)
{
    if (features.size() <= most_fit_features) return features;
    std::vector<feature_pair> out;
    out.reserve(most_fit_features);
    for (size_t k = 0; k < most_fit_features; ++k) out.push_back(features[k * features.size() / most_fit_features]);
    return out;
}

// How far from its epipolar line a match may lie for the lens estimate (px of the level the
// points were searched on): the features' tolerance there, but at most this. Features found on
// a coarse level of a large photo are allowed several pixels off their rows; with as wide a
// threshold, their errors (and wrong matches among them) fit a lens that is not there, while
// the control points and the finer features show a true one within it. A photo searched on a
// coarser level is judged as that level would be: its matches part from their lines by as many
// of its px as the level's by the level's.
constexpr double most_lens_threshold = 4.0;
double lens_threshold(const model_fit_inputs& in)
{
    const double at_work_level = in.work_tolerance > 0 ? in.work_tolerance : in.tolerance;
    return std::min(at_work_level, most_lens_threshold) * std::max(1.0, in.work_scale);
}

// The lens of the pair estimated afresh where its matches changed. The lens rests on the
// matches alone, not on which points are used: a recomputation after a Used click finds the
// same matches and keeps the estimate made for them.
void refresh_lens(lens_state* lens, const control_points& points, const model_fit_inputs& in)
{
    std::vector<feature_pair> matches = in.lens_matches(points);
    if (matches != lens->matches || in.tolerance != lens->tolerance) {
        lens->estimate = estimate_lens(matches, in.width, in.height, lens_threshold(in));
        lens->matches.swap(matches);
        lens->tolerance = in.tolerance;
    }
}

// One form fitted to *points (see fit_model), the verdict not judged.
// left_where_needed (with a form that corrects the lens): the left image is turned too only
// where the right image alone cannot bring the corrected rows of the features together; the
// form fitted is then one of the two that correct the lens.
model_fit_result fit_form(control_points* points, lens_state* lens, const rectify_settings& settings,
                          const model_fit_inputs& in, model_form form, bool left_where_needed, bool iterate,
                          rectify_result* estimate, std::vector<rejection_step>* steps)
{
    const int width = in.width, height = in.height;
    rectify_settings s = settings;
    const lens_model none = lens_model::for_image(width, height);
    model_fit_result out;
    s.readmit = form != model_form::right_only;
    auto apply_lens = [&] {
        out.applied = form_corrects_lens(form) ? lens->estimate.lens : none;
        points->set_lens(out.applied);
        if (left_where_needed)
            form = right_only_row_floor(corrected_features(in.features, out.applied), width, height) > in.tolerance
                       ? model_form::both_lens
                       : model_form::right_only_lens;
        out.form = form;
        s.warp_left = form_turns_left(form);
        s.features = s.warp_left ? thinned(in.features) : std::vector<feature_pair>();
    };
    apply_lens();
    bool rectified = run_rejection_loop(points, width, height, s, iterate, estimate, steps, in.cancelled);
    const auto stopped = [&] { return !rectified && estimate->failure == rectify_failure::cancelled; };
    if (stopped()) {
        out.cancelled = true;
        return out;
    }
    // Whether to search dropped points again rests on the points alone: where only the
    // features vouch for the estimate, the rows those points would be searched on are not
    // known well enough to trust what is found there.
    auto judged_weak = [&] {
        return judge_rectification(*points, width, height, in.features, in.tolerance, !s.warp_left, false).weak;
    };
    // Where the estimate is free to follow the points, the rows of a sound rectification are
    // known: a point dropped as a false match (a repeated pattern's other square) is searched
    // again on its row, and the estimate made again with those found there. An estimate those
    // points leave less than sound is not kept.
    if (rectified && iterate && s.readmit && in.search_dropped && !judged_weak()) {
        const control_points points_before = *points;
        const rectify_result estimate_before = *estimate;
        const lens_estimate lens_before = lens->estimate;
        const rectify_settings settings_before = s;
        const model_form form_before = form;
        const size_t steps_before = steps ? steps->size() : 0;
        auto search_again = [&] {
            int found = 0;
            for (int round = 0; rectified && round < search_rounds; ++round) {
                const int n = in.search_dropped(points, estimate->threshold);
                if (n == 0) break;
                found += n;
                rectified = run_rejection_loop(points, width, height, s, iterate, estimate, steps, in.cancelled);
            }
            return found;
        };
        // A fit stopped part-way is not rolled back to the first one: it is no result at all.
        // The points found on their rows are more of the pair's true matches: the lens they
        // show replaces the one estimated before them (a lens seen once is kept where they
        // show none clearly), and the pair is rectified and searched again under it.
        if (search_again() > 0 && rectified && form_corrects_lens(form)) {
            const lens_estimate again = estimate_lens(in.lens_matches(*points), width, height, lens_threshold(in));
            if (!again.lens.none() && again.lens.k[0] != lens->estimate.lens.k[0]) {
                lens->estimate = again;
                apply_lens();
                rectified = run_rejection_loop(points, width, height, s, iterate, estimate, steps, in.cancelled);
                search_again();
            }
        }
        if (stopped()) {
            out.cancelled = true;
            return out;
        }
        if (!rectified || judged_weak()) {
            *points = points_before;
            *estimate = estimate_before;
            lens->estimate = lens_before;
            s = settings_before;
            form = out.form = form_before;
            out.applied = points->lens();
            if (steps) steps->resize(steps_before);
            rectified = true;
        }
        // A recomputation (after a Used click) finds the matches as they are now and keeps the
        // lens.
        lens->matches = in.lens_matches(*points);
    }
    out.rectified = rectified;
    out.warp_left = s.warp_left;
    return out;
}

// The verdict of a form's fit: a rectification that leaves the lens uncorrected where it
// bends rows cannot be straightened by a homography, wherever the points happened to fit (a
// verdict that is weak already keeps its own reason: the lens corrected would not mend that).
rectification_verdict judge_fit(const control_points& points, const lens_state& lens, const model_fit_inputs& in,
                                const model_fit_result& fit)
{
    rectification_verdict v =
        judge_rectification(points, in.width, in.height, in.features, in.tolerance, !fit.warp_left);
    if (!form_corrects_lens(fit.form) && !v.weak) {
        const double parting = lens_row_parting(lens.estimate.lens, points, in.features, in.width, in.height);
        if (parting > in.tolerance) {
            v.weak = true;
            v.why = reason(reason_id::lens_bends_rows, {QString::asprintf("%.0f", parting)});
        }
    }
    return v;
}

// The share of the features held out of every fit of the automatic choice, to judge the
// forms on: every third.
bool held_out_feature(size_t index)
{
    return index % 3 == 2;
}
// Too few held-out features say nothing of the rows over the image.
constexpr int least_held_out = 12;
// How close to the best form's held-out score a simpler form may stay and still be taken:
// the larger of these (px, share of the best).
constexpr double margin_px = 0.05, margin_share = 0.10;
// The share of the control points each simpler sound form keeps that a richer form must keep
// to be taken in its place.
constexpr double least_points_kept_share = 0.9;
// A sound right image alone on whose held-out features the median row is within this (px, for
// features found at full resolution; in proportion to their tolerance where they were found
// on a coarser level) leaves no other form room to be clearly better: the features' own
// positions are not finer.
constexpr double right_close_enough = 0.25;
double close_enough(double tolerance)
{
    return right_close_enough * std::max(1.0, tolerance / 3.0);
}

void held_out_rows(const control_points& points, const std::vector<feature_pair>& held, double tolerance,
                   model_trial* trial)
{
    std::vector<double> rows;
    double squares = 0;
    for (const feature_pair& f : held) {
        const point_2d d = points.rectified_disparity(f.lx, f.ly, f.rx, f.ry);
        // A feature the rectification cannot map counts as off by the tolerance.
        const double row = std::isfinite(d.y) ? std::fabs(d.y) : tolerance;
        rows.push_back(row);
        squares += std::min(row, tolerance) * std::min(row, tolerance);
    }
    trial->held_out = int(rows.size());
    if (rows.empty()) return;
    trial->held_score = std::sqrt(squares / double(rows.size()));
    std::sort(rows.begin(), rows.end());
    trial->held_p50 = rows[rows.size() / 2];
    trial->held_p95 = rows[std::min(rows.size() - 1, rows.size() * 95 / 100)];
}

model_fit_result choose_model(control_points* points, lens_state* lens, const rectify_settings& settings,
                              const model_fit_inputs& in, bool iterate, rectify_result* estimate,
                              std::vector<rejection_step>* steps)
{
    model_fit_inputs fit_in = in;
    std::vector<feature_pair> held;
    fit_in.features.clear();
    for (size_t i = 0; i < in.features.size(); ++i)
        (held_out_feature(i) ? held : fit_in.features).push_back(in.features[i]);
    const bool comparable = int(held.size()) >= least_held_out;
    if (!comparable) fit_in.features = in.features;

    // Every model starts from the points and the lens as they are now.
    struct tried {
        model_fit_result fit;
        control_points points;
        rectify_result estimate;
        lens_state lens;
        std::vector<rejection_step> steps;
        bool left_where_needed = false;
    };
    // The settings' three models: the right image alone, both images turned, and the lens
    // corrected. With the lens corrected the left image is turned too only where the right
    // image alone cannot bring the corrected rows of the features together: where a lens bends
    // rows, the features the models are judged by lie mostly where the points do not (a
    // chessboard's repeated squares match none), and a turn they favour may part the rows
    // where the points are.
    struct candidate {
        model_form form;
        bool left_where_needed;
    };
    const candidate candidates[] = {
        {model_form::right_only, false}, {model_form::both_images, false}, {model_form::right_only_lens, true}};
    const control_points start = *points;
    const lens_state start_lens = *lens;
    std::vector<tried> all;
    model_choice choice;
    for (const candidate& c : candidates) {
        // Without a lens found yet the lens corrected is tried too: the points found again on
        // the rows of its fit may show one (a rig whose chessboard hides its lens from the
        // first matches).
        tried t{model_fit_result(), start, rectify_result(), start_lens, {}, c.left_where_needed};
        // The features the turn of both images rests on are not those it is judged by; the
        // right image alone rests on none of them.
        const model_fit_inputs& form_in = c.form == model_form::right_only ? in : fit_in;
        t.fit = fit_form(&t.points, &t.lens, settings, form_in, c.form, c.left_where_needed, iterate, &t.estimate,
                         steps ? &t.steps : nullptr);
        if (t.fit.cancelled) return t.fit;
        model_trial trial;
        trial.form = t.fit.form;
        trial.rectified = t.fit.rectified;
        if (t.fit.rectified) {
            t.fit.verdict = judge_fit(t.points, t.lens, in, t.fit);
            trial.verdict = t.fit.verdict;
            if (comparable) held_out_rows(t.points, held, in.tolerance, &trial);
        } else {
            trial.failure = t.estimate.failure;
        }
        choice.trials.push_back(trial);
        all.push_back(std::move(t));
        if (c.form == model_form::right_only && trial.sound() &&
            (!comparable || trial.held_p50 <= close_enough(in.tolerance))) {
            choice.why = choice_why::right_sound;
            choice.margin = close_enough(in.tolerance);
            break;
        }
    }
    // The models in the order of the forms they fitted, the simplest first.
    {
        std::vector<size_t> order(all.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return choice.trials[a].form < choice.trials[b].form; });
        std::vector<tried> sorted_all;
        std::vector<model_trial> sorted_trials;
        for (size_t i : order) {
            sorted_all.push_back(std::move(all[i]));
            sorted_trials.push_back(choice.trials[i]);
        }
        all.swap(sorted_all);
        choice.trials.swap(sorted_trials);
    }

    // The choice: of the sound forms that keep nearly as many control points as each simpler
    // sound form (a richer form that explains fewer of the matched points than a simpler one
    // is not taken in its place, whatever the features say: they may lie where the points do
    // not), the simplest within the margin of the best one's held-out rows; without held-out
    // rows to compare, the simplest sound one.
    int chosen = -1;
    if (choice.why == choice_why::right_sound) {
        chosen = 0;
    } else {
        int sound = 0;
        for (const model_trial& t : choice.trials) sound += t.sound();
        // The points found again on a form's rows count: they are matched points its rows explain.
        auto eligible = [&](size_t i) {
            const model_trial& t = choice.trials[i];
            if (!t.sound()) return false;
            for (size_t k = 0; k < i; ++k)
                if (choice.trials[k].sound() &&
                    t.verdict.used < least_points_kept_share * choice.trials[k].verdict.used)
                    return false;
            return true;
        };
        // The rows are compared twice: their clipped root mean square counts the features off
        // their rows, the median how close the features on their rows come. Where many held-out
        // features are false matches, the root mean square is theirs alone and a model whose
        // rows are clearly closer everywhere else would not show.
        double best = INFINITY, best_median = INFINITY;
        for (size_t i = 0; i < choice.trials.size(); ++i)
            if (eligible(i) && comparable) {
                best = std::min(best, choice.trials[i].held_score);
                best_median = std::min(best_median, choice.trials[i].held_p50);
            }
        if (sound > 0) {
            choice.margin = comparable ? std::max(margin_px, margin_share * best) : 0;
            choice.median_margin = comparable ? std::max(margin_px, margin_share * best_median) : 0;
            for (size_t i = 0; i < choice.trials.size() && chosen < 0; ++i)
                if (eligible(i) && (!comparable || (choice.trials[i].held_score <= best + choice.margin &&
                                                    choice.trials[i].held_p50 <= best_median + choice.median_margin)))
                    chosen = int(i);
            choice.why = sound == 1   ? choice_why::only_sound
                         : comparable ? choice_why::within_margin
                                      : choice_why::simplest_sound;
        } else {
            // None is sound: the rectified one whose rows agree best, or the simplest.
            for (size_t i = 0; i < choice.trials.size(); ++i) {
                const model_trial& t = choice.trials[i];
                if (!t.rectified) continue;
                if (chosen < 0 || (comparable && t.held_score < choice.trials[size_t(chosen)].held_score))
                    chosen = int(i);
            }
            choice.why = chosen < 0 ? choice_why::none_rectified : choice_why::none_sound;
            if (chosen < 0) chosen = 0;
        }
    }
    tried& kept = all[size_t(chosen)];
    // A turn of both images fitted without the held-out features is fitted again with all of
    // them, so that the automatic choice gives what that model gives on its own.
    if (comparable && form_turns_left(kept.fit.form) && kept.fit.rectified) {
        tried again{model_fit_result(), start, rectify_result(), start_lens, {}, false};
        again.left_where_needed = kept.left_where_needed;
        again.fit = fit_form(&again.points, &again.lens, settings, in,
                             kept.left_where_needed ? model_form::right_only_lens : kept.fit.form,
                             kept.left_where_needed, iterate, &again.estimate, steps ? &again.steps : nullptr);
        if (again.fit.cancelled) return again.fit;
        if (again.fit.rectified) {
            again.fit.verdict = judge_fit(again.points, again.lens, in, again.fit);
            if (!again.fit.verdict.weak || kept.fit.verdict.weak) kept = std::move(again);
        }
    }
    *points = std::move(kept.points);
    *estimate = kept.estimate;
    *lens = std::move(kept.lens);
    if (steps) steps->insert(steps->end(), kept.steps.begin(), kept.steps.end());
    model_fit_result out = kept.fit;
    out.choice = std::move(choice);
    return out;
}

}  // namespace

reason choice_reason(const model_choice& choice)
{
    double best = INFINITY, best_median = INFINITY;
    for (const model_trial& t : choice.trials)
        if (t.sound() && t.held_score >= 0) {
            best = std::min(best, t.held_score);
            best_median = std::min(best_median, t.held_p50);
        }
    switch (choice.why) {
        case choice_why::fixed:
            return reason();
        case choice_why::right_sound:
            return reason(reason_id::model_right_sound, {QString::asprintf("%.2f", choice.margin)});
        case choice_why::within_margin:
            return reason(reason_id::model_within_margin,
                          {QString::asprintf("%.2f", choice.margin), QString::asprintf("%.2f", best),
                           QString::asprintf("%.2f", choice.median_margin), QString::asprintf("%.2f", best_median)});
        case choice_why::simplest_sound:
            return reason(reason_id::model_simplest_sound);
        case choice_why::only_sound:
            return reason(reason_id::model_only_sound);
        case choice_why::none_sound:
            return reason(reason_id::model_none_sound);
        case choice_why::none_rectified:
            return reason(reason_id::model_none_rectified);
    }
    return reason();
}

model_fit_result fit_model(control_points* points, lens_state* lens, const rectify_settings& settings,
                           const model_fit_inputs& in, bool iterate, rectify_result* estimate,
                           std::vector<rejection_step>* steps)
{
    // A fit that may be stopped starts from copies it can go back to: a stopped fit is no
    // result, and leaves nothing of its passes behind.
    control_points points_before;
    lens_state lens_before;
    if (in.cancelled) {
        points_before = *points;
        lens_before = *lens;
    }
    const size_t steps_before = steps ? steps->size() : 0;
    refresh_lens(lens, *points, in);
    model_fit_result out;
    if (settings.model == setting::automatic) {
        out = choose_model(points, lens, settings, in, iterate, estimate, steps);
    } else {
        // With the lens corrected, the left image is turned too only where the right image
        // alone cannot bring the corrected rows together.
        out = fit_form(points, lens, settings, in, form_of_model(settings.model),
                       settings.model == setting::lens_corrected, iterate, estimate, steps);
        if (out.rectified && !out.cancelled) out.verdict = judge_fit(*points, *lens, in, out);
    }
    if (out.cancelled) {
        *points = std::move(points_before);
        points->clear_rectification();
        *lens = std::move(lens_before);
        *estimate = rectify_result();
        if (steps) steps->resize(steps_before);
        model_fit_result stopped;
        stopped.cancelled = true;
        return stopped;
    }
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
