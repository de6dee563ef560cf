#include "rectify/fundamental_ransac.h"

#include <opencv2/calib3d.hpp>

#include <immintrin.h>
#include <omp.h>
#include <algorithm>
#include <cfloat>
#include <cmath>

// Every figure below is computed in the order and the precision OpenCV computes it in (its
// points are floats, its distances doubles rounded to float), so that each comparison with
// the threshold falls the same way. Nothing here may be reordered for speed.

namespace {

constexpr int sample_size = 7;
constexpr int most_iterations = 1000;
constexpr int most_sample_attempts = 10000;

// True when the last point of the sample lies on a line through two of the others (or on
// one of them), in float as OpenCV tests it.
bool last_point_collinear(const cv::Point2f* points, const int* index)
{
    const cv::Point2f& last = points[index[sample_size - 1]];
    for (int j = 0; j < sample_size - 1; ++j) {
        const float dx1 = points[index[j]].x - last.x, dy1 = points[index[j]].y - last.y;
        for (int k = 0; k < j; ++k) {
            const float dx2 = points[index[k]].x - last.x, dy2 = points[index[k]].y - last.y;
            if (std::fabs(dx2 * dy1 - dy2 * dx1) <=
                FLT_EPSILON * (std::fabs(dx1) + std::fabs(dy1) + std::fabs(dx2) + std::fabs(dy2)))
                return true;
        }
    }
    return false;
}

// Seven distinct matches whose last point is not collinear with the others in either image,
// drawn from rng as OpenCV draws them; false after as many attempts as OpenCV makes.
bool draw_sample(cv::RNG& rng, const cv::Point2f* left, const cv::Point2f* right, int count, int* index)
{
    for (int attempt = 0; attempt < most_sample_attempts; ++attempt) {
        for (int i = 0; i < sample_size; ++i) {
            for (;;) {
                index[i] = rng.uniform(0, count);
                int j = 0;
                while (j < i && index[j] != index[i]) ++j;
                if (j == i) break;
            }
        }
        if (!last_point_collinear(left, index) && !last_point_collinear(right, index)) return true;
    }
    return false;
}

// The larger of a match's two squared distances from its epipolar lines under F.
inline float squared_distance(const cv::Matx33d& F, const cv::Point2f& m1, const cv::Point2f& m2)
{
    double a = F(0, 0) * m1.x + F(0, 1) * m1.y + F(0, 2);
    double b = F(1, 0) * m1.x + F(1, 1) * m1.y + F(1, 2);
    double c = F(2, 0) * m1.x + F(2, 1) * m1.y + F(2, 2);
    const double s2 = 1. / (a * a + b * b);
    const double d2 = m2.x * a + m2.y * b + c;
    a = F(0, 0) * m2.x + F(1, 0) * m2.y + F(2, 0);
    b = F(0, 1) * m2.x + F(1, 1) * m2.y + F(2, 1);
    c = F(0, 2) * m2.x + F(1, 2) * m2.y + F(2, 2);
    const double s1 = 1. / (a * a + b * b);
    const double d1 = m1.x * a + m1.y * b + c;
    const double e1 = d1 * d1 * s1, e2 = d2 * d2 * s2;
    return float(e1 < e2 ? e2 : e1);
}

// The matches within the threshold under F; -1 as soon as so many are outside that at most
// `beaten` could be within (such a model cannot be taken). With inliers, every match is
// measured and marked.
int count_inliers(const cv::Matx33d& F, const cv::Point2f* left, const cv::Point2f* right, int count, float limit,
                  int beaten, uchar* inliers)
{
    int good = 0, outside = 0;
    const int most_outside = count - beaten;
    for (int i = 0; i < count; ++i) {
        const bool in = squared_distance(F, left[i], right[i]) <= limit;
        if (inliers) inliers[i] = uchar(in);
        if (in)
            ++good;
        else if (!inliers && ++outside >= most_outside)
            return -1;
    }
    return good;
}

// The same count four matches at a time: the same operations in the same order on each lane
// (AVX without FMA rounds each as the scalar code does), so the same matches fall within.
__attribute__((target("avx2"))) int count_inliers_avx2(const cv::Matx33d& F, const cv::Point2f* left,
                                                       const cv::Point2f* right, int count, float limit, int beaten)
{
    const __m256d f0 = _mm256_set1_pd(F(0, 0)), f1 = _mm256_set1_pd(F(0, 1)), f2 = _mm256_set1_pd(F(0, 2)),
                  f3 = _mm256_set1_pd(F(1, 0)), f4 = _mm256_set1_pd(F(1, 1)), f5 = _mm256_set1_pd(F(1, 2)),
                  f6 = _mm256_set1_pd(F(2, 0)), f7 = _mm256_set1_pd(F(2, 1)), f8 = _mm256_set1_pd(F(2, 2));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128 lim = _mm_set1_ps(limit);
    int good = 0, outside = 0;
    const int most_outside = count - beaten;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // x and y of four matches, each widened from float as the scalar code widens it.
        const __m256 l = _mm256_loadu_ps(&left[i].x), r = _mm256_loadu_ps(&right[i].x);
        const __m128 l_lo = _mm256_castps256_ps128(l), l_hi = _mm256_extractf128_ps(l, 1);
        const __m128 r_lo = _mm256_castps256_ps128(r), r_hi = _mm256_extractf128_ps(r, 1);
        const __m256d x1 = _mm256_cvtps_pd(_mm_shuffle_ps(l_lo, l_hi, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d y1 = _mm256_cvtps_pd(_mm_shuffle_ps(l_lo, l_hi, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256d x2 = _mm256_cvtps_pd(_mm_shuffle_ps(r_lo, r_hi, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d y2 = _mm256_cvtps_pd(_mm_shuffle_ps(r_lo, r_hi, _MM_SHUFFLE(3, 1, 3, 1)));
        __m256d a = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(f0, x1), _mm256_mul_pd(f1, y1)), f2);
        __m256d b = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(f3, x1), _mm256_mul_pd(f4, y1)), f5);
        __m256d c = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(f6, x1), _mm256_mul_pd(f7, y1)), f8);
        const __m256d s2 = _mm256_div_pd(one, _mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)));
        const __m256d d2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x2, a), _mm256_mul_pd(y2, b)), c);
        a = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(f0, x2), _mm256_mul_pd(f3, y2)), f6);
        b = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(f1, x2), _mm256_mul_pd(f4, y2)), f7);
        c = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(f2, x2), _mm256_mul_pd(f5, y2)), f8);
        const __m256d s1 = _mm256_div_pd(one, _mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)));
        const __m256d d1 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x1, a), _mm256_mul_pd(y1, b)), c);
        const __m256d e1 = _mm256_mul_pd(_mm256_mul_pd(d1, d1), s1), e2 = _mm256_mul_pd(_mm256_mul_pd(d2, d2), s2);
        // e1 < e2 ? e2 : e1, a NaN in either giving e1, as the scalar comparison does.
        const __m256d e = _mm256_blendv_pd(e1, e2, _mm256_cmp_pd(e1, e2, _CMP_LT_OQ));
        const int in = _mm_movemask_ps(_mm_cmp_ps(_mm256_cvtpd_ps(e), lim, _CMP_LE_OQ));
        const int within = __builtin_popcount(unsigned(in));
        good += within;
        outside += 4 - within;
        if (outside >= most_outside) return -1;
    }
    for (; i < count; ++i) {
        if (squared_distance(F, left[i], right[i]) <= limit)
            ++good;
        else if (++outside >= most_outside)
            return -1;
    }
    return good;
}

int count_inliers_fast(const cv::Matx33d& F, const cv::Point2f* left, const cv::Point2f* right, int count, float limit,
                       int beaten)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? count_inliers_avx2(F, left, right, count, limit, beaten)
                : count_inliers(F, left, right, count, limit, beaten, nullptr);
}

// How many samples make a model with this share of outliers found with the confidence asked,
// at most the iterations so far allowed.
int iterations_needed(double confidence, double outliers, int allowed)
{
    confidence = std::min(std::max(confidence, 0.), 1.);
    outliers = std::min(std::max(outliers, 0.), 1.);
    double num = std::max(1. - confidence, DBL_MIN);
    double denom = 1. - std::pow(1. - outliers, sample_size);
    if (denom < DBL_MIN) return 0;
    num = std::log(num);
    denom = std::log(denom);
    return denom >= 0 || -num >= allowed * (-denom) ? allowed : cvRound(num / denom);
}

struct hypothesis {
    int index[sample_size];
    int models = 0;
    cv::Matx33d F[3];
    int good[3];
};

}  // namespace

bool ransac_fundamental(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right, double threshold,
                        double confidence, cv::Mat* F, std::vector<uchar>* inliers)
{
    *F = cv::Mat();
    inliers->clear();
    const int count = int(left.size());
    if (count < 15 || right.size() != left.size()) return false;
    if (threshold <= 0) threshold = 3;
    if (confidence < DBL_EPSILON || confidence > 1 - DBL_EPSILON) confidence = 0.99;
    const float limit = float(threshold * threshold);

    cv::RNG rng(uint64(-1));
    int iterations = most_iterations, best_good = 0;
    cv::Matx33d best;
    // Hypotheses are drawn in order, scored several at a time, and taken in order, so the
    // best one and the number of iterations come out as one after another would give them.
    // A few threads: a pass scores about a hundred hypotheses in a few milliseconds, too
    // little to share among more without their waits for each other taking over (worse where
    // other programs hold some of the cores).
    const int threads = std::min(4, std::max(1, omp_get_max_threads()));
    const int batch = 8 * threads;
    std::vector<hypothesis> pending(static_cast<size_t>(batch));
    bool drawn_out = false;
    for (int iteration = 0; iteration < iterations && !drawn_out;) {
        const int n = std::min(batch, iterations - iteration);
        int drawn = 0;
        for (; drawn < n; ++drawn)
            if (!draw_sample(rng, left.data(), right.data(), count, pending[size_t(drawn)].index)) {
                drawn_out = true;
                break;
            }
        if (drawn == 0 && iteration == 0) return false;
        // Only a model with more inliers than this can be taken by any of these hypotheses.
        const int beaten = std::max(best_good, sample_size - 1);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int h = 0; h < drawn; ++h) {
            hypothesis& p = pending[size_t(h)];
            std::vector<cv::Point2f> l(sample_size), r(sample_size);
            for (int i = 0; i < sample_size; ++i) {
                l[size_t(i)] = left[size_t(p.index[i])];
                r[size_t(i)] = right[size_t(p.index[i])];
            }
            const cv::Mat models = cv::findFundamentalMat(l, r, cv::FM_7POINT);
            p.models = models.empty() ? 0 : std::min(3, models.rows / 3);
            for (int m = 0; m < p.models; ++m) {
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) p.F[m](r, c) = models.at<double>(3 * m + r, c);
                p.good[m] = count_inliers_fast(p.F[m], left.data(), right.data(), count, limit, beaten);
            }
        }
        for (int h = 0; h < drawn && iteration < iterations; ++h, ++iteration) {
            const hypothesis& p = pending[size_t(h)];
            for (int m = 0; m < p.models; ++m) {
                if (p.good[m] <= std::max(best_good, sample_size - 1)) continue;
                best_good = p.good[m];
                best = p.F[m];
                iterations = iterations_needed(confidence, double(count - best_good) / count, iterations);
            }
        }
    }
    if (best_good <= 0) return false;
    inliers->resize(size_t(count));
    count_inliers(best, left.data(), right.data(), count, limit, 0, inliers->data());
    cv::Mat(best).copyTo(*F);
    return true;
}
