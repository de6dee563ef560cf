// Loading and pyramid building of the 24-megapixel pair, each beside an OpenCV reference
// doing the same work in the same run.
#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat reference_read16(const std::string& path)
{
    cv::Mat image = cv::imread(path, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    if (image.depth() == CV_8U) image.convertTo(image, CV_16U, 257.0);
    return image;
}

void load_ours(benchmark::State& state)
{
    for (auto _ : state) {
        loaded_pair pair;
        if (!pair.load("left.jpg", "right.jpg")) state.SkipWithError("benchmark pair missing");
        benchmark::DoNotOptimize(pair.planes[0].data());
    }
}

void load_reference(benchmark::State& state)
{
    for (auto _ : state) {
        cv::Mat l = reference_read16(bench_data("left.jpg")), r = reference_read16(bench_data("right.jpg"));
        if (l.empty() || r.empty()) state.SkipWithError("benchmark pair missing");
        benchmark::DoNotOptimize(l.data);
    }
}

// Both sides build into memory they already hold, as the batch program does from its second
// pair on: the stage measures the work, not the kernel handing out pages.
void pyramid_ours(benchmark::State& state)
{
    loaded_pair pair;
    if (!pair.load("left.jpg", "right.jpg")) {
        state.SkipWithError("benchmark pair missing");
        return;
    }
    pyramid_store p;
    p.build(pair.planes);
    for (auto _ : state) {
        p.build(pair.planes);
        benchmark::DoNotOptimize(p.sums[7].wide_plane(0));
    }
}

// The lean OpenCV way to the same planes: the samples as doubles, gray formed from them, and
// levels 1 to 3 by INTER_AREA resizing, every buffer allocated once before the timed loop.
void pyramid_reference(benchmark::State& state)
{
    const cv::Mat images[2] = {reference_read16(bench_data("left.jpg")), reference_read16(bench_data("right.jpg"))};
    if (images[0].empty()) {
        state.SkipWithError("benchmark pair missing");
        return;
    }
    struct buffers {
        cv::Mat real;
        std::vector<cv::Mat> bgr;
        cv::Mat gray;
        cv::Mat levels[4][4];
    } kept[2];
    auto build = [&] {
        for (int i = 0; i < 2; ++i) {
            buffers& b = kept[i];
            images[i].convertTo(b.real, CV_64F);
            cv::split(b.real, b.bgr);
            cv::addWeighted(b.bgr[2], 0.299, b.bgr[1], 0.587, 0.0, b.gray);
            cv::scaleAdd(b.bgr[0], 0.114, b.gray, b.gray);
            const cv::Mat planes[4] = {b.bgr[2], b.bgr[1], b.bgr[0], b.gray};
            for (int level = 1; level < 4; ++level) {
                const double f = 1.0 / (1 << level);
                const cv::Size size(int(std::ceil(images[i].cols * f)), int(std::ceil(images[i].rows * f)));
                for (int k = 0; k < 4; ++k) cv::resize(planes[k], b.levels[level][k], size, 0, 0, cv::INTER_AREA);
            }
        }
    };
    build();  // the buffers, once
    for (auto _ : state) {
        build();
        benchmark::DoNotOptimize(kept[1].levels[3][3].data);
    }
}

}  // namespace

BENCHMARK(load_ours)->Name("load/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(load_reference)->Name("load/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pyramid_ours)->Name("pyramid/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pyramid_reference)->Name("pyramid/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
