// One pair through the pipeline's steps, as the window and the batch program run it.
#include "../common/address_space.h"
#include "../common/bgr_planes.h"
#include "pipeline/failure_words.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

QString aloe(const char* name)
{
    return QString(EPILUNE_FIXTURES) + "/../data/aloe/" + name;
}

// A pair whose search cannot get the memory of its ranges; the exit status tells the outcome.
int search_without_memory()
{
    cv::Mat left(1500, 1500, CV_8UC3), right(1500, 1500, CV_8UC3);
    cv::RNG(5).fill(left, cv::RNG::UNIFORM, 0, 256);
    cv::RNG(6).fill(right, cv::RNG::UNIFORM, 0, 256);
    pair_pipeline pipeline;
    planes_from_bgr(pipeline.planes(), left);
    planes_from_bgr(pipeline.planes() + 3, right);
    pair_settings s = read_pair_settings(settings_store());
    s.measure.search_prior = 0;
    s.measure.pyramid_search = false;
    s.measure.select_interest_points = false;
    s.measure.control_point_count = 4;
    s.measure.search_range_x = s.measure.search_range_y = 20;
    pipeline.set_settings(s);
    pair_run run(pipeline);
    // Once with narrow ranges: every worker exists.
    const bool ready = !run.open(pair_source::planes_filled()) && !run.measure();
    s.measure.search_range_x = s.measure.search_range_y = 5000;
    pipeline.set_settings(s);
    rlimit tight;
    ::getrlimit(RLIMIT_AS, &tight);
    const rlimit loose = tight;
    tight.rlim_cur = address_space_in_use() + (64u << 20);
    ::setrlimit(RLIMIT_AS, &tight);
    const failure f = run.measure();
    // The words are made with the memory back: only the search is to run short.
    ::setrlimit(RLIMIT_AS, &loose);
    const QString words = failure_text(f, setting::language_english, "\n");
    std::fprintf(stderr, "ready %d, code %s: %s\n", ready, qPrintable(failure_code_name(f.code)), qPrintable(words));
    return ready && f.code == failure_code::search &&
                   words.contains("there is not enough memory for the search ranges set")
               ? 0
               : 1;
}

// A pair whose pyramids cannot get their memory: the failure names both photos, the pyramids
// being the pair's. The exit status tells the outcome.
int pyramids_without_memory()
{
    pair_pipeline pipeline;
    pair_settings s = read_pair_settings(settings_store());
    s.measure.search_prior = 0;
    pipeline.set_settings(s);
    pair_run run(pipeline);
    // Once with a small pair: every worker thread exists before the limit.
    const cv::Mat small(64, 64, CV_8UC3, cv::Scalar(10, 120, 240));
    planes_from_bgr(pipeline.planes(), small);
    planes_from_bgr(pipeline.planes() + 3, small);
    if (run.open(pair_source::planes_filled("a.jpg", "b.jpg")) || run.prepare()) return 3;
    const cv::Mat image(2400, 2400, CV_8UC3, cv::Scalar(10, 120, 240));
    planes_from_bgr(pipeline.planes(), image);
    planes_from_bgr(pipeline.planes() + 3, image);
    if (run.open(pair_source::planes_filled("left.jpg", "right.jpg"))) return 2;
    rlimit tight;
    ::getrlimit(RLIMIT_AS, &tight);
    const rlimit loose = tight;
    tight.rlim_cur = address_space_in_use() + (16u << 20);
    ::setrlimit(RLIMIT_AS, &tight);
    const failure f = run.prepare();
    ::setrlimit(RLIMIT_AS, &loose);
    const QString words = failure_text(f, setting::language_english, "\n");
    std::fprintf(stderr, "code %s: %s\n", qPrintable(failure_code_name(f.code)), qPrintable(words));
    return f.code == failure_code::pyramid_memory && words.startsWith("Failed to Load Image: left.jpg + right.jpg") ? 0
                                                                                                                    : 1;
}

}  // namespace

TEST(pipeline, pyramids_without_memory_name_both_photos_of_the_pair)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves its own memory and ends the process when it runs out";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(pyramids_without_memory()), testing::ExitedWithCode(0), "");
}

TEST(pipeline, a_real_pair_runs_every_step_and_the_left_image_is_never_resampled)
{
    pair_pipeline pipeline;
    settings_store settings;
    settings.item(setting::control_point_count).setValue(80);
    pipeline.set_settings(read_pair_settings(settings));
    pair_run run(pipeline);
    ASSERT_FALSE(run.open(pair_source::two_photos(aloe("aloeL.jpg"), aloe("aloeR.jpg"))));
    ASSERT_FALSE(run.measure());
    ASSERT_TRUE(pipeline.prior().made) << pipeline.prior_failure().english().toStdString();
    ASSERT_GT(pipeline.points().count(), 60);
    std::vector<rejection_pass> steps;
    const failure rectified = run.estimate(true, &steps);
    ASSERT_FALSE(rectified) << failure_text(rectified, setting::language_english).toStdString();
    EXPECT_FALSE(steps.empty());
    EXPECT_FALSE(pipeline.verdict().weak) << pipeline.verdict().why.english().toStdString();
    EXPECT_GT(pipeline.verdict().features_checked, 12) << "the prior's features check the result";

    // The left homography is the identity: the rectified left image is the loaded one, and
    // where an output warps it anyway, every sample comes out as it went in.
    ASSERT_FALSE(run.images(false));
    EXPECT_EQ(pipeline.rectified_left(), pipeline.planes());
    EXPECT_EQ(pipeline.rectified_right()[0].cols, pipeline.width());
    ASSERT_FALSE(run.images(true));
    ASSERT_NE(pipeline.rectified_left(), pipeline.planes());
    for (int k = 0; k < 3; ++k) {
        const image_plane &in = pipeline.planes()[k], &out = pipeline.rectified_left()[k];
        for (int y = 0; y < in.rows; ++y)
            for (int x = 0; x < in.cols; ++x)
                ASSERT_EQ(out.get(y, x), in.get(y, x)) << "plane " << k << " at (" << x << "," << y << ")";
    }

    // Outputs: never over a photo of the pair; the anaglyph of an unknown kind says so.
    QTemporaryDir dir;
    image_plane anaglyph[3];
    ASSERT_FALSE(pipeline.anaglyph(anaglyph, dir.filePath("a.png")));
    EXPECT_FALSE(pipeline.save(dir.filePath("a.png"), anaglyph));
    EXPECT_EQ(pipeline.save(aloe("aloeR.jpg"), pipeline.rectified_right()).code, failure_code::source_photo);
    pair_settings odd = pipeline.settings();
    odd.anaglyph_kind = 7;
    pipeline.set_settings(odd);
    const failure kind = pipeline.anaglyph(anaglyph, "x.png");
    EXPECT_EQ(kind.code, failure_code::anaglyph_kind);
    EXPECT_EQ(kind.kind, 7);
}

TEST(pipeline, a_photo_that_cannot_be_loaded_leaves_no_pair_and_names_the_file)
{
    QTemporaryDir dir;
    QFile empty(dir.filePath("empty.jpg"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    pair_pipeline pipeline;
    ASSERT_FALSE(pipeline.load(aloe("aloeL.jpg"), aloe("aloeR.jpg")));
    const failure f = pipeline.load(aloe("aloeL.jpg"), dir.filePath("empty.jpg"));
    EXPECT_EQ(f.code, failure_code::load);
    EXPECT_EQ(f.file, dir.filePath("empty.jpg"));
    EXPECT_EQ(f.why.id, reason_id::file_empty) << f.why.english().toStdString();
    EXPECT_FALSE(pipeline.has_pair());
    EXPECT_EQ(pipeline.points().count(), 0);
}

TEST(pipeline, a_search_without_memory_for_its_ranges_ends_as_a_search_failure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves its own memory and ends the process when it runs out";
#endif
    // In a process of its own: the heap of this one may hold freed blocks large enough for the
    // search's buffers, and then nothing would be asked of the system. The window and the batch
    // program both end the search on this failure and show its words.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(search_without_memory()), testing::ExitedWithCode(0), "");
}

TEST(pipeline, a_cancelled_search_keeps_what_it_found_and_leaves_the_rest_unsearched)
{
    pair_pipeline pipeline;
    pair_settings s = read_pair_settings(settings_store());
    s.measure.control_point_count = 60;
    s.measure.search_prior = 0;
    pipeline.set_settings(s);
    int done = 0, held = 0, reported = 0;  // the search's hooks are called one at a time
    run_hooks hooks;
    hooks.progress = [&done](int d, int) { done = d; };
    hooks.point_searched = [&reported](int, const control_point&, bool) { ++reported; };
    hooks.hold = [&held] { ++held; };
    hooks.cancelled = [&done] { return done >= 5; };
    pair_run run(pipeline, hooks);
    ASSERT_FALSE(run.open(pair_source::two_photos(aloe("aloeL.jpg"), aloe("aloeR.jpg"))));
    EXPECT_FALSE(run.measure()) << "a cancel is no failure";
    EXPECT_TRUE(run.cancelled());
    const int total = pipeline.points().count();
    int not_searched = 0;
    for (int i = 0; i < total; ++i)
        not_searched += pipeline.points().point(i)->match_status == control_point::NotSearched;
    EXPECT_GE(done, 5);
    EXPECT_LT(done, total) << "the search went on after the cancel";
    EXPECT_EQ(reported, done) << "every point searched is handed to the front end";
    EXPECT_GE(held, done) << "the search is held before every point";
    EXPECT_EQ(not_searched, total - done) << "every point searched is kept, every other one left as it was";
}

TEST(pipeline, a_stopped_estimate_leaves_the_points_as_the_search_left_them_and_no_rectification)
{
    pair_pipeline pipeline;
    pair_settings s = read_pair_settings(settings_store());
    s.measure.control_point_count = 60;
    s.measure.search_prior = 0;
    // A fixed model drops the points of the pair itself (the automatic one fits copies).
    s.rectify.model = setting::right_only;
    pipeline.set_settings(s);
    int asked = 0, stop_at = 0;  // stop_at 0: never
    std::vector<run_stage> ended;
    run_hooks hooks;
    hooks.cancelled = [&] { return stop_at > 0 && ++asked >= stop_at; };
    hooks.stage_ended = [&ended](run_stage stage) { ended.push_back(stage); };
    pair_run run(pipeline, hooks);
    ASSERT_FALSE(run.open(pair_source::two_photos(aloe("aloeL.jpg"), aloe("aloeR.jpg"))));
    ASSERT_FALSE(run.measure());
    // Points whose partners lie 25 rows off: the loop needs a pass for each to drop it.
    control_points& points = pipeline.points();
    std::vector<int> moved;
    for (int i = 0; i < points.count() && moved.size() < 4; ++i) {
        control_point* p = points.point(i);
        if (!p->used || p->match_status != control_point::Matched) continue;
        p->right_y += 25;
        p->sub_right_y += 25;
        moved.push_back(i);
    }
    ASSERT_EQ(moved.size(), 4u);
    const control_points before = points;
    std::vector<rejection_pass> steps(1);  // a pass of an earlier estimate, which stays
    stop_at = 3;
    ended.clear();
    EXPECT_FALSE(run.estimate(true, &steps)) << "a stop is no failure";
    EXPECT_TRUE(run.cancelled());
    EXPECT_EQ(asked, 3) << "the loop went on after the stop";
    EXPECT_TRUE(ended.empty()) << "a stopped estimate is reported as ended";
    EXPECT_FALSE(pipeline.rectified()) << "a rectification of a stopped estimate is held";
    EXPECT_EQ(steps.size(), 1u) << "the passes of a stopped estimate are kept";
    ASSERT_EQ(points.count(), before.count());
    for (int i = 0; i < points.count(); ++i) {
        const control_point &now = *points.point(i), &was = *before.point(i);
        EXPECT_EQ(now.used, was.used) << "point " << i;
        EXPECT_EQ(now.match_status, was.match_status) << "point " << i;
        EXPECT_EQ(now.right_yf(), was.right_yf()) << "point " << i;
    }

    // Not stopped, the same points rectify, and the moved ones are dropped.
    stop_at = 0;
    EXPECT_FALSE(run.estimate(true));
    EXPECT_FALSE(run.cancelled());
    EXPECT_TRUE(pipeline.rectified());
    EXPECT_EQ(ended, std::vector<run_stage>{run_stage::estimate});
    for (int i : moved) EXPECT_FALSE(points.point(i)->used) << "moved point " << i << " was kept";
}

TEST(pipeline, a_step_asked_for_before_the_steps_it_rests_on_is_refused_and_changes_nothing)
{
    pair_pipeline pipeline;
    pair_settings s = read_pair_settings(settings_store());
    s.measure.control_point_count = 40;
    s.measure.search_prior = 0;
    pipeline.set_settings(s);
    pair_run run(pipeline);
    // Without a pair: nothing to prepare, estimate or warp.
    EXPECT_EQ(run.prepare().code, failure_code::out_of_order);
    EXPECT_EQ(run.failed_stage(), run_stage::prepare);
    EXPECT_EQ(run.estimate(true).code, failure_code::out_of_order);
    EXPECT_EQ(run.images(false).code, failure_code::out_of_order);
    EXPECT_EQ(run.failed_stage(), run_stage::warp);

    // With a pair but no search prepared, a point is not searched on missing pyramids.
    ASSERT_FALSE(run.open(pair_source::two_photos(aloe("aloeL.jpg"), aloe("aloeR.jpg"))));
    ASSERT_FALSE(pipeline.lay_out());
    control_point point = *pipeline.points().point(0);
    bool searched = true;
    EXPECT_EQ(pipeline.match_point(&point, &searched).code, failure_code::out_of_order);
    EXPECT_FALSE(searched);
    EXPECT_EQ(point.match_status, control_point::NotSearched);
    EXPECT_EQ(pipeline.match_points().code, failure_code::out_of_order);
    EXPECT_EQ(pipeline.points().point(0)->match_status, control_point::NotSearched);
    // Measured but not rectified: no images.
    ASSERT_FALSE(run.measure());
    EXPECT_EQ(run.images(false).code, failure_code::out_of_order);
    EXPECT_FALSE(pipeline.warped());
    EXPECT_FALSE(failure_text(failed_with(failure_code::out_of_order), setting::language_english).isEmpty());
    EXPECT_EQ(failure_code_name(failure_code::out_of_order), "out_of_order");
}

TEST(pipeline, a_probe_prepares_the_search_it_needs_and_searches_its_one_point)
{
    pair_pipeline pipeline;
    pair_settings s = read_pair_settings(settings_store());
    s.measure.select_interest_points = false;
    pipeline.set_settings(s);
    pair_run run(pipeline);
    ASSERT_FALSE(run.open(pair_source::two_photos(aloe("aloeL.jpg"), aloe("aloeR.jpg"))));
    bool searched = false;
    ASSERT_FALSE(run.probe(300, 200, &searched));
    EXPECT_TRUE(pipeline.search_prepared());
    ASSERT_EQ(pipeline.points().count(), 1);
    EXPECT_TRUE(searched);
    const control_point* p = pipeline.points().point(0);
    EXPECT_EQ(p->left_x, 300);
    EXPECT_EQ(p->left_y, 200);
    EXPECT_NE(p->match_status, control_point::NotSearched);
}

TEST(pipeline, the_frame_of_both_images_warped_shows_each_photo_whole_or_fills_the_frame_as_set)
{
    // Books, both cameras turned far enough that the rectified photos lean into the frame's
    // corners: shares of a grid over each photo that its written image keeps, and of a grid
    // over each written image that its photo fills, under each frame.
    pair_pipeline pipeline;
    settings_store settings;
    settings.item(setting::rectification_model).setValue(setting::both_images);
    pipeline.set_settings(read_pair_settings(settings));
    pair_run run(pipeline);
    const QString books = QString(EPILUNE_FIXTURES) + "/../data/books/";
    ASSERT_FALSE(run.open(pair_source::two_photos(books + "left.jpg", books + "right.jpg")));
    ASSERT_FALSE(run.measure());
    const control_points measured = pipeline.points();
    const int w = pipeline.width(), h = pipeline.height();
    auto shares = [&](int side, double* kept, double* filled) {
        int k = 0, f = 0, n = 0;
        for (int gy = 0; gy <= 40; ++gy)
            for (int gx = 0; gx <= 40; ++gx, ++n) {
                const double x = (w - 1) * gx / 40.0, y = (h - 1) * gy / 40.0;
                double u, v;
                k += pipeline.points().rectify_position(side, x, y, u, v) && u >= 0 && v >= 0 && u <= w - 1 &&
                     v <= h - 1;
                f += pipeline.points().image_position(side, x, y, u, v) && u >= 0 && v >= 0 && u <= w - 1 && v <= h - 1;
            }
        *kept = double(k) / n;
        *filled = double(f) / n;
    };
    struct row {
        int frame;
        double least_kept, least_filled;
    } rows[] = {
        {setting::whole_photos, 0.99, 0.0}, {setting::filled_frame, 0.0, 0.99}, {setting::balanced_frame, 0.5, 0.4}};
    double kept_by[3][2] = {}, filled_by[3][2] = {};
    for (const row& r : rows) {
        settings.item(setting::rectified_frame).setValue(r.frame);
        pipeline.set_settings(read_pair_settings(settings));
        pipeline.points() = measured;
        ASSERT_FALSE(run.estimate(true)) << "frame " << r.frame;
        ASSERT_TRUE(pipeline.left_changes());
        for (int side = 0; side < 2; ++side) {
            double& kept = kept_by[r.frame][side];
            double& filled = filled_by[r.frame][side];
            shares(side, &kept, &filled);
            EXPECT_GE(kept, r.least_kept) << "frame " << r.frame << ", image " << side;
            EXPECT_GE(filled, r.least_filled) << "frame " << r.frame << ", image " << side;
        }
        // The report's homographies are those of the written images.
        cv::Matx33d H;
        ASSERT_TRUE(pipeline.points().homography(1, &H));
        EXPECT_EQ(H, pipeline.estimate().H2);
    }
    // Balanced lies between the two in what it keeps and what it fills.
    for (int side = 0; side < 2; ++side) {
        EXPECT_LT(kept_by[setting::balanced_frame][side], kept_by[setting::whole_photos][side]);
        EXPECT_GT(kept_by[setting::balanced_frame][side], kept_by[setting::filled_frame][side]);
        EXPECT_GT(filled_by[setting::balanced_frame][side], filled_by[setting::whole_photos][side]);
    }
}

TEST(pipeline, a_run_gives_back_each_photo_once_it_is_warped_and_writes_what_the_steps_write)
{
    // Books, both cameras turned: the run holds at most one photo beside the two rectified
    // images, and its files are byte for byte those of the same steps taken one by one.
    const QString books = QString(EPILUNE_FIXTURES) + "/../data/books/";
    const pair_source source = pair_source::two_photos(books + "left.jpg", books + "right.jpg");
    settings_store settings;
    settings.item(setting::rectification_model).setValue(setting::both_images);
    QTemporaryDir dir;
    auto plan_in = [&](const QString& folder) {
        QDir().mkpath(folder);
        output_plan plan;
        plan.output = folder + "/right.png";
        plan.rectified_left = folder + "/left.png";
        return plan;
    };
    auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    pair_pipeline whole;
    whole.set_settings(read_pair_settings(settings));
    pair_run run(whole);
    const output_plan at_once = plan_in(dir.filePath("run"));
    ASSERT_FALSE(run.run(source, at_once, nullptr, nullptr));
    ASSERT_TRUE(whole.left_changes());
    EXPECT_TRUE(whole.planes()[0].empty() && whole.planes()[3].empty()) << "the photos were kept after their warps";

    pair_pipeline stepwise;
    stepwise.set_settings(read_pair_settings(settings));
    pair_run steps(stepwise);
    const output_plan one_by_one = plan_in(dir.filePath("steps"));
    ASSERT_FALSE(steps.open(source));
    ASSERT_FALSE(steps.measure());
    ASSERT_FALSE(steps.estimate(true));
    ASSERT_FALSE(steps.images(false));
    EXPECT_FALSE(stepwise.planes()[0].empty()) << "a warp that is not asked to keeps the photos";
    ASSERT_FALSE(steps.write(one_by_one));
    for (const auto& name : {&output_plan::output, &output_plan::rectified_left}) {
        const QByteArray a = bytes(at_once.*name), b = bytes(one_by_one.*name);
        EXPECT_FALSE(a.isEmpty()) << (at_once.*name).toStdString();
        EXPECT_EQ(a, b) << (at_once.*name).toStdString();
    }
    // A warp needs the photos: after they went, it is refused, not run on empty planes.
    EXPECT_EQ(run.images(true).code, failure_code::out_of_order);
}
