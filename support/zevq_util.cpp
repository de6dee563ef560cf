/*
 * Small helpers that test for a regular file and find the largest defined number in an array.
 */
#include "support/zevq_util.h"

#include <QFileInfo>
#include <cmath>

bool fileExist_ZC(const QString& path)
{
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

int getMaxValue_ZC(int n, const double* values, double& max)
{
    int best = -1;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(values[i])) continue;
        // The strict comparison keeps the earlier index: {NaN, -3, -3} gives 1.
        if (best < 0 || values[i] > values[best]) best = i;
    }
    if (best >= 0) max = values[best];
    return best;
}
