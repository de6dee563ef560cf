/*
 * A single pass tracks the index of the best value so far, -1 until a non-NaN appears.
 */
#include "support/arithmetic.h"

#include <cmath>

int largest_value(int n, const double* values, double& max)
{
    int best = -1;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(values[i])) continue;
        if (best < 0 || values[i] > values[best]) best = i;
    }
    if (best >= 0) max = values[best];
    return best;
}
