/*
 * Correlates two windows in two passes, first the means and then the sums of products of the
 * deviations. The output is NaN from the start, so each early return leaves it undefined.
 */
#include "support/correlation.h"

#include <cmath>
#include <limits>

bool image_correlation(const sample_matrix<double>& a, const sample_matrix<double>& b, bool flag, double* out)
{
    (void)flag;
    *out = std::numeric_limits<double>::quiet_NaN();
    if (a.rows != b.rows || a.cols != b.cols || a.rows <= 0 || a.cols <= 0) return false;
    const double n = double(a.rows) * a.cols;
    double sa = 0, sb = 0;
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) {
            sa += a.row_index[r][c];
            sb += b.row_index[r][c];
        }
    // The means must be complete before the second pass, since each deviation is taken from them.
    const double ma = sa / n, mb = sb / n;
    double sab = 0, saa = 0, sbb = 0;
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) {
            const double da = a.row_index[r][c] - ma, db = b.row_index[r][c] - mb;
            sab += da * db;
            saa += da * da;
            sbb += db * db;
        }
    // A window whose samples are all equal is flat and has no correlation; any difference
    // between samples, however small, makes it defined.
    auto flat = [](const sample_matrix<double>& m) {
        const double first = m.row_index[0][0];
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c)
                if (m.row_index[r][c] != first) return false;
        return true;
    };
    // The exact comparison is needed beside the sums: rounding in the mean can leave equal samples
    // a tiny positive sum of squares, which would pass as a real correlation.
    if (flat(a) || flat(b) || saa <= 0 || sbb <= 0) return false;
    *out = sab / std::sqrt(saa * sbb);
    return true;
}
