#include "rectify/anaglyph.h"

#include "support/settings_store.h"

#include <omp.h>
#include <algorithm>

namespace {

// Rows: output red, green, blue; columns: left red, green, blue, right red, green, blue.
const double matrices[6][3][6] = {
    // 101 grey red-blue
    {{0.299, 0.587, 0.114, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0.299, 0.587, 0.114}},
    // 102 grey red-cyan
    {{0.299, 0.587, 0.114, 0, 0, 0}, {0, 0, 0, 0.299, 0.587, 0.114}, {0, 0, 0, 0.299, 0.587, 0.114}},
    // 103 colour
    {{1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}},
    // 104 half-colour
    {{0.299, 0.587, 0.114, 0, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}},
    // 105 optimised
    {{0, 0.7, 0.3, 0, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}},
    // 106 least squares (Dubois)
    {{0.4561, 0.500484, 0.176381, -0.0434706, -0.0879388, -0.00155529},
     {-0.0400822, -0.0378246, -0.0157589, 0.378476, 0.73364, -0.0184503},
     {-0.0152161, -0.0205971, -0.00546856, -0.0721527, -0.112961, 1.2264}},
};

using sample = unsigned short;

// One row. The loop has no branches, so that the compiler can work on several samples at a
// time; it is built for plain x86-64 and for AVX2 (without fused multiply-add, which would
// round differently), and the processor decides once which one runs. Sums go into the sample
// range first (a negative sum must not wrap), then are truncated toward zero by the
// conversion: the same as truncating first, for every value.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void anaglyph_row(const double (&m)[3][6], bool white_rule, const sample* __restrict l0, const sample* __restrict l1,
                  const sample* __restrict l2, const sample* __restrict r0, const sample* __restrict r1,
                  const sample* __restrict r2, sample* __restrict o0, sample* __restrict o1, sample* __restrict o2,
                  int cols)
{
    const double a0 = m[0][0], a1 = m[0][1], a2 = m[0][2], a3 = m[0][3], a4 = m[0][4], a5 = m[0][5];
    const double b0 = m[1][0], b1 = m[1][1], b2 = m[1][2], b3 = m[1][3], b4 = m[1][4], b5 = m[1][5];
    const double c0 = m[2][0], c1 = m[2][1], c2 = m[2][2], c3 = m[2][3], c4 = m[2][4], c5 = m[2][5];
    const double white_at = white_rule ? 196605.0 : 1e300;
    for (int x = 0; x < cols; ++x) {
        const double v0 = l0[x], v1 = l1[x], v2 = l2[x], v3 = r0[x], v4 = r1[x], v5 = r2[x];
        const bool white = (v0 + v1 + v2 >= white_at) | (v3 + v4 + v5 >= white_at);
        double s0 = a0 * v0 + a1 * v1 + a2 * v2 + a3 * v3 + a4 * v4 + a5 * v5;
        double s1 = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4 + b5 * v5;
        double s2 = c0 * v0 + c1 * v1 + c2 * v2 + c3 * v3 + c4 * v4 + c5 * v5;
        s0 = white ? 65535.0 : std::min(std::max(s0, 0.0), 65535.0);
        s1 = white ? 65535.0 : std::min(std::max(s1, 0.0), 65535.0);
        s2 = white ? 65535.0 : std::min(std::max(s2, 0.0), 65535.0);
        o0[x] = sample(int(s0));
        o1[x] = sample(int(s1));
        o2[x] = sample(int(s2));
    }
}

}  // namespace

bool anaglyph_kind_known(int kind)
{
    return kind >= setting::grey_red_blue && kind <= setting::least_squares_anaglyph;
}

bool compose_anaglyph(int kind, const image_plane* left, const image_plane* right, image_plane* out)
{
    if (!anaglyph_kind_known(kind)) return false;
    const double(&m)[3][6] = matrices[kind - setting::grey_red_blue];
    const bool white_rule = kind == setting::grey_red_blue || kind == setting::least_squares_anaglyph;
    const int rows = out[0].rows, cols = out[0].cols;
    omp_set_num_threads(omp_get_max_threads());
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y)
        anaglyph_row(m, white_rule, left[0].row_index[y], left[1].row_index[y], left[2].row_index[y],
                     right[0].row_index[y], right[1].row_index[y], right[2].row_index[y], out[0].row_index[y],
                     out[1].row_index[y], out[2].row_index[y], cols);
    return true;
}
