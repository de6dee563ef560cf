#pragma once
// The regular grid of control points over the usable part of the image.
#include "measure/measure_settings.h"

#include <vector>

// Grid spacing in pixels whose grid over valid_width x valid_height has at least count
// nodes, printing one line per spacing tried. A count of 1 gives a spacing larger than both
// sizes (one node); never below 1. 0 when the valid area is below 1 pixel.
int grid_interval(int valid_width, int valid_height, int count);

struct grid_nodes {
    int interval = 0;
    std::vector<int> columns;  // x of each grid column
    std::vector<int> rows;     // y of each grid row
};

// Lays the grid over a width x height image: the border of edge_margin_percent of the
// larger side plus the template half size stays free, and the grid is centred. False (and
// nodes empty) when the count is below 1 or the valid area below 1 pixel.
bool lay_out_grid(int width, int height, const measure_settings& settings, grid_nodes* nodes);
