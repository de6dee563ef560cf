#pragma once
// Control points of a pair shot side by side, as a search would have matched them: the same
// rows, disparities of a scene in depth, over a 64 x 48 image. Rectifying from them needs no
// search.
#include "pair_model/control_points.h"

inline void lay_level_pair_points(control_points& points)
{
    points.resize(12);
    for (int i = 0; i < points.count(); ++i) {
        control_point* p = points.point(i);
        p->left_x = 6 + (i % 4) * 16;
        p->left_y = 6 + (i / 4) * 15 + i % 3;
        p->right_x = p->left_x - 2 - (i * 7) % 5;
        p->right_y = p->left_y;
        p->match_status = control_point::Matched;
    }
}
