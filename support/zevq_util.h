#pragma once
#include <QString>

// A pair of doubles, x then y.
struct zevq_Dbl2D {
    double x = 0.0;
    double y = 0.0;
};

// True when path names an existing regular file.
bool fileExist_ZC(const QString& path);

// Largest of the n values into max and its index (the first one on ties). NaN values are
// skipped: they stand for "undefined" and never win. Returns -1 (max untouched) when no
// value is defined.
int getMaxValue_ZC(int n, const double* values, double& max);
