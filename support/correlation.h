#pragma once
#include "core/sample_matrix.h"

// Zero-mean normalised cross-correlation of two equally sized windows, in -1 ... 1:
//   sum((a - mean a)(b - mean b)) / sqrt(sum((a - mean a)^2) * sum((b - mean b)^2)).
// It is undefined when the sizes differ, a window is empty or either window is flat (all its samples equal): then
// *out is NaN and the result false. flag is reserved and ignored.
bool image_correlation(const sample_matrix<double>& a, const sample_matrix<double>& b, bool flag, double* out);
