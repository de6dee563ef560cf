/*
 * Adds eight-entry residual rows into the normal equations, through AVX2 or the plain loop, a
 * choice made at the first call and kept for later ones.
 */
#include "rectify/least_squares.h"

#include "support/vector_units.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// The target attribute allows AVX2 instructions in this function alone, so it may run only on a
// processor that has them.
__attribute__((target("avx2"))) void sum_eight_avx2(const double* rows, const double* e, size_t n, double* JtJ,
                                                    double* Jte)
{
    // The sums go on from what the caller's arrays hold; with n = 0 these are written back
    // unchanged and rows is never read.
    __m256d sum[8][2], g0 = _mm256_loadu_pd(Jte), g1 = _mm256_loadu_pd(Jte + 4);
    for (int a = 0; a < 8; ++a) {
        sum[a][0] = _mm256_loadu_pd(JtJ + a * 8);
        sum[a][1] = _mm256_loadu_pd(JtJ + a * 8 + 4);
    }
    for (size_t i = 0; i < n; ++i) {
        const double* J = rows + i * 8;
        const __m256d j0 = _mm256_loadu_pd(J), j1 = _mm256_loadu_pd(J + 4), ei = _mm256_set1_pd(e[i]);
        g0 = _mm256_add_pd(g0, _mm256_mul_pd(j0, ei));
        g1 = _mm256_add_pd(g1, _mm256_mul_pd(j1, ei));
        for (int a = 0; a < 8; ++a) {
            // For a = 2, sum[2][0] gathers entries (2,0) to (2,3), so the lower triangle is filled
            // too, unlike in the plain loop.
            const __m256d ja = _mm256_set1_pd(J[a]);
            sum[a][0] = _mm256_add_pd(sum[a][0], _mm256_mul_pd(ja, j0));
            sum[a][1] = _mm256_add_pd(sum[a][1], _mm256_mul_pd(ja, j1));
        }
    }
    _mm256_storeu_pd(Jte, g0);
    _mm256_storeu_pd(Jte + 4, g1);
    for (int a = 0; a < 8; ++a) {
        _mm256_storeu_pd(JtJ + a * 8, sum[a][0]);
        _mm256_storeu_pd(JtJ + a * 8 + 4, sum[a][1]);
    }
}
#endif

using sum_eight_fn = void (*)(const double*, const double*, size_t, double*, double*);

}  // namespace

template <>
void sum_normal_equations<8>(const double* rows, const double* e, size_t n, double* JtJ, double* Jte)
{
    static const sum_eight_fn chosen = EPILUNE_AVX2_OR_PLAIN(sum_eight_avx2, sum_normal_equations_plain<8>);
    chosen(rows, e, n, JtJ, Jte);
}
