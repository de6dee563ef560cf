#include "measure/point_layout.h"

#include "measure/grid.h"
#include "measure/interest_point.h"
#include "pair_model/control_points.h"

#include <algorithm>

bool create_point(control_point* point, int x, int y, const image_plane* left, const measure_settings& settings)
{
    bool select = settings.select_interest_points;
    const int r = settings.interest_search_radius;
    if (r < 1) select = false;
    point->init();
    if (select) {
        const int W = left[0].cols, H = left[0].rows;
        int ix = x, iy = y;
        if (find_interest_point(left[0], left[1], left[2], std::clamp(x - r, 0, W - 1), std::clamp(x + r, 0, W - 1),
                                std::clamp(y - r, 0, H - 1), std::clamp(y + r, 0, H - 1), &ix, &iy)) {
            x = ix;
            y = iy;
        }
    }
    point->left_x = point->right_x = x;
    point->left_y = point->right_y = y;
    point->match_status = control_point::NotSearched;
    // Not used until its search accepts it: a point never searched (off the image, a stopped
    // search) would otherwise enter the estimate as a match of zero disparity.
    point->used = false;
    point->set_level_positions();
    return true;
}

bool lay_out_points(control_points* points, const image_plane* loaded, const measure_settings& settings)
{
    const int W = std::max(loaded[0].cols, loaded[3].cols), H = std::max(loaded[0].rows, loaded[3].rows);
    grid_nodes grid;
    if (!lay_out_grid(W, H, settings, &grid)) return false;
    const int rows = int(grid.rows.size()), columns = int(grid.columns.size());
    points->resize(rows * columns);
    points->grid_rows = rows;
    points->grid_columns = columns;
    // Each point looks for its interest point in its own square: they are placed side by side.
#pragma omp parallel for schedule(dynamic)
    for (int n = 0; n < rows * columns; ++n) {
        const int j = n / columns, k = n % columns;
        create_point(points->point_at(k, j), grid.columns[size_t(k)], grid.rows[size_t(j)], loaded, settings);
    }
    return true;
}
