/*
 * Takes one pair through the pipeline's stages, from reading the photos to writing the files. The
 * planes, points and matrices stay in pipeline_, while this class keeps just its hooks, the last
 * failed stage and whether a cancel was seen. A failure tests true when something went wrong, so
 * each step returns early on a true value and its result goes through ended(). A cancel is not a
 * failure, so run() also has to look at cancelled_ after measuring and after estimating.
 */
#include "pipeline/pair_run.h"

#include "pair_model/control_points.h"

#include <utility>

pair_run::pair_run(pair_pipeline& pipeline, run_hooks hooks) : pipeline_(pipeline), hooks_(std::move(hooks)) {}

// Hands f back unchanged so that callers can return or test the call directly. A success also
// clears failed_, so a stage that failed earlier is forgotten as soon as another one ends well.
failure pair_run::ended(run_stage stage, const failure& f)
{
    if (f) {
        failed_ = stage;
        return f;
    }
    failed_ = run_stage::none;
    if (hooks_.stage_ended) hooks_.stage_ended(stage);
    return f;
}

failure pair_run::open(const pair_source& source, bool replacing)
{
    cancelled_ = false;
    failure f;
    // Planes in memory are tested for first, so they win over one_file, and replacing has no
    // effect on them. A single stereo file is read by its left name alone.
    if (source.in_memory)
        f = pipeline_.accept_planes(source.left, source.right);
    else if (source.one_file)
        f = replacing ? pipeline_.load_one_file_replacing(source.left, source.swapped)
                      : pipeline_.load_one_file(source.left, source.swapped);
    else
        f = replacing ? pipeline_.load_replacing(source.left, source.right) : pipeline_.load(source.left, source.right);
    return ended(run_stage::load, f);
}

std::function<bool()> pair_run::cancel_hook()
{
    // An empty function, not one that answers false, tells the pipeline that nobody can cancel.
    if (!hooks_.cancelled) return {};
    // The lambda holds this, so it must not be called after the run object is gone. It sets
    // cancelled_ only when the answer is true, so a later false never clears it.
    return [this] {
        if (!hooks_.cancelled()) return false;
        cancelled_ = true;
        return true;
    };
}

failure pair_run::prepare()
{
    if (!pipeline_.has_pair()) return ended(run_stage::prepare, failure(failure_code::out_of_order));
    return ended(run_stage::prepare, pipeline_.prepare_search());
}

failure pair_run::ready_search()
{
    // An already prepared search only gets its prior checked, and the prepare stage is not
    // reported a second time.
    if (!pipeline_.search_prepared()) return prepare();
    pipeline_.ensure_prior();
    return failure();
}

failure pair_run::measure()
{
    cancelled_ = false;
    if (const failure f = ready_search()) return f;
    if (const failure f = ended(run_stage::lay_out, pipeline_.lay_out())) return f;
    match_callbacks callbacks;
    callbacks.progress = hooks_.progress;
    callbacks.searched = hooks_.point_searched;
    callbacks.hold = hooks_.hold;
    callbacks.cancelled = cancel_hook();
    return ended(run_stage::search, pipeline_.match_points(callbacks));
}

failure pair_run::probe(int x, int y, bool* searched)
{
    if (searched) *searched = false;
    if (const failure f = ready_search()) return f;
    if (const failure f = ended(run_stage::lay_out, pipeline_.lay_out_one(x, y))) return f;
    // The single point just laid out is at index 0.
    return ended(run_stage::search, pipeline_.match_point(pipeline_.points().point(0), searched));
}

failure pair_run::estimate(bool iterate, std::vector<rejection_pass>* steps)
{
    cancelled_ = false;
    // Checked before the pipeline is touched: with no points the stage fails as out_of_order.
    if (pipeline_.points().count() == 0) return ended(run_stage::estimate, failure(failure_code::out_of_order));
    const failure f = pipeline_.rectify(iterate, steps, cancel_hook());
    // A stopped estimate did not end: it left the pair as it was before it.
    if (cancelled_) return f;
    return ended(run_stage::estimate, f);
}

failure pair_run::estimate_again_with_dropped(bool iterate)
{
    pipeline_.readmit_dropped_points();
    return estimate(iterate);
}

failure pair_run::images(bool left_too, bool release_photos)
{
    if (!pipeline_.rectified()) return ended(run_stage::warp, failure(failure_code::out_of_order));
    return ended(run_stage::warp, pipeline_.warp(left_too, release_photos));
}

failure pair_run::write(const output_plan& plan, run_outputs* out)
{
    // A caller that wants no report gets a local one, so the code below can fill out without
    // testing it for null.
    run_outputs unasked;
    if (!out) out = &unasked;
    // Images of the right view alone do not do for a plan with both views: with layout right and
    // an anaglyph named, both_views() is true, and a missing left image causes a new warp. The
    // photos are kept here.
    if (!pipeline_.warped() || (plan.both_views() && !pipeline_.left_warped()))
        if (const failure f = images(plan.both_views())) return f;
    if (!plan.output.isEmpty()) {
        const failure saved = write_stereo(pipeline_, plan.layout, plan.output, &out->frame);
        // Noted before the stage is reported, so a later failure still leaves this file listed in
        // out.
        if (!saved) out->written << plan.output;
        if (const failure f = ended(run_stage::save, saved)) return f;
    }
    if (pipeline_.left_changes() && !plan.rectified_left.isEmpty()) {
        const failure f = pipeline_.save(plan.rectified_left, pipeline_.rectified_left(), output_exif(pipeline_, 0));
        if (!f) out->written << plan.rectified_left;
        if (ended(run_stage::save_left, f)) return f;
    }
    if (!plan.anaglyph.isEmpty()) {
        image_plane anaglyph[3];
        failure f = stereo_anaglyph(pipeline_, anaglyph, plan.anaglyph, &out->frame);
        // Saved only if composing the planes succeeded; either failure skips the entry in written
        // and is reported as the anaglyph stage.
        if (!f) f = pipeline_.save(plan.anaglyph, anaglyph, output_exif(pipeline_, 0));
        if (!f) out->written << plan.anaglyph;
        if (ended(run_stage::anaglyph, f)) return f;
    }
    return failure();
}

failure pair_run::run(const pair_source& source, const output_plan& plan, std::vector<rejection_pass>* steps,
                      run_outputs* out)
{
    if (const failure f = open(source)) return f;
    if (const failure f = prepare()) return f;
    if (const failure f = measure()) return f;
    // measure() returns no failure after a cancel, so without this test the estimate would go
    // ahead on a partly searched grid.
    if (cancelled_) return failure();
    if (const failure f = estimate(true, steps)) return f;
    if (cancelled_) return failure();
    // Nothing after the estimate searches again: the memory of the search, and of a left photo
    // no output reads, is given back before the rectified images take theirs.
    pipeline_.release_search();
    if (!plan.both_views()) pipeline_.release_left_photo();
    // Nothing after the warp reads a photo it warped: each goes once its warp is done.
    if (const failure f = images(plan.both_views(), true)) return f;
    return write(plan, out);
}
