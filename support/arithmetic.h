#pragma once
#include <QString>

// A pair of doubles, x then y.
struct point_2d {
    double x = 0.0;
    double y = 0.0;
};

// Largest of the n values into max and its index (the first one on ties). NaN values are
// skipped: they stand for "undefined" and never win. Returns -1 (max untouched) when no
// value is defined.
int largest_value(int n, const double* values, double& max);
