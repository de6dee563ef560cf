#include "measure/level_search.h"

#include "measure/search_planes.h"
#include "pair_model/control_points.h"
#include "support/arithmetic.h"
#include "support/correlation.h"

#include <omp.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

bool copy_window(const real_plane& plane, int x, int y, int t, sample_matrix<double>* out)
{
    if (t < 0 || x - t < 0 || y - t < 0 || x + t >= plane.cols || y + t >= plane.rows) return false;
    const int side = 2 * t + 1;
    if (!out->alloc(side, side)) return false;
    for (int r = 0; r < side; ++r) plane.copy_row(y - t + r, x - t, side, out->row_index[r]);
    return true;
}

namespace {

double population_std(const sample_matrix<double>& m)
{
    const double n = double(m.rows) * m.cols;
    if (n <= 0) return 0;
    double sum = 0;
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) sum += m.row_index[r][c];
    const double mean = sum / n;
    double ss = 0;
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) {
            const double d = m.row_index[r][c] - mean;
            ss += d * d;
        }
    return std::sqrt(ss / n);
}

int ceil_scaled(int v, double f)
{
    return int(std::ceil(v * f));
}

// Exact evaluation of one candidate, the way a direct search computes it: the windows are
// copied, tested for texture and correlated plane by plane; the largest defined value counts.
// NaN when the candidate is outside, flat, or has no defined plane.
double direct_value(const plane_set& ps, const sample_matrix<double>* templates, int level, int cx, int cy, int t,
                    double threshold)
{
    // The windows are kept per level (a matrix keeps its memory while its size stays), so
    // that evaluating many candidates allocates nothing.
    thread_local sample_matrix<double> kept_windows[4][3];
    sample_matrix<double>* windows = kept_windows[level];
    for (int k = 0; k < ps.count; ++k)
        if (!copy_window(ps.right[k], cx, cy, t, &windows[k])) return std::numeric_limits<double>::quiet_NaN();
    if (!has_texture(ps.count, threshold, windows)) return std::numeric_limits<double>::quiet_NaN();
    double values[3];
    for (int k = 0; k < ps.count; ++k) image_correlation(templates[k], windows[k], false, &values[k]);
    double best = 0;
    if (largest_value(ps.count, values, best) < 0) return std::numeric_limits<double>::quiet_NaN();
    return best;
}

// Working storage of the level search, kept per thread between calls: searches of one size
// follow each other, and fresh large blocks would cost a page fault per page every time.
struct search_buffers {
    cv::Mat region[3], sum[3], sqsum[3], tmpl[3], region_f, tmpl_f, cross_f;
};

// Sum of a[i] * b[i] over a square of side x side (row strides in elements). Four running
// sums let the compiler use the vector units; the body is built for plain x86-64 and for
// AVX2 with FMA, and the processor decides once which one runs.
#define EPILUNE_SQUARE_DOT_BODY                                    \
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;                         \
    for (int r = 0; r < side; ++r, a += a_stride, b += b_stride) { \
        int q = 0;                                                 \
        for (; q + 4 <= side; q += 4) {                            \
            s0 += a[q] * b[q];                                     \
            s1 += a[q + 1] * b[q + 1];                             \
            s2 += a[q + 2] * b[q + 2];                             \
            s3 += a[q + 3] * b[q + 3];                             \
        }                                                          \
        for (; q < side; ++q) s0 += a[q] * b[q];                   \
    }                                                              \
    return (s0 + s1) + (s2 + s3);

double square_dot_plain(const double* a, size_t a_stride, const double* b, size_t b_stride, int side)
{
    EPILUNE_SQUARE_DOT_BODY
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double square_dot_avx2(const double* a, size_t a_stride, const double* b,
                                                           size_t b_stride, int side)
{
    EPILUNE_SQUARE_DOT_BODY
}
#endif

using square_dot_fn = double (*)(const double*, size_t, const double*, size_t, int);

square_dot_fn pick_square_dot()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return square_dot_avx2;
#endif
    return square_dot_plain;
}

const square_dot_fn square_dot = pick_square_dot();

struct candidate_stats {
    double var_n[3] = {0, 0, 0};  // sum of squared deviations of the window, per plane (0: flat)
    double s2[3] = {0, 0, 0};     // sum of squares about the region's mean, per plane
    bool textured = false;
    double value = 0;  // approximate correlation (max over defined planes)
    double bound = 0;  // bound on |value - exact value|
    bool defined = false;
};

}  // namespace

bool has_texture(int planes, double threshold, const sample_matrix<double>* windows)
{
    for (int k = 0; k < planes; ++k)
        if (population_std(windows[k]) > threshold) return true;
    return false;
}

bool match_at_level(const pyramid_arrays& pyramids, const measure_settings& settings, int level, int x, int y,
                    level_search* search, bool reduced_range)
{
    const int rx0 = search->rx, ry0 = search->ry;
    omp_set_num_threads(omp_get_max_threads());
    if (level < 0 || level > 3) return false;
    const plane_set ps = planes_at(pyramids, level, settings.match_gray);
    int sx = settings.search_range_x, sy = settings.search_range_y;
    if (reduced_range) {
        sx = ceil_scaled(sx, 0.125);
        sy = ceil_scaled(sy, 0.125);
        if (sx < 1 || sy < 1) return false;
    }
    if (sx < 0 || sy < 0) return false;
    int t = settings.template_half_size;
    if (level > 0) t = ceil_scaled(t, level == 1 ? 0.5 : (level == 2 ? 0.25 : 0.125));
    if (t < 1) return false;
    const double threshold = settings.min_window_std_dev;

    sample_matrix<double> templates[3];
    for (int k = 0; k < ps.count; ++k)
        if (!copy_window(ps.left[k], x, y, t, &templates[k])) return false;
    auto no_candidate = [&] {
        search->rx = rx0;
        search->ry = ry0;
        search->status = control_point::NoTexture;
        search->correlation = 0;
        search->accepted = false;
        return true;
    };
    if (!has_texture(ps.count, threshold, templates)) return no_candidate();

    const int side = 2 * t + 1, n = side * side;
    const int cols = ps.right[0].cols, rows = ps.right[0].rows;
    // Candidate centres whose window lies wholly inside the right plane.
    const int dx_lo = std::max(-sx, t - rx0), dx_hi = std::min(sx, cols - 1 - t - rx0);
    const int dy_lo = std::max(-sy, t - ry0), dy_hi = std::min(sy, rows - 1 - t - ry0);
    if (dx_lo > dx_hi || dy_lo > dy_hi) return no_candidate();
    const int ncx = dx_hi - dx_lo + 1, ncy = dy_hi - dy_lo + 1;
    // The region the candidate windows cover, copied contiguously and centred on its mean
    // (centring keeps the sums of the fast path well conditioned).
    const int ox = rx0 + dx_lo - t, oy = ry0 + dy_lo - t;
    const int rw = ncx + 2 * t, rh = ncy + 2 * t;

    // One set per level: the levels of a point differ in size, so a single set would be
    // reallocated at every level of every point.
    thread_local std::vector<candidate_stats> kept_candidates[4];
    thread_local search_buffers kept_buffers[4];
    // Plain references: the loops below run on other threads, whose own thread-local
    // objects are not these.
    std::vector<candidate_stats>& cand = kept_candidates[level];
    search_buffers& buffers = kept_buffers[level];
    cand.assign(size_t(ncx) * size_t(ncy), candidate_stats());
    // Large searches are screened with single-precision sums from OpenCV's template matching;
    // the candidates that may still win are then summed again in double precision.
    const bool use_float = double(ncx) * ncy * n > 1.5e5;
    double ssa_of[3] = {0, 0, 0};
    const double u_double = DBL_EPSILON / 2, u_float = FLT_EPSILON / 2;

    for (int k = 0; k < ps.count; ++k) {
        cv::Mat& region = buffers.region[k];
        region.create(rh, rw, CV_64F);
        for (int r = 0; r < rh; ++r) ps.right[k].copy_row(oy + r, ox, rw, region.ptr<double>(r));
        const double centre = cv::mean(region)[0];
        region -= centre;
        const double region_norm = use_float ? cv::norm(region) : 0.0;
        cv::Mat& sum = buffers.sum[k];
        cv::Mat& sqsum = buffers.sqsum[k];
        cv::integral(region, sum, sqsum, CV_64F, CV_64F);

        // Zero-mean template.
        cv::Mat& tmpl = buffers.tmpl[k];
        tmpl.create(side, side, CV_64F);
        for (int r = 0; r < side; ++r) std::copy_n(templates[k].row_index[r], side, tmpl.ptr<double>(r));
        tmpl -= cv::mean(tmpl)[0];
        const double ssa = tmpl.dot(tmpl);
        ssa_of[k] = ssa;

        cv::Mat& cross_f = buffers.cross_f;
        // The bound below covers single-precision sums whether they are added up one by one
        // (n * u * |template| * |window|) or through Fourier transforms, as OpenCV does
        // (a small multiple of log2(size) * u * |template| * |region|); u is the unit roundoff.
        if (use_float) {
            cv::Mat& region_f = buffers.region_f;
            cv::Mat& tmpl_f = buffers.tmpl_f;
            region.convertTo(region_f, CV_32F);
            tmpl.convertTo(tmpl_f, CV_32F);
            cv::matchTemplate(region_f, tmpl_f, cross_f, cv::TM_CCOEFF);
        }
        const double log_n = std::log2(double(rw) * rh + 2.0);

        auto scan = [&](const cv::Range& range) {
            for (int ix = range.start; ix < range.end; ++ix) {
                for (int iy = 0; iy < ncy; ++iy) {
                    candidate_stats& c = cand[size_t(ix) * ncy + iy];
                    const double s1 = sum.at<double>(iy + side, ix + side) - sum.at<double>(iy, ix + side) -
                                      sum.at<double>(iy + side, ix) + sum.at<double>(iy, ix);
                    const double s2 = sqsum.at<double>(iy + side, ix + side) - sqsum.at<double>(iy, ix + side) -
                                      sqsum.at<double>(iy + side, ix) + sqsum.at<double>(iy, ix);
                    double var_n = std::max(0.0, s2 - s1 * s1 / n);
                    double sd = std::sqrt(var_n / n);
                    // Close to the threshold or to flatness the sums are not trusted: look again
                    // at the window itself.
                    const bool doubtful = std::fabs(sd - threshold) <= 1e-6 * std::max(threshold, 1.0) ||
                                          var_n <= 1e-6 * n || var_n <= 1e-9 * s2;
                    if (doubtful) {
                        sample_matrix<double> w;
                        copy_window(ps.right[k], rx0 + dx_lo + ix, ry0 + dy_lo + iy, t, &w);
                        sd = population_std(w);
                        double lo = DBL_MAX, hi = -DBL_MAX;
                        for (int r = 0; r < side; ++r)
                            for (int q = 0; q < side; ++q) {
                                lo = std::min(lo, w.row_index[r][q]);
                                hi = std::max(hi, w.row_index[r][q]);
                            }
                        var_n = lo == hi ? 0.0 : std::max(sd * sd * n, DBL_MIN);
                    }
                    if (sd > threshold) c.textured = true;
                    c.var_n[k] = var_n;
                    c.s2[k] = s2;
                    if (var_n <= 0 || ssa <= 0) continue;  // the plane is flat: undefined here
                    double cross;
                    double bound;
                    const double scale = std::sqrt(ssa * var_n);
                    if (use_float) {
                        cross = cross_f.at<float>(iy, ix);
                        bound = 4.0 * u_float *
                                ((n + 2.0) * std::sqrt(ssa * s2) + 20.0 * log_n * std::sqrt(ssa) * region_norm);
                    } else {
                        const double acc = square_dot(tmpl.ptr<double>(0), size_t(side), region.ptr<double>(iy) + ix,
                                                      region.step1(), side);
                        cross = acc;
                        bound = 4.0 * u_double * (n + 2.0) * std::sqrt(ssa * s2);
                    }
                    const double value = cross / scale;
                    // Also covers the rounding of the variance and of the exact evaluation itself.
                    const double total_bound = bound / scale + 1e-10;
                    if (!c.defined || value > c.value) c.value = value;
                    c.bound = std::max(c.bound, total_bound);
                    c.defined = true;
                }
            }
        };
        // Large searches share the cores through OpenCV's own thread pool (another pool would
        // fight it for them); small ones are done at once, as handing them out costs more
        // than they take.
        if (double(ncx) * ncy * n > 2.0e6)
            cv::parallel_for_(cv::Range(0, ncx), scan);
        else
            scan(cv::Range(0, ncx));
    }

    // Only candidates that may reach the best value are evaluated exactly; of those the first
    // in scan order (dx, then dy) with the strictly largest value wins, as in a direct search.
    double floor_value = -DBL_MAX;
    for (const auto& c : cand)
        if (c.textured && c.defined) floor_value = std::max(floor_value, c.value - c.bound);
    if (use_float) {
        // Second, tighter screen in double precision over the candidates still in the race.
        double tight_floor = -DBL_MAX;
        for (int ix = 0; ix < ncx; ++ix)
            for (int iy = 0; iy < ncy; ++iy) {
                candidate_stats& c = cand[size_t(ix) * ncy + iy];
                if (!c.textured || !c.defined || c.value + c.bound < floor_value) continue;
                bool defined = false;
                double value = 0, bound = 0;
                for (int k = 0; k < ps.count; ++k) {
                    if (c.var_n[k] <= 0 || ssa_of[k] <= 0) continue;
                    const cv::Mat& region = buffers.region[k];
                    const double scale = std::sqrt(ssa_of[k] * c.var_n[k]);
                    const double v = square_dot(buffers.tmpl[k].ptr<double>(0), size_t(side),
                                                region.ptr<double>(iy) + ix, region.step1(), side) /
                                     scale;
                    const double e = 4.0 * u_double * (n + 2.0) * std::sqrt(ssa_of[k] * c.s2[k]) / scale + 1e-10;
                    if (!defined || v > value) value = v;
                    bound = std::max(bound, e);
                    defined = true;
                }
                c.value = value;
                c.bound = bound;
                tight_floor = std::max(tight_floor, value - bound);
            }
        // Candidates that were out of the race keep their wide bounds and stay out.
        floor_value = std::max(floor_value, tight_floor);
    }
    double best = -10000;
    int best_dx = 0, best_dy = 0;
    bool found = false;
    for (int ix = 0; ix < ncx; ++ix)
        for (int iy = 0; iy < ncy; ++iy) {
            const candidate_stats& c = cand[size_t(ix) * ncy + iy];
            if (!c.textured) continue;
            if (c.defined && c.value + c.bound < floor_value) continue;
            const double exact = direct_value(ps, templates, level, rx0 + dx_lo + ix, ry0 + dy_lo + iy, t, threshold);
            if (std::isnan(exact)) continue;
            if (exact > best) {
                best = exact;
                best_dx = dx_lo + ix;
                best_dy = dy_lo + iy;
                found = true;
            }
        }
    if (!found) return no_candidate();
    search->rx = rx0 + best_dx;
    search->ry = ry0 + best_dy;
    search->correlation = best;
    search->status = settings.min_correlation > best ? control_point::LowCorrelation : control_point::Matched;
    search->accepted = search->status == control_point::Matched;
    return true;
}

void store_search(control_point* point, int x, int y, const level_search& search)
{
    point->level_right_x = point->right_x = search.rx;
    point->level_right_y = point->right_y = search.ry;
    point->left_x = x;
    point->left_y = y;
    point->disparity_x = search.rx - x;
    point->disparity_y = search.ry - y;
    point->match_status = search.status;
    point->correlation = search.correlation;
    point->used = search.accepted;
    point->reselected = false;
    point->refound = false;
    point->sub_pixel = false;
}
