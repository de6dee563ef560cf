/*
 * Gives matrices of doubles a 3 x 3 inverse and a square product, then instantiates the template
 * for four element types. Both methods return false on unsuitable input before touching the
 * target.
 */
#include "core/sample_matrix.h"

template <>
bool sample_matrix<double>::inverse(sample_matrix<double>* out) const
{
    double d = 0;
    // Only an exact zero is refused, so a nearly singular matrix still passes and can yield huge
    // entries.
    if (!determinant(&d) || d == 0.0) return false;
    if (!out->alloc(3, 3)) return false;
    const double a00 = get(0, 0), a01 = get(0, 1), a02 = get(0, 2);
    const double a10 = get(1, 0), a11 = get(1, 1), a12 = get(1, 2);
    const double a20 = get(2, 0), a21 = get(2, 1), a22 = get(2, 2);
    // Each entry is a cofactor, transposed, over d: for diag(2, 4, 1), d is 8 and this entry is 4
    // * 1 / 8 = 0.5.
    out->set(0, 0, (a11 * a22 - a12 * a21) / d);
    out->set(0, 1, (a02 * a21 - a01 * a22) / d);
    out->set(0, 2, (a01 * a12 - a02 * a11) / d);
    out->set(1, 0, (a12 * a20 - a10 * a22) / d);
    out->set(1, 1, (a00 * a22 - a02 * a20) / d);
    out->set(1, 2, (a02 * a10 - a00 * a12) / d);
    out->set(2, 0, (a10 * a21 - a11 * a20) / d);
    out->set(2, 1, (a01 * a20 - a00 * a21) / d);
    out->set(2, 2, (a00 * a11 - a01 * a10) / d);
    return true;
}

template <>
bool sample_matrix<double>::multiply(const sample_matrix<double>* a, const sample_matrix<double>* b)
{
    const int n = a->rows;
    if (n <= 0 || a->cols != n || b->rows != n || b->cols != n) return false;
    if (this == a || this == b) return false;  // the product is written in place
    if (!alloc(n, n)) return false;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0;
            for (int k = 0; k < n; ++k) sum += a->get(i, k) * b->get(k, j);
            set(i, j, sum);
        }
    return true;
}

// The specialisations for double must come before this, as a member cannot be specialised once
// instantiated.
template class sample_matrix<unsigned char>;
template class sample_matrix<unsigned short>;
template class sample_matrix<double>;
template class sample_matrix<bool>;
