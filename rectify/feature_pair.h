#pragma once
// A match of the pair found apart from the control points (the search prior's features).

struct feature_pair {
    double lx = 0, ly = 0, rx = 0, ry = 0;  // full-resolution positions

    bool operator==(const feature_pair& o) const { return lx == o.lx && ly == o.ly && rx == o.rx && ry == o.ry; }
};
