// Warp, anaglyph and 16-bit saving of the 24-megapixel pair, each beside an OpenCV reference
// doing the same work in the same run.
#include "bench_common.h"
#include "rectify/anaglyph.h"
#include "rectify/projective_warp.h"
#include "support/settings_store.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The pair is held twice, as separate planes for ours and interleaved for OpenCV, so neither side
// converts its input inside a timed loop.
struct rectify_data {
    loaded_pair pair;
    cv::Mat left3, right3;  // the same images interleaved, for the references
    bool ready = false;
    static rectify_data& get()
    {
        static rectify_data d;
        // ready is set only once both interleaved copies exist. After a failed load the next call
        // tries again.
        if (!d.ready && d.pair.load("left.jpg", "right.jpg")) {
            d.left3 = interleave(&d.pair.planes[0]);
            d.right3 = interleave(&d.pair.planes[3]);
            d.ready = true;
        }
        return d;
    }
    // Expects three consecutive planes starting at p, in the order red, green, blue.
    static cv::Mat interleave(const image_plane* p)
    {
        std::vector<cv::Mat> ch;
        // Pushed from last to first because OpenCV keeps colours as blue, green, red. These
        // headers only point at the plane's samples, with rows taken as unpadded; the merge below
        // makes the copy that out owns.
        for (int k = 2; k >= 0; --k) ch.emplace_back(p[k].rows, p[k].cols, CV_16UC1, p[k].data());
        cv::Mat out;
        cv::merge(ch, out);
        return out;
    }
};

// Maps input to output positions: a slight turn, shift and perspective. The input corner (0, 0)
// lands at (-20, 14), so part of the image leaves the frame and part of the frame has no source.
const cv::Matx33d forward(1.0005, 0.012, -20, -0.011, 0.9995, 14, 2e-7, -1e-7, 1);

// Leads from an output position back to the input, the direction in which a warp looks up its
// samples.
cv::Matx33d inverse_map()
{
    return forward.inv();
}

void warp_ours(benchmark::State& state)
{
    rectify_data& d = rectify_data::get();
    if (!d.ready) return state.SkipWithError("benchmark pair missing");
    image_plane out[3];
    // Allocated before the loop, so the time leaves out getting this memory.
    for (auto& p : out) p.alloc(d.pair.planes[0].rows, d.pair.planes[0].cols);
    const cv::Matx33d inverse = inverse_map();
    for (auto _ : state) {
        // The operation is built and set up anew in each pass, so its set-up is part of the
        // measured time.
        projective_warp op;
        op.init();
        op.set_input(&d.pair.planes[3]);
        op.set_output(out);
        op.set_transform(forward);
        op.set_inverse_transform(inverse);
        if (!op.run()) state.SkipWithError("warp failed");
    }
}

void warp_reference(benchmark::State& state)
{
    rectify_data& d = rectify_data::get();
    if (!d.ready) return state.SkipWithError("benchmark pair missing");
    cv::Mat out(d.right3.size(), d.right3.type());
    // WARP_INVERSE_MAP says the matrix already leads from output to input; without it OpenCV would
    // invert it once more. out already has the right size and type, so its buffer is reused.
    for (auto _ : state)
        cv::warpPerspective(d.right3, out, cv::Mat(inverse_map()), out.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                            cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

void anaglyph_ours(benchmark::State& state)
{
    rectify_data& d = rectify_data::get();
    if (!d.ready) return state.SkipWithError("benchmark pair missing");
    image_plane out[3];
    for (auto& p : out) p.alloc(d.pair.planes[0].rows, d.pair.planes[0].cols);
    for (auto _ : state) compose_anaglyph(setting::least_squares_anaglyph, &d.pair.planes[0], &d.pair.planes[3], out);
}

// A plain OpenMP loop over the interleaved 16-bit pair with the same matrix.
void anaglyph_reference(benchmark::State& state)
{
    rectify_data& d = rectify_data::get();
    if (!d.ready) return state.SkipWithError("benchmark pair missing");
    // Rows give the output red, green and blue; columns take left red, green, blue, then right
    // red, green, blue. Each row sums to about 1, so a gray that is equal in both images keeps its
    // value.
    const double m[3][6] = {{0.4561, 0.500484, 0.176381, -0.0434706, -0.0879388, -0.00155529},
                            {-0.0400822, -0.0378246, -0.0157589, 0.378476, 0.73364, -0.0184503},
                            {-0.0152161, -0.0205971, -0.00546856, -0.0721527, -0.112961, 1.2264}};
    cv::Mat out(d.left3.size(), CV_16UC3);
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        // Each thread writes only its own rows of out, so no locking is needed.
        for (int y = 0; y < out.rows; ++y) {
            const cv::Vec3w* l = d.left3.ptr<cv::Vec3w>(y);
            const cv::Vec3w* r = d.right3.ptr<cv::Vec3w>(y);
            cv::Vec3w* o = out.ptr<cv::Vec3w>(y);
            for (int x = 0; x < out.cols; ++x) {
                const double in[6] = {double(l[x][2]), double(l[x][1]), double(l[x][0]),
                                      double(r[x][2]), double(r[x][1]), double(r[x][0])};
                for (int c = 0; c < 3; ++c) {
                    double s = 0;
                    for (int i = 0; i < 6; ++i) s += m[c][i] * in[i];
                    // Negative weights can push a sum out of range: full red in the right image
                    // alone gives about -2849 for output red, which saturate_cast holds at 0.
                    // Index 2 - c returns to blue, green, red order.
                    o[x][2 - c] = cv::saturate_cast<unsigned short>(s);
                }
            }
        }
    }
}

// Saves the right image, the same content as right3 in the reference. Each pass overwrites one
// file, which is removed after the timing.
void save_ours(benchmark::State& state, const char* suffix)
{
    rectify_data& d = rectify_data::get();
    if (!d.ready) return state.SkipWithError("benchmark pair missing");
    const QString name = QString::fromStdString(bench_data("saved_ours.")) + suffix;
    for (auto _ : state)
        if (!save_image(name, &d.pair.planes[3], &d.pair.planes[4], &d.pair.planes[5]))
            state.SkipWithError("save failed");
    std::remove(name.toUtf8().constData());
}

void save_reference(benchmark::State& state, const char* suffix)
{
    rectify_data& d = rectify_data::get();
    if (!d.ready) return state.SkipWithError("benchmark pair missing");
    // imwrite picks the format from this suffix, and both PNG and TIFF keep the 16 bits of right3.
    // The name differs from the one ours writes.
    const std::string name = bench_data("saved_reference.") + suffix;
    for (auto _ : state) cv::imwrite(name, d.right3);
    std::remove(name.c_str());
}

}  // namespace

BENCHMARK(warp_ours)->Name("warp/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(warp_reference)->Name("warp/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(anaglyph_ours)->Name("anaglyph/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(anaglyph_reference)->Name("anaglyph/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
// The count is fixed at two passes, so the library does not choose one from the running time.
BENCHMARK_CAPTURE(save_ours, png, "png")
    ->Name("save_png16/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(save_reference, png, "png")
    ->Name("save_png16/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(save_ours, tif, "tif")
    ->Name("save_tif16/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(save_reference, tif, "tif")
    ->Name("save_tif16/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_MAIN();
