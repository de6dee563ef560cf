// The search prior on the real 24-megapixel pair: features found and matched on the pyramid
// level whose long side is at most 1300 px, against OpenCV doing the same detection, matching
// and epipolar check on the same level (prior), and against OpenCV doing that work on the finer
// level whose long side is at most 2200 px, where the prior used to look (prior_fine_level).
#include "bench_common.h"
#include "measure/prior.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <thread>
#include <utility>

namespace {

struct prior_data {
    loaded_pair pair;
    pyramid_store pyramids;
    cv::Mat gray[2];  // the level the prior uses, 8 bits
    cv::Mat fine[2];  // the level below it
    bool ready = false;

    static prior_data& get()
    {
        static prior_data d;
        if (!d.ready) d.prepare();
        return d;
    }
    void prepare()
    {
        if (!pair.load("pipe_left.jpg", "pipe_right.jpg") || !pyramids.build(pair.planes)) return;
        search_prior prior;
        if (!build_search_prior(pyramids.arrays(), pair.planes[0].cols, pair.planes[0].rows, &prior)) return;
        for (int image = 0; image < 2; ++image) {
            const real_plane g = pyramid_plane(pyramids.arrays(), 3, prior.level, image);
            const real_plane f = pyramid_plane(pyramids.arrays(), 3, std::max(prior.level - 1, 0), image);
            for (auto [from, to] : {std::make_pair(&g, &gray[image]), std::make_pair(&f, &fine[image])}) {
                to->create(from->rows, from->cols, CV_8U);
                for (int r = 0; r < from->rows; ++r)
                    for (int c = 0; c < from->cols; ++c)
                        to->at<unsigned char>(r, c) = (unsigned(std::floor(from->at(r, c) + 0.5)) + 128) / 257;
            }
        }
        ready = true;
    }
};

void ours(benchmark::State& state)
{
    prior_data& d = prior_data::get();
    if (!d.ready) return state.SkipWithError("no benchmark pair");
    for (auto _ : state) {
        search_prior prior;
        benchmark::DoNotOptimize(
            build_search_prior(d.pyramids.arrays(), d.pair.planes[0].cols, d.pair.planes[0].rows, &prior));
    }
}

void reference(benchmark::State& state, bool fine_level)
{
    prior_data& d = prior_data::get();
    if (!d.ready) return state.SkipWithError("no benchmark pair");
    const cv::Mat* gray = fine_level ? d.fine : d.gray;
    cv::BFMatcher matcher(cv::NORM_L2);
    for (auto _ : state) {
        std::vector<cv::KeyPoint> k[2];
        cv::Mat desc[2];
        // Both images at once, one on each core.
        std::thread second([&] { cv::SIFT::create(2500)->detectAndCompute(gray[1], cv::noArray(), k[1], desc[1]); });
        cv::SIFT::create(2500)->detectAndCompute(gray[0], cv::noArray(), k[0], desc[0]);
        second.join();
        std::vector<std::vector<cv::DMatch>> knn, own;
        matcher.knnMatch(desc[0], desc[1], knn, 2);
        matcher.knnMatch(desc[0], desc[0], own, 2);  // features with a twin in their own image are left out
        std::vector<cv::Point2f> a, b;
        for (size_t i = 0; i < knn.size(); ++i) {
            const auto& m = knn[i];
            if (m.size() == 2 && m[0].distance < 0.8f * m[1].distance && own[i].size() == 2 &&
                m[0].distance < 0.8f * own[i][1].distance) {
                a.push_back(k[0][size_t(m[0].queryIdx)].pt);
                b.push_back(k[1][size_t(m[0].trainIdx)].pt);
            }
        }
        cv::Mat mask;
        benchmark::DoNotOptimize(cv::findFundamentalMat(a, b, mask, cv::FM_RANSAC, 1.5, 0.999));
    }
}

}  // namespace

BENCHMARK(ours)->Name("prior/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(reference, same_level, false)->Name("prior/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours)->Name("prior_fine_level/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(reference, fine_level, true)
    ->Name("prior_fine_level/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
