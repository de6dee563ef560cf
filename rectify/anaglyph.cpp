#include "rectify/anaglyph.h"

#include <omp.h>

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

unsigned short to_sample(double v)
{
    // Into the sample range first (a negative sum must not wrap), then truncation toward
    // zero by the conversion: the same as truncating first, for every value.
    return (unsigned short)(v < 0.0 ? 0.0 : (v > 65535.0 ? 65535.0 : v));
}

}  // namespace

bool anaglyph_kind_known(int kind)
{
    return kind >= 101 && kind <= 106;
}

bool compose_anaglyph(int kind, const zevq_ImageMatrix* left, const zevq_ImageMatrix* right, zevq_ImageMatrix* out)
{
    if (!anaglyph_kind_known(kind)) return false;
    const double(&m)[3][6] = matrices[kind - 101];
    const bool white_rule = kind == 101 || kind == 106;
    const int rows = out[0].rows, cols = out[0].cols;
    omp_set_num_threads(omp_get_max_threads());
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const unsigned short* in[6] = {left[0].rowIndex[y],  left[1].rowIndex[y],  left[2].rowIndex[y],
                                       right[0].rowIndex[y], right[1].rowIndex[y], right[2].rowIndex[y]};
        unsigned short* o[3] = {out[0].rowIndex[y], out[1].rowIndex[y], out[2].rowIndex[y]};
        for (int x = 0; x < cols; ++x) {
            const double v0 = in[0][x], v1 = in[1][x], v2 = in[2][x], v3 = in[3][x], v4 = in[4][x], v5 = in[5][x];
            if (white_rule && (v0 + v1 + v2 >= 196605.0 || v3 + v4 + v5 >= 196605.0)) {
                o[0][x] = o[1][x] = o[2][x] = 65535;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const double* w = m[c];
                o[c][x] = to_sample(w[0] * v0 + w[1] * v1 + w[2] * v2 + w[3] * v3 + w[4] * v4 + w[5] * v5);
            }
        }
    }
    return true;
}
