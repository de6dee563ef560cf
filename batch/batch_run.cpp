/*
 * Takes one pair from its file names to its written images and a JSON report. plan_pair settles
 * the order of the views and the output names without running the pipeline, so check_run_outputs
 * can call it ahead of the run; it must get the same settings and options as rectify_pair later,
 * or other names are checked than are written. rectify_pair plans again and hands the result to
 * run_planned, which runs the pipeline and builds the report stage by stage. The helpers that
 * return JSON read the state the pipeline was left in, so they are called only after the run.
 */
#include "batch/batch_run.h"

#include "pair_model/control_points.h"
#include "photo_files/image_pair.h"
#include "photo_files/stereo_file.h"
#include "pipeline/failure_words.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "support/file_names.h"
#include "support/settings_store.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

namespace {

// Nested by rows: entry [r][c] of the JSON is M(r, c).
QJsonArray matrix_json(const cv::Matx33d& M)
{
    QJsonArray rows;
    for (int r = 0; r < 3; ++r) rows.append(QJsonArray{M(r, 0), M(r, 1), M(r, 2)});
    return rows;
}

// Draws over its own line: \r goes back to the start, and the line is ended only when done reaches
// total. With 25 of 100 points, filled is 25 * 40 / 100 = 10, so ten '#' and thirty spaces. A
// total of 0 gives a full bar instead of a division by zero. done has to lie between 0 and total,
// since both lengths are cast to size_t.
void draw_progress(int done, int total)
{
    const int width = 40, filled = total > 0 ? done * width / total : width;
    std::fprintf(stderr, "\r  [%s%s] %d/%d points", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), ' ').c_str(), done, total);
    if (done == total) std::fprintf(stderr, "\n");
    // No line end is written until the last point, so the bar is flushed by hand to show each
    // step.
    std::fflush(stderr);
}

// Lists every control point, used or not. Figures that a point does not have are left out as keys
// and not written as zeros, so a reader must test for "predicted", "rectified_right" and
// "disparity".
QJsonArray points_json(const pair_pipeline& pipeline)
{
    const control_points& points = pipeline.points();
    QJsonArray list;
    for (int i = 0; i < points.count(); ++i) {
        const control_point* t = points.point(i);
        QJsonObject o{{"id", i + 1},
                      {"left", QJsonArray{t->left_x, t->left_y}},
                      {"right", QJsonArray{t->right_x, t->right_y}},
                      {"right_subpixel", QJsonArray{t->right_xf(), t->right_yf()}},
                      {"status", t->match_status},
                      {"status_text", t->status_text()},
                      {"correlation", t->correlation},
                      {"used", t->used},
                      {"refound", t->refound},
                      {"outlier", t->outlier}};
        const partner_prediction p = pipeline.predicted_partner(t->left_x, t->left_y);
        if (p.valid)
            o["predicted"] = QJsonObject{
                {"position", QJsonArray{p.x, p.y}},
                {"uncertainty", p.uncertainty},
                {"local", p.local},
                {"mapping", QJsonArray{p.mapping[0][0], p.mapping[0][1], p.mapping[1][0], p.mapping[1][1]}}};
        // The points are reported even when the estimate failed, so the pipeline is asked first
        // whether there is a rectification to apply. The 1 passed to rectify_position picks the
        // right view.
        if (pipeline.rectified() && t->used) {
            double rx = 0, ry = 0;
            points.rectify_position(1, t->right_xf(), t->right_yf(), rx, ry);
            const point_2d d = points.rectified_disparity(t->left_x, t->left_y, t->right_xf(), t->right_yf());
            o["rectified_right"] = QJsonArray{rx, ry};
            o["disparity"] = QJsonArray{d.x, d.y};
        }
        list.append(o);
    }
    return list;
}

// The window figures appear only when a window was set. nearest_point is counted from 1 to match
// the "id" of the tags. "disparity" is the nearest one after the shift: -12 with a shift of 20
// gives 8.
QJsonObject frame_json(const stereo_frame& frame)
{
    QJsonObject o{{"frame", QJsonObject{{"left_x", frame.left_x},
                                        {"right_x", frame.right_x},
                                        {"top", frame.top},
                                        {"width", frame.width},
                                        {"height", frame.height}}},
                  {"cropped", frame.cropped}};
    if (frame.window)
        o["window"] = QJsonObject{{"nearest_disparity", frame.nearest},
                                  {"nearest_point", frame.nearest_point + 1},
                                  {"shift", frame.shift},
                                  {"disparity", frame.nearest + frame.shift}};
    return o;
}

// The reason is written whether the verdict is weak or not, and in English whatever the language
// setting, unlike the error text that run_planned makes from the same reason.
QJsonObject verdict_json(const verdict_figures& verdict)
{
    return QJsonObject{{"weak", verdict.weak},
                       {"reason", verdict.why.english()},
                       {"used", verdict.used},
                       {"refound", verdict.refound},
                       {"matched", verdict.matched},
                       {"hull_share", verdict.hull_share},
                       {"unused_checked", verdict.unused_checked},
                       {"unused_p50", verdict.unused_p50},
                       {"unused_p95", verdict.unused_p95},
                       {"features_checked", verdict.features_checked},
                       {"features_p50", verdict.features_p50},
                       {"features_p95", verdict.features_p95},
                       {"features_on_rows", verdict.features_on_rows},
                       {"covered_share", verdict.covered_share},
                       {"common_share", verdict.common_share},
                       {"features_vouch", verdict.features_vouch}};
}

// How the automatic model chose: why, and every model tried with its figures.
QJsonObject choice_json(const pair_pipeline& pipeline)
{
    const model_choice_figures choice = pipeline.choice();
    QJsonArray trials;
    for (const model_trial_figures& t : choice.trials) {
        QJsonObject o{{"model", QString::fromLatin1(t.name)}, {"rectified", t.rectified}};
        // A model that gave a rectification is listed with its verdict, one that did not with the
        // code of its failure; the two sets of keys do not mix.
        if (t.rectified) {
            o["doubtful"] = t.verdict.weak;
            if (t.verdict.weak) o["reason"] = t.verdict.why.english();
            o["used"] = t.verdict.used;
        } else {
            o["error_code"] = failure_code_name(t.why_not.code);
        }
        o["held_out"] = t.held_out;
        // Without held-out points there is nothing to take these figures from, so only the count 0
        // is written.
        if (t.held_out > 0) {
            o["held_out_p50"] = t.held_p50;
            o["held_out_p95"] = t.held_p95;
            o["held_out_score"] = t.held_score;
        }
        trials.append(o);
    }
    return QJsonObject{{"chosen", QString::fromLatin1(pipeline.form_name())},
                       {"why", choice.why.english()},
                       {"margin", choice.margin},
                       {"median_margin", choice.median_margin},
                       {"tried", trials}};
}

// The lens as estimated from the pair, and whether the rectification corrects it.
QJsonObject lens_json(const pair_pipeline& pipeline)
{
    // The estimate is reported whether it is applied or not; "corrected" comes from the lens the
    // control points carry, not from this one. Index 0 is the left view and 1 the right. For the
    // row bend the larger of the two views counts: 0.4 and 0.7 give 0.7.
    const lens_figures e = pipeline.lens();
    return QJsonObject{{"model", "division"},
                       {"k_left", e.lens.k[0]},
                       {"k_right", e.lens.k[1]},
                       {"corner_shift_left_px", e.lens.corner_shift(0)},
                       {"corner_shift_right_px", e.lens.corner_shift(1)},
                       {"row_bend_px", std::max(e.lens.row_bend(0), e.lens.row_bend(1))},
                       {"rows_parted_px", pipeline.lens_parting()},
                       {"matches", e.inliers},
                       {"epipolar_rms_px", e.rms},
                       {"epipolar_rms_uncorrected_px", e.rms_none},
                       {"corrected", !pipeline.points().lens().none()}};
}

// Runs the pair through the pipeline and writes the report from what each step left.
batch_result run_planned(pair_pipeline& pipeline, const batch_files& files, const settings_store& settings,
                         const batch_options& options)
{
    // Filled step by step through the reference report below, so that a return at any point
    // carries what was gathered until then.
    batch_result out;
    const int language = settings.item(setting::language).as_int();
    // Returns a copy of out with the error added; the report entries made so far go with it, which
    // is why each block below adds its figures before the next check can return.
    const auto fail = [&](const failure& f) {
        out.error = failure_text(f, language, QStringLiteral("\n"));
        out.error_code = failure_code_name(f.code);
        return out;
    };
    QJsonObject& report = out.report;
    QJsonObject times;
    QElapsedTimer clock;
    // Stores the milliseconds since the previous lap and starts anew, so the times of the stages
    // do not overlap.
    auto lap = [&](const char* stage) {
        times[stage] = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
    };
    // Has to run before the first lap. The time of the first stage therefore includes the setting
    // up between here and the run.
    clock.start();

    report["left"] = files.left;
    report["right"] = files.right;
    report["one_file"] = files.one_file;
    report["swapped"] = options.swap;
    report["layout"] = stereo_layout_name(options.layout);
    QJsonObject used_settings;
    for (int i = 0; i < settings.count(); ++i) {
        const setting_item& item = settings.item(i);
        // Entries of type None carry no value and are left out.
        if (item.type != setting_item::None) used_settings[item.name] = item.as_text();
    }
    report["settings"] = used_settings;

    // The pipeline takes its settings here, ahead of the run that works by them.
    pipeline.set_settings(read_pair_settings(settings));
    run_hooks hooks;
    if (options.progress) hooks.progress = draw_progress;
    // The report's time of each stage, in the order of run_stage.
    static constexpr const char* stage_times[] = {nullptr,      "load_ms", "pyramid_ms", "grid_ms",      "match_ms",
                                                  "rectify_ms", "warp_ms", "save_ms",    "save_left_ms", "anaglyph_ms"};
    // The table is indexed by the number of the stage, so a stage added before anaglyph without a
    // name here stops the build. This holds as long as anaglyph is the last of them.
    static_assert(std::size(stage_times) == size_t(run_stage::anaglyph) + 1, "a time for every stage");
    hooks.stage_ended = [&](run_stage stage) {
        const char* key = stage_times[int(stage)];
        // A stage without a name returns before the lap, so the clock runs on and its time falls
        // to the next stage that has one.
        if (!key) return;
        lap(key);
        // The prior is made between the coarse and the fine pyramid levels: its time is its own.
        if (stage == run_stage::prepare && pipeline.prior().attempted) {
            // lap has just stored the whole time, which is now parted: 900 ms with a prior of 300
            // ms become 600 for the pyramids and 300 for the prior.
            times["prior_ms"] = pipeline.prior_ms();
            times["pyramid_ms"] = times["pyramid_ms"].toDouble() - pipeline.prior_ms();
        }
    };
    pair_run run(pipeline, hooks);
    // The names come from plan_pair as they are; an empty one stands for an output that is not
    // wanted.
    output_plan plan;
    plan.layout = options.layout;
    plan.output = files.output;
    plan.rectified_left = files.rectified_left;
    plan.anaglyph = files.anaglyph;
    std::vector<rejection_pass> steps;
    run_outputs written;
    // Only a stereo file is passed the swap. For two photos plan_pair has already exchanged the
    // names, and swapping again here would undo it.
    const failure failed = run.run(files.one_file ? pair_source::stereo_file(files.left, options.swap)
                                                  : pair_source::two_photos(files.left, files.right),
                                   plan, &steps, &written);
    // The report holds what each step that ran left.
    const run_stage stage = failed ? run.failed_stage() : run_stage::none;
    // True when the run got past stage s, which rests on the stages being numbered in the order
    // they run. After a failure in warp, reached(estimate) is true and reached(warp) is false;
    // without a failure it is true for all.
    const auto reached = [&](run_stage s) { return !failed || int(stage) > int(s); };
    // Without loaded photos there are no sizes to report, so the report ends with the names and
    // settings.
    if (!reached(run_stage::load)) return fail(failed);
    report["width"] = pipeline.width();
    report["height"] = pipeline.height();
    const prior_figures prior = pipeline.prior();
    // No "prior" key means that none was tried; one that was tried and failed is there with "made"
    // and the reason.
    if (prior.attempted)
        report["prior"] = QJsonObject{{"made", prior.made},
                                      {"why", pipeline.prior_failure().english()},
                                      {"level", prior.level},
                                      {"features_left", prior.features_left},
                                      {"features_right", prior.features_right},
                                      {"matches", prior.matches}};
    // A pair from one file whose order is a guess is never swapped for its look: the report
    // says it.
    report["views_look_reversed"] = pipeline.views_look_reversed();
    if (pipeline.views_look_reversed())
        report["warning"] = reason_text(reason(reason_id::views_look_reversed), language);
    // The control points and passes below exist only once the search is through.
    if (!reached(run_stage::search)) return fail(failed);

    QJsonArray iterations;
    for (const auto& s : steps)
        iterations.append(QJsonObject{{"iteration", s.iteration},
                                      {"used", s.used},
                                      {"total", s.total},
                                      {"average", s.average},
                                      {"largest", s.largest},
                                      {"threshold", s.threshold},
                                      {"worst", s.worst},
                                      {"dropped", s.dropped}});
    report["iterations"] = iterations;
    // Points and lens are written ahead of the check for the estimate, so that a pair whose
    // estimate failed can still be judged by its matches.
    report["tags"] = points_json(pipeline);
    // Looks up the name of the configured choice by its number. This is what was asked for;
    // "model_used" below is the form the pipeline ended with, and the two can differ when the
    // model is chosen automatically.
    for (const auto& choice : settings.item(setting::rectification_model).choices)
        if (choice.first == settings.item(setting::rectification_model).as_int())
            report["rectification_model"] = choice.second;
    report["lens"] = lens_json(pipeline);
    if (!reached(run_stage::estimate)) return fail(failed);
    report["model_used"] = QString::fromLatin1(pipeline.form_name());
    // Trials exist only where several models were tried, so a fixed model gives no "model_choice".
    if (!pipeline.choice().trials.empty()) report["model_choice"] = choice_json(pipeline);
    const estimate_figures estimate = pipeline.estimate();
    report["fundamental"] = matrix_json(estimate.F);
    report["H1"] = matrix_json(estimate.H1);
    report["H2"] = matrix_json(estimate.H2);
    report["right_homography"] = pipeline.settings().rectify.refine_right ? "refined" : "as derived";
    report["left_warped"] = pipeline.left_changes();
    // largest_residual also hands back a point through this argument; the report does not use it.
    int worst = -1;
    report["average_residual"] = pipeline.points().average_residual();
    report["largest_residual"] = pipeline.points().largest_residual(worst);
    const verdict_figures verdict = pipeline.verdict();
    report["verdict"] = verdict_json(verdict);
    // Past this check the images have been warped, and the only failures left are those of saving.
    if (!reached(run_stage::warp)) return fail(failed);

    // Every output of both views has the same frame: the window and crop the settings ask for.
    if (plan.both_views()) report["stereo"] = frame_json(written.frame);
    // Entered before the failure is returned, so that a run that failed while saving still tells
    // which files it had written, and how long its stages took.
    report["outputs"] = QJsonArray::fromStringList(written.written);
    report["times"] = times;
    if (failed) return fail(failed);
    // The result is written, but a rectification that rests on too little is no success.
    if (verdict.weak) {
        // The images stay on the disk and the report is complete; the code "doubtful" lets a
        // caller tell this case from a run that failed in a stage.
        out.error = doubtful_text(verdict.why, language);
        out.error_code = QStringLiteral("doubtful");
        return out;
    }
    // The one place that sets ok: every stage has passed and the verdict is not weak.
    out.ok = true;
    return out;
}

}  // namespace

// Fills *files with the names alone; whether they are free or clash is for check_run_outputs to
// find. Expects a fresh batch_files, since rectified_left is set only when it is wanted. After a
// false the names are incomplete.
bool plan_pair(const QString& first, const QString& second, const settings_store& settings,
               const batch_options& options, batch_files* files, QString* error)
{
    files->one_file = second.isEmpty();
    if (files->one_file) {
        // Both views are in the one file. The swap cannot be shown by exchanging equal names, so
        // run_planned passes it on with the file.
        files->left = files->right = first;
    } else {
        // The swap comes after the ordering and reverses its result. Done before, it could be lost
        // when the names are put in order.
        order_image_pair(first, second, &files->left, &files->right);
        if (options.swap) std::swap(files->left, files->right);
    }
    // The settings refuse such suffixes; this keeps a caller that fills them in otherwise
    // from writing elsewhere.
    for (int index : {int(setting::rectified_name_suffix), int(setting::anaglyph_name_suffix),
                      int(setting::stereo_name_suffix), int(setting::rectified_left_name_suffix)}) {
        const setting_item& item = settings.item(index);
        if (!safe_name_suffix(item.as_string())) {
            *error = QStringLiteral("The setting %1 (\"%2\") may not hold '/', '\\', \"..\" or control characters.")
                         .arg(item.name, item.as_string());
            return false;
        }
    }
    // An image written from an MPO or JPS file is a JPEG unless a format is asked for.
    const auto format = [&](const QString& source) {
        // A format that was asked for comes first, then jpg for stereo files; an empty result
        // leaves the choice to output_name.
        return !options.format.isEmpty()     ? options.format
               : is_stereo_file_name(source) ? QStringLiteral("jpg")
                                             : QString();
    };
    const auto suffix = [&settings](int item) { return settings.item(item).as_string(); };
    if (options.layout == stereo_layout::right) {
        // Named after the right photo, while the other outputs are named after the left. With one
        // stereo file both are the same path, so only the two suffixes keep the rectified images
        // apart, and equal ones are refused by check_run_outputs as a double write.
        files->output =
            output_name(files->right, suffix(setting::rectified_name_suffix), options.out_dir, format(files->right));
        // The left image is written only for models that may change the left view; right_only
        // leaves it as it is.
        if (settings.item(setting::rectification_model).as_int() != setting::right_only)
            files->rectified_left = output_name(files->left, suffix(setting::rectified_left_name_suffix),
                                                options.out_dir, format(files->left));
    } else {
        const QString fixed = stereo_layout_suffix(options.layout);
        // A layout with a fixed ending uses it even when another format was asked for; the format
        // counts only where the layout has none.
        files->output = output_name(files->left, suffix(setting::stereo_name_suffix), options.out_dir,
                                    fixed.isEmpty() ? format(files->left) : fixed);
    }
    // An empty name means no anaglyph, both to check_run_outputs and to the output plan.
    files->anaglyph = options.anaglyph ? output_name(files->left, suffix(setting::anaglyph_name_suffix),
                                                     options.out_dir, format(files->left))
                                       : QString();
    return true;
}

batch_result rectify_pair(pair_pipeline& pipeline, const QString& first, const QString& second,
                          const settings_store& settings, const batch_options& options)
{
    // Used only when planning fails: the result then has an error and the code "settings", but
    // none of the report entries. Otherwise run_planned makes a result of its own.
    batch_result out;
    batch_files files;
    if (!plan_pair(first, second, settings, options, &files, &out.error)) {
        out.error_code = QStringLiteral("settings");
        return out;
    }
    return run_planned(pipeline, files, settings, options);
}
