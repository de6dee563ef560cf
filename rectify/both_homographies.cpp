#include "rectify/both_homographies.h"

#include "rectify/epipolar.h"
#include "rectify/least_squares.h"
#include "rectify/right_homography.h"
#include "support/vector_units.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

cv::Matx33d rotation(double ax, double ay, double az)
{
    const cv::Matx33d Rx(1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax));
    const cv::Matx33d Ry(std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay));
    const cv::Matx33d Rz(std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1);
    return Rz * Ry * Rx;
}

// One match's derivatives by the eight parameters from those of the fundamental matrix
// (g[k][a]: entry k, row-major, by parameter a), the match's own terms given. The eight run
// side by side through the vector units; the body is built for plain x86-64 and for AVX2
// (without fused multiply-adds, so that both give the same values), and the processor decides
// once which one runs.
#define EPILUNE_DERIVATIVE_ROW_BODY                                                                          \
    for (int a = 0; a < 8; ++a) {                                                                            \
        const double g0 = g[0][a] * lx + g[1][a] * ly + g[2][a], g1 = g[3][a] * lx + g[4][a] * ly + g[5][a], \
                     g2 = g[6][a] * lx + g[7][a] * ly + g[8][a];                                             \
        const double h0 = g[0][a] * rx + g[3][a] * ry + g[6][a], h1 = g[1][a] * rx + g[4][a] * ry + g[7][a]; \
        const double de = rx * g0 + ry * g1 + g2, dd_half = a0 * g0 + a1 * g1 + b0 * h0 + b1 * h1;           \
        row[a] = (de - ratio * dd_half) / root;                                                              \
    }

using derivative_row_fn = void (*)(const double (*g)[8], double lx, double ly, double rx, double ry, double a0,
                                   double a1, double b0, double b1, double ratio, double root, double* row);

void derivative_row_plain(const double (*g)[8], double lx, double ly, double rx, double ry, double a0, double a1,
                          double b0, double b1, double ratio, double root, double* row)
{
    EPILUNE_DERIVATIVE_ROW_BODY
}

#if defined(__x86_64__)
// clang-format off
__attribute__((target("avx2"))) void derivative_row_avx2(const double (*g)[8], double lx, double ly, double rx,
                                                         double ry, double a0, double a1, double b0, double b1,
                                                         double ratio, double root, double* row)
{
    EPILUNE_DERIVATIVE_ROW_BODY
}
// clang-format on
#endif

void derivative_row(const double (*g)[8], double lx, double ly, double rx, double ry, double a0, double a1, double b0,
                    double b1, double ratio, double root, double* row)
{
    static const derivative_row_fn chosen = EPILUNE_AVX2_OR_PLAIN(derivative_row_avx2, derivative_row_plain);
    chosen(g, lx, ly, rx, ry, a0, a1, b0, b1, ratio, root, row);
}

// The Sampson distances (as sampson_distance gives them, 0 where it gives none) of n matches
// whose positions lie in l and r as x, y pairs, under the row-major F; four at a time through
// the vector units where the processor has AVX2, with the same values.
using epipolar_rows_fn = void (*)(const double* f, const double* l, const double* r, size_t n, double* out);

void epipolar_rows_plain(const double* f, const double* l, const double* r, size_t n, double* out)
{
    const cv::Matx33d F(f);
    for (size_t i = 0; i < n; ++i) {
        const double d = sampson_distance(F, l[2 * i], l[2 * i + 1], r[2 * i], r[2 * i + 1]);
        out[i] = std::isnan(d) ? 0.0 : d;
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void epipolar_rows_avx2(const double* f, const double* l, const double* r, size_t n,
                                                        double* out)
{
    const __m256d zero = _mm256_setzero_pd();
    __m256d F[9];
    for (int k = 0; k < 9; ++k) F[k] = _mm256_set1_pd(f[k]);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Four x, y pairs as their four x and their four y, in order.
        const __m256d pl = _mm256_loadu_pd(l + 2 * i), ql = _mm256_loadu_pd(l + 2 * i + 4);
        const __m256d pr = _mm256_loadu_pd(r + 2 * i), qr = _mm256_loadu_pd(r + 2 * i + 4);
        const __m256d lx = _mm256_permute4x64_pd(_mm256_unpacklo_pd(pl, ql), 0xD8);
        const __m256d ly = _mm256_permute4x64_pd(_mm256_unpackhi_pd(pl, ql), 0xD8);
        const __m256d rx = _mm256_permute4x64_pd(_mm256_unpacklo_pd(pr, qr), 0xD8);
        const __m256d ry = _mm256_permute4x64_pd(_mm256_unpackhi_pd(pr, qr), 0xD8);
        const __m256d a0 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(F[0], lx), _mm256_mul_pd(F[1], ly)), F[2]);
        const __m256d a1 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(F[3], lx), _mm256_mul_pd(F[4], ly)), F[5]);
        const __m256d a2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(F[6], lx), _mm256_mul_pd(F[7], ly)), F[8]);
        const __m256d b0 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(F[0], rx), _mm256_mul_pd(F[3], ry)), F[6]);
        const __m256d b1 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(F[1], rx), _mm256_mul_pd(F[4], ry)), F[7]);
        const __m256d d = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a0, a0), _mm256_mul_pd(a1, a1)), _mm256_mul_pd(b0, b0)),
            _mm256_mul_pd(b1, b1));
        const __m256d v = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(rx, a0), _mm256_mul_pd(ry, a1)), a2),
                                        _mm256_sqrt_pd(d));
        const __m256d keep = _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_GT_OQ), _mm256_cmp_pd(v, v, _CMP_ORD_Q));
        _mm256_storeu_pd(out + i, _mm256_blendv_pd(zero, v, keep));
    }
    epipolar_rows_plain(f, l + 2 * i, r + 2 * i, n - i, out + i);
}
#endif

void epipolar_rows(const double* f, const double* l, const double* r, size_t n, double* out)
{
    static const epipolar_rows_fn chosen = EPILUNE_AVX2_OR_PLAIN(epipolar_rows_avx2, epipolar_rows_plain);
    chosen(f, l, r, n, out);
}

// The turn of two cameras with their principal points at the images' centres. The
// parameters: the left camera's turn about its vertical and viewing axes, the right camera's
// about all three (radians), the left focal length as f = 3^q[5] (width + height), and the
// right camera's own: its focal length 3^q[6] times the left one, its rows 3^q[7] times as far
// apart as its columns (two hand-held shots rarely share their zoom exactly, and a photo may
// have been stretched). A common turn about the line between the cameras changes nothing, so
// the left one has none.
struct turn_model {
    int width, height;
    // The turns the parameters start from (and are applied after).
    cv::Matx33d start_left = cv::Matx33d::eye(), start_right = cv::Matx33d::eye();

    static constexpr int size() { return 8; }
    void homographies(const double* q, cv::Matx33d* Hl, cv::Matx33d* Hr) const
    {
        const double f = std::pow(3.0, q[5]) * (width + height), fr = f * std::pow(3.0, q[6]),
                     fry = fr * std::pow(3.0, q[7]);
        const cv::Matx33d K(f, 0, width / 2.0, 0, f, height / 2.0, 0, 0, 1), Ki = K.inv();
        const cv::Matx33d Kr(fr, 0, width / 2.0, 0, fry, height / 2.0, 0, 0, 1);
        *Hl = K * rotation(0, q[0], q[1]) * start_left * Ki;
        *Hr = K * rotation(q[2], q[3], q[4]) * start_right * Kr.inv();
    }
    // The parameters' range: the focal length within a factor of three of the image's size,
    // the right camera's within a tenth of the left one's; the turns are free.
    static void bounds(double* lower, double* upper)
    {
        lower[5] = -1.0;
        upper[5] = 1.0;
        for (int a : {6, 7}) {
            lower[a] = -0.09;
            upper[a] = 0.09;
        }
    }
    // Epipolar distances of the matches under the model's fundamental matrix, then the right
    // camera's own focal length and aspect held towards the left one's: a difference of 1 %
    // weighs as much as every match 0.15 px further from its epipolar line. Where few points
    // are matched, that freedom would otherwise shrink or stretch an image to fit their noise.
    void residuals(const double* q, const std::vector<cv::Point2d>& left, const std::vector<cv::Point2d>& right,
                   std::vector<double>* out) const
    {
        const cv::Matx33d F = fundamental(q);
        const size_t n = left.size();
        out->resize(n + 2);
        static_assert(sizeof(cv::Point2d) == 2 * sizeof(double), "points lie side by side");
        epipolar_rows(F.val, reinterpret_cast<const double*>(left.data()),
                      reinterpret_cast<const double*>(right.data()), n, out->data());
        const double weight = focal_weight(n);
        (*out)[n] = weight * q[6];
        (*out)[n + 1] = weight * q[7];
    }
    static double focal_weight(size_t matches)
    {
        return 0.15 * std::sqrt(double(matches)) / (std::log(1.01) / std::log(3.0));
    }
    cv::Matx33d fundamental(const double* q) const
    {
        cv::Matx33d Hl, Hr;
        homographies(q, &Hl, &Hr);
        // Rectified cameras differ by a step along x alone: their fundamental matrix is [e1]x.
        const cv::Matx33d level(0, 0, 0, 0, 0, -1, 0, 1, 0);
        return Hr.t() * level * Hl;
    }
    // The residuals and their derivatives. A match's distance depends on the parameters only
    // through the fundamental matrix, so the derivatives of the 3 x 3 matrix are taken by
    // central differences once, and each match's by the chain rule through its own distance:
    // one pass over the matches instead of one for each parameter.
    void jacobian(const double* q, const std::vector<cv::Point2d>& left, const std::vector<cv::Point2d>& right,
                  std::vector<double>* out, std::vector<cv::Vec<double, 8>>* rows) const
    {
        const cv::Matx33d F = fundamental(q);
        cv::Matx33d G[8];
        for (int a = 0; a < 8; ++a) {
            double t[8];
            std::copy(q, q + 8, t);
            const double h = 1e-6;
            t[a] = q[a] + h;
            const cv::Matx33d up = fundamental(t);
            t[a] = q[a] - h;
            G[a] = (up - fundamental(t)) * (0.5 / h);
        }
        // Entry by entry, each holding all eight parameters' derivatives side by side.
        alignas(32) double g[9][8];
        for (int a = 0; a < 8; ++a)
            for (int k = 0; k < 9; ++k) g[k][a] = G[a].val[k];
        const size_t n = left.size();
        out->resize(n + 2);
        rows->assign(n + 2, cv::Vec<double, 8>::all(0));
        for (size_t i = 0; i < n; ++i) {
            const double lx = left[i].x, ly = left[i].y, rx = right[i].x, ry = right[i].y;
            // r = e / sqrt(d): e = right^T F left, d the squares of both epipolar lines' normals.
            const double a0 = F(0, 0) * lx + F(0, 1) * ly + F(0, 2), a1 = F(1, 0) * lx + F(1, 1) * ly + F(1, 2),
                         a2 = F(2, 0) * lx + F(2, 1) * ly + F(2, 2);
            const double b0 = F(0, 0) * rx + F(1, 0) * ry + F(2, 0), b1 = F(0, 1) * rx + F(1, 1) * ry + F(2, 1);
            const double d = a0 * a0 + a1 * a1 + b0 * b0 + b1 * b1;
            if (!(d > 0)) {
                (*out)[i] = 0;
                continue;
            }
            const double e = rx * a0 + ry * a1 + a2, root = std::sqrt(d), ratio = e / d;
            (*out)[i] = e / root;
            derivative_row(g, lx, ly, rx, ry, a0, a1, b0, b1, ratio, root, (*rows)[i].val);
        }
        const double weight = focal_weight(n);
        (*out)[n] = weight * q[6];
        (*out)[n + 1] = weight * q[7];
        (*rows)[n][6] = weight;
        (*rows)[n + 1][7] = weight;
    }
};

double squares(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x * x;
    return s;
}

// How many steps a fit from the parameters of a fit before takes: enough to follow the points
// that changed. Cameras that look nearly the same way tell their focal length hardly at all,
// and the fit could wander along it for a hundred steps for almost nothing; the pass that ends
// the rejection loop is fitted from scratch and to the end.
constexpr int steps_from_fit_before = 6;

// Levenberg-Marquardt on the model's parameters q (started from their values, from those of
// a fit before where from_fit_before). From scratch, a step is solved with every parameter
// free and cut at the bounds, as the turns of every pair have always been fitted (where the
// matches hardly tell the focal length, as with a flat scene, that keeps the turns near
// their start); from a fit before, a parameter at its bound is held there, so that the few
// steps are not spent creeping along it.
bool fit(const turn_model& model, const std::vector<cv::Point2d>& left, const std::vector<cv::Point2d>& right,
         double* q, bool from_fit_before)
{
    least_squares_problem<turn_model::size()> problem;
    problem.residuals = [&](const double* t, std::vector<double>* r) { model.residuals(t, left, right, r); };
    problem.jacobian = [&](const double* t, std::vector<double>* r, std::vector<cv::Vec<double, 8>>* rows) {
        model.jacobian(t, left, right, r, rows);
    };
    turn_model::bounds(problem.lower, problem.upper);
    problem.max_iterations = from_fit_before ? steps_from_fit_before : 200;
    problem.hold_at_bounds = from_fit_before;
    problem.tolerance = 1e-9;
    return fit_least_squares(problem, q).ok;
}

// The smallest turn that takes the unit direction a to the unit direction b.
cv::Matx33d turn_onto(const cv::Vec3d& a, const cv::Vec3d& b)
{
    const cv::Vec3d axis = a.cross(b);
    const double sine = cv::norm(axis), cosine = a.dot(b);
    if (sine < 1e-12) return cv::Matx33d::eye();
    cv::Matx33d R;
    cv::Rodrigues(axis * (std::atan2(sine, cosine) / sine), R);
    return R;
}

// Each camera turned so that it looks square to the line between the cameras: the epipole
// of its image (where it sees the other camera) goes to infinity along the rows, to the
// right in the left image and to the left in the right one.
void square_to_baseline(const cv::Matx33d& F, int width, int height, cv::Matx33d* left, cv::Matx33d* right)
{
    cv::Mat w, u, vt;
    cv::SVD::compute(cv::Mat(F), w, u, vt);
    const cv::Vec3d el(vt.at<double>(2, 0), vt.at<double>(2, 1), vt.at<double>(2, 2));
    const cv::Vec3d er(u.at<double>(0, 2), u.at<double>(1, 2), u.at<double>(2, 2));
    const double f = width + height;
    const cv::Matx33d Ki = cv::Matx33d(f, 0, width / 2.0, 0, f, height / 2.0, 0, 0, 1).inv();
    cv::Vec3d dl = Ki * el, dr = Ki * er;
    if (!(cv::norm(dl) > 0) || !(cv::norm(dr) > 0)) return;
    dl /= cv::norm(dl);
    dr /= cv::norm(dr);
    if (dl[0] < 0) dl = -dl;
    if (dr[0] > 0) dr = -dr;
    *left = turn_onto(dl, cv::Vec3d(1, 0, 0));
    *right = turn_onto(dr, cv::Vec3d(-1, 0, 0));
}

cv::Point2d mapped(const cv::Matx33d& H, double x, double y)
{
    const cv::Vec3d v = H * cv::Vec3d(x, y, 1);
    return cv::Point2d(v[0] / v[2], v[1] / v[2]);
}

}  // namespace

namespace {

// One rectification of the pair: the turns fitted from the given start, the right homography
// refined and both centred. cost is the fitted matches' squared epipolar distances, turn how
// far the two cameras are turned in all (radians).
struct both_turned {
    bool ok = false;
    double cost = INFINITY, turn = 0;
    cv::Matx33d H1, H2;
    camera_turns turns;
};

double turn_angle(const cv::Matx33d& R)
{
    return std::acos(std::max(-1.0, std::min(1.0, (cv::trace(R) - 1) / 2)));
}

// From the turns of start where it holds some, else from those that square both cameras to
// the line between them (square_first) or from none.
both_turned turned_from(const std::vector<cv::Point2d>& left, const std::vector<cv::Point2d>& right,
                        const cv::Matx33d& F, int width, int height, bool square_first,
                        const camera_turns* start = nullptr)
{
    both_turned out;
    turn_model model{width, height};
    double q[turn_model::size()] = {};
    if (start && start->valid) {
        model.start_left = start->left;
        model.start_right = start->right;
        std::copy(start->focal, start->focal + 3, q + 5);
    } else if (square_first) {
        square_to_baseline(F, width, height, &model.start_left, &model.start_right);
    }
    if (!fit(model, left, right, q, start && start->valid)) return out;
    out.turns.valid = true;
    out.turns.left = rotation(0, q[0], q[1]) * model.start_left;
    out.turns.right = rotation(q[2], q[3], q[4]) * model.start_right;
    std::copy(q + 5, q + 8, out.turns.focal);
    std::vector<double> r;
    model.residuals(q, left, right, &r);
    out.cost = squares(r);
    out.turn = turn_angle(rotation(0, q[0], q[1]) * model.start_left) +
               turn_angle(rotation(q[2], q[3], q[4]) * model.start_right);
    cv::Matx33d Hl, Hr;
    model.homographies(q, &Hl, &Hr);

    // The right homography brings the right rows to those of the turned left image exactly
    // (the turn of two cameras with one focal length cannot follow every pair).
    std::vector<double> ly, rx, ry;
    for (size_t i = 0; i < left.size(); ++i) {
        ly.push_back(mapped(Hl, left[i].x, left[i].y).y);
        rx.push_back(right[i].x);
        ry.push_back(right[i].y);
    }
    // Divided element by element: Matx's division by a number multiplies by its reciprocal.
    cv::Matx33d R;
    for (int i = 0; i < 9; ++i) R.val[i] = Hr.val[i] / Hr(2, 2);
    refine_right_homography(ly, rx, ry, width, height, &R);
    Hr = R;

    // Each image's centre keeps its column; both centres move to their mean row, so that
    // the rows stay together.
    const cv::Point2d cl = mapped(Hl, width / 2.0, height / 2.0), cr = mapped(Hr, width / 2.0, height / 2.0);
    const double dy = height / 2.0 - (cl.y + cr.y) / 2;
    const cv::Matx33d Tl(1, 0, width / 2.0 - cl.x, 0, 1, dy, 0, 0, 1), Tr(1, 0, width / 2.0 - cr.x, 0, 1, dy, 0, 0, 1);
    Hl = Tl * Hl;
    Hr = Tr * Hr;
    // Kept as this loop over rows and columns: GCC 12 at -O3 vectorises it so that H2(2, 1)
    // keeps its double value instead of the float one, and every estimate of both images has
    // been made so; a loop of another shape rounds all nine and moves those estimates.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            out.H1(r, c) = double(float(Hl(r, c) / Hl(2, 2)));
            out.H2(r, c) = double(float(Hr(r, c) / Hr(2, 2)));
        }
    out.ok = homography_keeps_image(out.H1, width, height) && homography_keeps_image(out.H2, width, height);
    return out;
}

// How much more a smaller turn may cost and still be preferred: matches that fit two turns
// about equally well (cameras side by side, whose epipoles lie so far out along the rows that
// the matches cannot place them) are best left turned the least.
constexpr double equal_fit = 1.1;
// The turn (radians, both cameras together) above which the fit from no turn is made as well.
constexpr double checked_turn = 0.05;

}  // namespace

bool rectify_both_images(const std::vector<cv::Point2d>& left, const std::vector<cv::Point2d>& right,
                         const cv::Matx33d& F, int width, int height, cv::Matx33d* H1, cv::Matx33d* H2,
                         const camera_turns* start, camera_turns* fitted)
{
    if (left.size() < 8 || left.size() != right.size() || width < 2 || height < 2) return false;
    if (start && start->valid) {
        const both_turned again = turned_from(left, right, F, width, height, false, start);
        if (!again.ok) return false;
        *H1 = again.H1;
        *H2 = again.H2;
        if (fitted) *fitted = again.turns;
        return true;
    }
    // From the turns that put the epipoles at infinity along the rows, and from none: where
    // the cameras already look nearly the same way, the epipoles of the fundamental matrix
    // may lie anywhere far out, and turning onto them would swing both images for nothing.
    // A small turn swings the images little either way: only a large one is checked against
    // none. The two fits are made side by side, the one from none while it may be needed.
    both_turned squared, plain;
#pragma omp parallel sections num_threads(2)
    {
#pragma omp section
        squared = turned_from(left, right, F, width, height, true);
#pragma omp section
        plain = turned_from(left, right, F, width, height, false);
    }
    if (squared.ok && squared.turn <= checked_turn) plain = both_turned();
    const both_turned* best = nullptr;
    for (const both_turned* c : {&squared, &plain}) {
        if (!c->ok) continue;
        if (!best) {
            best = c;
            continue;
        }
        const both_turned* less = c->turn < best->turn ? c : best;
        const both_turned* more = less == c ? best : c;
        best = less->cost <= equal_fit * more->cost ? less : more;
    }
    if (!best) return false;
    *H1 = best->H1;
    *H2 = best->H2;
    if (fitted) *fitted = best->turns;
    return true;
}
