// The rectify stage with 2000 control points on the real 24-megapixel pair: the estimate with
// its rejection loop and verdict, with the right image alone and with both images turned,
// against OpenCV's plain way on the same matched points (one RANSAC fundamental matrix and
// the uncalibrated rectification).
#include "bench_common.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <vector>

namespace {

// Loading and measuring the pair takes far longer than what is timed here, so it is done once,
// outside the timed loops, and all the benchmarks share the result.
struct estimate_data {
    pair_pipeline pipeline;
    control_points measured;
    std::vector<cv::Point2f> left, right;  // the matched points, for the reference
    bool ready = false;

    static estimate_data& get()
    {
        static estimate_data d;
        if (!d.ready) d.prepare();
        return d;
    }
    void prepare()
    {
        // The stored settings are not loaded, so what someone chose in the window does not change
        // the timing.
        settings_store store;
        store.item(setting::control_point_count).setValue(2000);
        store.item(setting::template_half_size).setValue(17);
        store.item(setting::search_range_x).setValue(720);
        store.item(setting::search_range_y).setValue(64);
        store.item(setting::match_gray).setValue(false);
        pipeline.set_settings(read_pair_settings(store));
        pair_run run(pipeline);
        const QString dir = QString::fromStdString(bench_data(""));
        // open and measure return something true on failure, so measure runs only once the pair is
        // open.
        if (run.open(pair_source::two_photos(dir + "pipe_left.jpg", dir + "pipe_right.jpg")) || run.measure()) return;
        // A copy of the points as measured, since estimate changes those in the pipeline.
        measured = pipeline.points();
        for (int i = 0; i < measured.count(); ++i) {
            const control_point* p = measured.point(i);
            // Both lists grow together: the same index in left and right is the same control
            // point, as OpenCV expects.
            if (!p->used) continue;
            left.emplace_back(float(p->left_x), float(p->left_y));
            right.emplace_back(float(p->right_xf()), float(p->right_yf()));
        }
        ready = left.size() >= 1500;
    }
};

void ours(benchmark::State& state, int model)
{
    estimate_data& d = estimate_data::get();
    if (!d.ready) return state.SkipWithError("benchmark pair missing or too few points matched");
    // The pipeline is shared, so each benchmark sets its own model before it starts and does not
    // depend on which ran before.
    pair_settings s = d.pipeline.settings();
    s.rectify.model = model;
    d.pipeline.set_settings(s);
    pair_run run(d.pipeline);
    for (auto _ : state) {
        // Every pass must start from the full set of points; otherwise the second would begin with
        // those the rejection loop left and have less to do. The copying is kept out of the time.
        state.PauseTiming();
        d.pipeline.points() = d.measured;
        state.ResumeTiming();
        if (run.estimate(true)) state.SkipWithError("estimate failed");
    }
    state.counters["used"] = d.pipeline.points().used_count();
}

void reference(benchmark::State& state)
{
    estimate_data& d = estimate_data::get();
    if (!d.ready) return state.SkipWithError("benchmark pair missing or too few points matched");
    const cv::Size size(d.pipeline.width(), d.pipeline.height());
    for (auto _ : state) {
        cv::Mat mask, H1, H2;
        const cv::Mat F = cv::findFundamentalMat(d.left, d.right, mask, cv::FM_RANSAC, 1.0, 0.99);
        benchmark::DoNotOptimize(cv::stereoRectifyUncalibrated(d.left, d.right, F, size, H1, H2, 1.0));
    }
}

}  // namespace

BENCHMARK_CAPTURE(ours, right_only, int(setting::right_only))
    ->Name("rectify_2000_right_only/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Registered twice under different names, so that each model has a reference beside it. The work
// is the same both times, as OpenCV's way knows no model.
BENCHMARK(reference)->Name("rectify_2000_right_only/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours, both_images, int(setting::both_images))
    ->Name("rectify_2000_both_images/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(reference)->Name("rectify_2000_both_images/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
