#pragma once
// The order of a pair's steps, written once: the batch program, the window's commands and the
// tests start a run (or one of its commands), never the pipeline's steps one after another.
//
//   open -> prepare (pyramids, prior) -> lay out -> search -> estimate (verdict) -> images
//        -> write (the planned outputs)
//
// Each command takes what the steps before it left in the pipeline and refuses (a failure of
// code out_of_order) where they did not run: no search without prepared pyramids, no estimate
// without control points, no images without a rectification. A command may be run again on
// its own (the window rectifies again after a Used click, or makes the images on request).
//
// The hooks are called from the thread that runs the command (the search's progress and
// point hooks from any of its worker threads, one at a time). None is needed.
#include "pipeline/failure.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/stereo_output.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// In the order a whole run passes them (tables indexed by a stage rely on it).
enum class run_stage { none, load, prepare, lay_out, search, estimate, warp, save, save_left, anaglyph };

struct run_hooks {
    // After each control point searched: how many are done of how many.
    std::function<void(int done, int total)> progress;
    // After each control point searched, with its index and what the search left in it
    // (searched false: it could not be searched at all and is unchanged).
    std::function<void(int index, const control_point& point, bool searched)> point_searched;
    // Asked before each control point and before each pass of the estimate's rejection loop;
    // true ends the search with what it found, or the estimate with the pair as it was before
    // it, without a failure (the run stops there).
    std::function<bool()> cancelled;
    // Called before each control point; returns when the run may go on (a front end holds the
    // search here while it asks whether to stop it).
    std::function<void()> hold;
    // After each stage that ended without a failure.
    std::function<void(run_stage)> stage_ended;
};

// Where a pair comes from: two photos, one stereo file (both names are then its name), or
// planes filled in place through pair_pipeline::planes() (a pair made in memory, under the
// names given).
struct pair_source {
    QString left, right;
    bool one_file = false;
    bool swapped = false;  // of one stereo file: its views taken the other way round
    bool in_memory = false;
    static pair_source two_photos(const QString& left, const QString& right)
    {
        return {left, right, false, false, false};
    }
    static pair_source stereo_file(const QString& path, bool swapped = false)
    {
        return {path, path, true, swapped, false};
    }
    static pair_source planes_filled(const QString& left = QString(), const QString& right = QString())
    {
        return {left, right, false, false, true};
    }
};

// The files a run writes once the pair is rectified: the layout's output (none when empty), the
// rectified left image where the rectification changes the left image (never when empty), and
// the anaglyph (none when empty).
struct output_plan {
    stereo_layout layout = stereo_layout::right;
    QString output, rectified_left, anaglyph;
    // The outputs need rectified planes of the left image of their own.
    bool both_views() const { return !anaglyph.isEmpty() || layout != stereo_layout::right; }
};

struct run_outputs {
    QStringList written;  // in the order written
    stereo_frame frame;   // the frame of every output of both views
};

class pair_run {
public:
    explicit pair_run(pair_pipeline& pipeline, run_hooks hooks = {});

    // Reads the pair and forgets everything of the one before; with replacing the pair held
    // (and what was measured on it) stays as it was when the new one cannot be read.
    failure open(const pair_source& source, bool replacing = false);
    // The pyramids and, where the settings ask for it, the search prior.
    failure prepare();
    // The grid of control points laid out and every point searched (the search prepared first
    // where it was not, and the prior made where the settings now ask for one). A cancel ends
    // it without a failure; cancelled() then says so.
    failure measure();
    // One control point at (x, y) of the left image in place of the grid, searched at once;
    // *searched (when given) is false where it could not be searched at all.
    failure probe(int x, int y, bool* searched = nullptr);
    // The fundamental matrix, the homographies and the verdict from the used points; with
    // iterate the rejection loop drops the worst points (its passes into *steps). A cancel
    // leaves the points as they were and no rectification, without a failure; cancelled()
    // then says so.
    failure estimate(bool iterate, std::vector<rejection_pass>* steps = nullptr);
    // The estimate again with the points it dropped used again (after the model changed).
    failure estimate_again_with_dropped(bool iterate);
    // The rectified images (the left one of its own with left_too, or where it changes); with
    // release_photos each photo warped is given back once its rectified image is made.
    failure images(bool left_too, bool release_photos = false);
    // The plan's files, from the rectified images (made here where they are missing); what was
    // written into *out (when given).
    failure write(const output_plan& plan, run_outputs* out = nullptr);

    // A whole run: open, prepare, measure, estimate with the rejection loop, images and the
    // plan's files. failed_stage() tells where a failure came from.
    failure run(const pair_source& source, const output_plan& plan, std::vector<rejection_pass>* steps,
                run_outputs* out);

    // The stage the last failure came from (none after success).
    run_stage failed_stage() const { return failed_; }
    // The last measure or estimate ended by a cancel.
    bool cancelled() const { return cancelled_; }

private:
    failure ended(run_stage stage, const failure& f);
    // The hooks' cancelled, noting in cancelled_ when it ends a step; null without one.
    std::function<bool()> cancel_hook();
    // The search prepared where it was not, and the prior made where the settings now ask for one.
    failure ready_search();
    pair_pipeline& pipeline_;
    run_hooks hooks_;
    run_stage failed_ = run_stage::none;
    bool cancelled_ = false;
};
