#pragma once
// The planes one search compares, for the searches of the measure library alone.
#include "measure/pyramid.h"

// The planes searched at one level: left and right, red/green/blue or gray alone.
struct plane_set {
    int count = 0;
    real_plane left[3];
    real_plane right[3];
};

inline plane_set planes_at(const pyramid_arrays& p, int level, bool gray)
{
    plane_set s;
    s.count = gray ? 1 : 3;
    for (int k = 0; k < s.count; ++k) {
        s.left[k] = pyramid_plane(p, gray ? 3 : k, level, 0);
        s.right[k] = pyramid_plane(p, gray ? 3 : k, level, 1);
    }
    return s;
}
