// Matching 100 grid points on the 24-megapixel pair (t = 17, search ranges of 64) in pyramid
// mode (colour and grey) and single mode, and the interest-point search for 100 points with a
// radius of 50, each beside an OpenCV reference doing the same searches in the same run.
#include "bench_common.h"
#include "measure/grid.h"
#include "measure/interest_point.h"
#include "measure/matching.h"
#include "pair_model/control_points.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace {

// Everything the benchmarks here share, made once on first use. The levels are float copies of the
// same pyramid planes that ours searches, so both sides look at the same picture content.
struct match_data {
    loaded_pair pair;
    pyramid_store pyramids;
    std::vector<cv::Mat> levels[2][4];  // [image][level]: red, green, blue, gray as float
    std::vector<std::pair<int, int>> nodes;
    bool ready = false;

    static match_data& get()
    {
        // A failed prepare leaves ready false, so the next call tries again. It returns before any
        // level is pushed, so a retry cannot store a plane twice.
        static match_data d;
        if (!d.ready) d.prepare();
        return d;
    }

    void prepare()
    {
        if (!pair.load("left.jpg", "right.jpg") || !pyramids.build(pair.planes)) return;
        for (int image = 0; image < 2; ++image)
            for (int level = 0; level < 4; ++level) {
                // The push order fixes the indices the references rely on: 0 to 2 are the colours,
                // 3 is gray.
                for (int k = 0; k < 4; ++k) {
                    const real_plane p = pyramid_plane(pyramids.arrays(), k, level, image);
                    cv::Mat m(p.rows, p.cols, CV_32F);
                    // Narrowed to float sample by sample, since matchTemplate takes 8-bit or
                    // 32-bit float images and no doubles.
                    for (int r = 0; r < p.rows; ++r)
                        for (int c = 0; c < p.cols; ++c) m.at<float>(r, c) = float(p.at(r, c));
                    levels[image][level].push_back(m);
                }
            }
        measure_settings s = settings(true, false);
        s.control_point_count = 100;
        s.edge_margin_percent = 5;
        grid_nodes g;
        // Anything printed through stdout while the grid is laid out goes to /dev/null, which
        // keeps it out of the benchmark report.
        std::FILE* keep = stdout;
        stdout = std::fopen("/dev/null", "w");
        lay_out_grid(pair.planes[0].cols, pair.planes[0].rows, s, &g);
        std::fclose(stdout);
        // Put back only after the fclose above, which would otherwise close the real output
        // stream.
        stdout = keep;
        // Nodes are taken row by row. If the grid holds more than 100, the surplus falls at its
        // end, in the lowest rows.
        for (int y : g.rows)
            for (int x : g.columns)
                if (nodes.size() < 100) nodes.push_back({x, y});
        ready = true;
    }

    // The reference repeats the 17 and the 64 as literals, so a change here must be made there too
    // or the two sides no longer search alike.
    static measure_settings settings(bool pyramid, bool gray)
    {
        measure_settings s;
        s.template_half_size = 17;
        s.search_range_x = s.search_range_y = 64;
        s.min_window_std_dev = 300;
        s.min_correlation = 0.65;
        s.pyramid_search = pyramid;
        s.match_gray = gray;
        return s;
    }
};

void ours(benchmark::State& state, bool pyramid, bool gray)
{
    match_data& d = match_data::get();
    if (!d.ready) {
        state.SkipWithError("benchmark pair missing");
        return;
    }
    const measure_settings s = match_data::settings(pyramid, gray);
    int matched = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter reports the matches of one pass and not their sum
        // over the iterations.
        matched = 0;
        for (const auto& n : d.nodes) {
            control_point point;
            // Both positions start at the node, so no shift is assumed. The point is new in each
            // pass and carries no earlier result along.
            point.left_x = point.right_x = n.first;
            point.left_y = point.right_y = n.second;
            point.set_level_positions();
            if (match_control_point(d.pyramids.arrays(), s, &point) && point.match_status == control_point::Matched)
                ++matched;
        }
    }
    state.counters["matched"] = matched;
}

// One level search with matchTemplate: the best of the planes' TM_CCOEFF_NORMED maps.
bool reference_level(const std::vector<cv::Mat>& left, const std::vector<cv::Mat>& right, int planes, int x, int y,
                     int t, int sx, int sy, int* rx, int* ry)
{
    // On entry rx, ry hold the centre of the search in the right image, on return the best
    // position. False means the template does not fit into the left image.
    const cv::Mat& L = left[0];
    if (x - t < 0 || y - t < 0 || x + t >= L.cols || y + t >= L.rows) return false;
    // The area is the search range widened by the template half size and cut at the image borders.
    // With rx = 1000, sx = 64 and t = 17 it runs from 919 to 1081: 163 samples, which give 163 -
    // 35 + 1 = 129 positions, shifts -64 to 64.
    const int x0 = std::max(0, *rx - sx - t), y0 = std::max(0, *ry - sy - t);
    const int x1 = std::min(right[0].cols - 1, *rx + sx + t), y1 = std::min(right[0].rows - 1, *ry + sy + t);
    // An area smaller than the 2t + 1 template would make matchTemplate raise an error. The
    // estimate stays as it was and counts as usable.
    if (x1 - x0 < 2 * t || y1 - y0 < 2 * t) return true;
    cv::Mat best;
    for (int k = 0; k < planes; ++k) {
        const int p = planes == 1 ? 3 : k;
        cv::Mat result;
        cv::matchTemplate(right[p](cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)),
                          left[p](cv::Rect(x - t, y - t, 2 * t + 1, 2 * t + 1)), result, cv::TM_CCOEFF_NORMED);
        // Each position keeps its highest score of the planes, so a strong match in one colour is
        // enough.
        best = best.empty() ? result : cv::max(best, result);
    }
    cv::Point at;
    // Only the place of the maximum is asked for. Result column 0 stands for a template centred at
    // x0 + t, so in the example above column 64 gives 919 + 64 + 17 = 1000.
    cv::minMaxLoc(best, nullptr, nullptr, nullptr, &at);
    *rx = x0 + at.x + t;
    *ry = y0 + at.y + t;
    return true;
}

void reference(benchmark::State& state, bool pyramid, bool gray)
{
    match_data& d = match_data::get();
    if (!d.ready) {
        state.SkipWithError("benchmark pair missing");
        return;
    }
    const int planes = gray ? 1 : 3;
    for (auto _ : state) {
        for (const auto& n : d.nodes) {
            if (!pyramid) {
                int rx = n.first, ry = n.second;
                // Single mode tries the whole range at full resolution, up to 129 x 129 positions
                // for each node and plane.
                reference_level(d.levels[0][0], d.levels[1][0], planes, n.first, n.second, 17, 64, 64, &rx, &ry);
                benchmark::DoNotOptimize(rx);
                continue;
            }
            // The search starts on level 3, at an eighth of the full size: x = 1000 becomes 125.
            int rx = int(std::ceil(n.first / 8.0)), ry = int(std::ceil(n.second / 8.0));
            // From coarse to fine, the half size is 3, 5, 9 and 17 on levels 3 to 0. A range of 8
            // is enough on each: on level 3 it spans 64 full-size samples, and the finer levels
            // only correct the estimate.
            for (int level = 3; level >= 0; --level) {
                const double f = std::pow(0.5, level);
                const int t = level == 0 ? 17 : int(std::ceil(17 * f));
                const int cx = level == 0 ? n.first : int(std::ceil(n.first * f));
                const int cy = level == 0 ? n.second : int(std::ceil(n.second * f));
                if (!reference_level(d.levels[0][level], d.levels[1][level], planes, cx, cy, t, 8, 8, &rx, &ry)) break;
                // Doubling carries the estimate to the next finer level, 125 to 250. Level 0 is
                // already at full size.
                if (level > 0) {
                    rx *= 2;
                    ry *= 2;
                }
            }
            benchmark::DoNotOptimize(rx);
        }
    }
}

void interest_ours(benchmark::State& state)
{
    match_data& d = match_data::get();
    if (!d.ready) {
        state.SkipWithError("benchmark pair missing");
        return;
    }
    for (auto _ : state)
        for (const auto& n : d.nodes) {
            int x = 0, y = 0;
            find_interest_point(d.pair.planes[0], d.pair.planes[1], d.pair.planes[2], n.first - 50, n.first + 50,
                                n.second - 50, n.second + 50, &x, &y);
            benchmark::DoNotOptimize(x);
        }
}

// The same idea with OpenCV: horizontal Sobel of the crop's grey, 7 x 7 mean of its square,
// strongest position.
void interest_reference(benchmark::State& state)
{
    match_data& d = match_data::get();
    if (!d.ready) {
        state.SkipWithError("benchmark pair missing");
        return;
    }
    for (auto _ : state)
        for (const auto& n : d.nodes) {
            // The crop spans n - 50 to n + 50 both ways and must lie inside the plane, or OpenCV
            // raises an error.
            const cv::Rect crop(n.first - 50, n.second - 50, 101, 101);
            cv::Mat gx, energy;
            // The crop is a view into the whole plane, so Sobel reads real neighbours beyond its
            // rim.
            cv::Sobel(d.levels[0][0][3](crop), gx, CV_32F, 1, 0);
            cv::boxFilter(gx.mul(gx), energy, CV_32F, cv::Size(7, 7));
            cv::Point at;
            cv::minMaxLoc(energy, nullptr, nullptr, nullptr, &at);
            benchmark::DoNotOptimize(at);
        }
}

}  // namespace

// The two flags after the case name are pyramid and gray. Wall-clock time is used so that work
// done on other threads counts.
BENCHMARK_CAPTURE(ours, pyramid_color, true, false)
    ->Name("match_pyramid_color/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(reference, pyramid_color, true, false)
    ->Name("match_pyramid_color/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ours, pyramid_gray, true, true)
    ->Name("match_pyramid_gray/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(reference, pyramid_gray, true, true)
    ->Name("match_pyramid_gray/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Gray is false here as well, so single mode is compared on the three colour planes.
BENCHMARK_CAPTURE(ours, single, false, false)->Name("match_single/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(reference, single, false, false)
    ->Name("match_single/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(interest_ours)->Name("interest_points/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(interest_reference)->Name("interest_points/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
