/*
 * Translates the results of measuring and rectifying into the pipeline's own types, field by field
 * and without judging them. The overloads of figures_of are picked by the type of their argument;
 * the one for a model choice calls the one for a verdict, and failure_of, for each of its trials.
 * A rectify_result is split between two functions: failure_of takes its failure and detail,
 * figures_of its matrices and thresholds.
 */
#include "pipeline/library_figures.h"

// Several causes share one code: singular and no_residual both become no_rectification, and
// unknown_method is reported as fundamental. The file, why and limit of the failure stay unset,
// since the result offers nothing for them here.
failure failure_of(const rectify_result& r)
{
    failure f;
    // Copied whatever the outcome, so a detail alone doesn't mean failure: only the code decides
    // failed().
    f.detail = r.detail;
    switch (r.failure) {
        case rectify_failure::none:
            break;
        case rectify_failure::too_few_points:
            f.code = failure_code::too_few_points;
            break;
        case rectify_failure::too_few_used:
            f.code = failure_code::too_few_used;
            break;
        case rectify_failure::needs_seven:
            f.code = failure_code::needs_seven;
            break;
        case rectify_failure::needs_eight:
            f.code = failure_code::needs_eight;
            break;
        case rectify_failure::unknown_method:
        case rectify_failure::fundamental:
            f.code = failure_code::fundamental;
            break;
        case rectify_failure::homographies:
            f.code = failure_code::homographies;
            break;
        case rectify_failure::cancelled:  // no failure: the caller asked for it
            break;
        case rectify_failure::singular:
        case rectify_failure::no_residual:
            f.code = failure_code::no_rectification;
            break;
    }
    return f;
}

// Each figure is copied by a line of its own; one added to both types arrives only once it has a
// line here too.
verdict_figures figures_of(const rectification_verdict& v)
{
    verdict_figures f;
    f.used = v.used;
    f.refound = v.refound;
    f.used_median = v.used_median;
    f.used_largest = v.used_largest;
    f.matched = v.matched;
    f.hull_share = v.hull_share;
    f.unused_checked = v.unused_checked;
    f.unused_p50 = v.unused_p50;
    f.unused_p95 = v.unused_p95;
    f.features_checked = v.features_checked;
    f.features_p50 = v.features_p50;
    f.features_p95 = v.features_p95;
    f.features_on_rows = v.features_on_rows;
    f.covered_share = v.covered_share;
    f.common_share = v.common_share;
    f.features_vouch = v.features_vouch;
    f.weak = v.weak;
    f.why = v.why;
    return f;
}

// Converts a single pass of the rejection loop; a caller with a series of them converts each in
// turn.
rejection_pass figures_of(const rejection_step& s)
{
    rejection_pass p;
    p.iteration = s.iteration;
    p.used = s.used;
    p.total = s.total;
    p.average = s.average;
    p.largest = s.largest;
    p.threshold = s.threshold;
    p.worst = s.worst;
    p.dropped = s.dropped;
    return p;
}

// Doesn't look at r.failure: the matrices are handed on as they stand, so a caller has to ask
// failure_of whether they come from a successful estimate.
estimate_figures figures_of(const rectify_result& r)
{
    estimate_figures f;
    f.F = r.F;
    f.H1 = r.H1;
    f.H2 = r.H2;
    f.threshold = r.threshold;
    f.set_threshold = r.set_threshold;
    return f;
}

// Tells three cases apart: a null p leaves attempted unset here, a prior that isn't valid gives
// attempted without made, and a valid one gives both. The counts are filled in for the last two
// alike.
prior_figures figures_of(const search_prior* p)
{
    prior_figures f;
    if (!p) return f;
    f.attempted = true;
    f.made = p->valid;
    f.level = p->level;
    f.features_left = p->features_left;
    f.features_right = p->features_right;
    f.matches = int(p->matches.size());
    return f;
}

partner_prediction figures_of(const prior_prediction& made)
{
    partner_prediction out;
    out.valid = made.valid;
    out.local = made.local;
    out.x = made.x;
    out.y = made.y;
    // Row and column keep their places: made.a[0][1] becomes mapping[0][1].
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) out.mapping[r][c] = made.a[r][c];
    out.uncertainty = made.uncertainty;
    return out;
}

// The trials keep the order they have in choice, so an index into one list fits the other.
model_choice_figures figures_of(const model_choice& choice)
{
    model_choice_figures out;
    out.why = choice_reason(choice);
    out.margin = choice.margin;
    out.median_margin = choice.median_margin;
    for (const model_trial& t : choice.trials) {
        model_trial_figures f;
        f.name = model_form_name(t.form);
        f.rectified = t.rectified;
        if (!t.rectified) {
            // A result made only to carry the trial's failure, so that failure_of remains the one
            // place that maps these codes. It has no detail to pass on, and a rectified trial
            // keeps why_not as it was constructed.
            rectify_result r;
            r.failure = t.failure;
            f.why_not = failure_of(r);
        }
        f.verdict = figures_of(t.verdict);
        f.held_out = t.held_out;
        f.held_p50 = t.held_p50;
        f.held_p95 = t.held_p95;
        f.held_score = t.held_score;
        out.trials.push_back(f);
    }
    return out;
}

// The figures go across unchecked, however few inliers the estimate has.
lens_figures figures_of(const lens_estimate& e)
{
    lens_figures f;
    f.lens = e.lens;
    f.inliers = e.inliers;
    f.rms = e.rms;
    f.rms_none = e.rms_none;
    return f;
}
