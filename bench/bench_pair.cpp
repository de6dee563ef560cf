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

void pyramid_ours(benchmark::State& state)
{
    loaded_pair pair;
    if (!pair.load("left.jpg", "right.jpg")) {
        state.SkipWithError("benchmark pair missing");
        return;
    }
    for (auto _ : state) {
        pyramid_store p;
        p.build(pair.planes);
        benchmark::DoNotOptimize(p.gray_real[7].rowIndex);
    }
}

void pyramid_reference(benchmark::State& state)
{
    std::vector<cv::Mat> images = {reference_read16(bench_data("left.jpg")), reference_read16(bench_data("right.jpg"))};
    if (images[0].empty()) {
        state.SkipWithError("benchmark pair missing");
        return;
    }
    for (auto _ : state) {
        std::vector<cv::Mat> out;
        for (const cv::Mat& image : images) {
            cv::Mat real;
            image.convertTo(real, CV_64F);
            std::vector<cv::Mat> bgr;
            cv::split(real, bgr);
            cv::Mat gray = 0.299 * bgr[2] + 0.587 * bgr[1] + 0.114 * bgr[0];
            const cv::Mat planes[4] = {bgr[2], bgr[1], bgr[0], gray};
            for (int level = 0; level < 4; ++level) {
                const double f = 1.0 / (1 << level);
                const cv::Size size(int(std::ceil(image.cols * f)), int(std::ceil(image.rows * f)));
                for (const cv::Mat& plane : planes) {
                    cv::Mat level_plane;
                    cv::resize(plane, level_plane, size, 0, 0, cv::INTER_AREA);
                    out.push_back(level_plane);
                }
            }
        }
        benchmark::DoNotOptimize(out.back().data);
    }
}

}  // namespace

BENCHMARK(load_ours)->Name("load/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(load_reference)->Name("load/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pyramid_ours)->Name("pyramid/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pyramid_reference)->Name("pyramid/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
