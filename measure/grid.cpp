/*
 * Fits the matching settings to the photo's size and spreads the control points over it. The work
 * level chosen from the image area sets how the template and the search radius scale, and
 * template_at_level then gives the template size on any pyramid level. Laying out the grid takes
 * the border off, has grid_interval find a spacing for the wanted count and centres the nodes.
 */
#include "measure/grid.h"

#include "support/trace.h"

#include <algorithm>
#include <cmath>

int work_level_for_image(int width, int height)
{
    // The settings' photos: about 1.3 megapixels (a long side of 1300 px at 4:3).
    constexpr double suited_area = 1300.0 * 1000.0;
    // A level whose short side is below this leaves too few rows and columns for the template
    // and the ranges at their set sizes (a panorama's strip).
    constexpr int least_short_side = 256;
    const double area = double(width) * height;
    if (!(area > 0)) return 0;
    // A level quarters the area, hence the base 4, rounded to the nearest level. 5200 x 3900 is
    // 15.6 times the suited area, log 1.98, so level 2; a 20000 x 1000 strip also starts at 2 but
    // drops to 1, since 1000 >> 2 is 250.
    int level = int(std::clamp(std::floor(std::log(area / suited_area) / std::log(4.0) + 0.5), 0.0, 3.0));
    while (level > 0 && (std::min(width, height) >> level) < least_short_side) --level;
    return level;
}

int template_at_level(const measure_settings& s, int level)
{
    const int t = s.template_half_size, work = s.work_level;
    // Finer levels double the template once at most. With t = 10 and work level 2, levels 3 to 0
    // get 5, 10, 20 and 20.
    if (level < work) return std::min(t << (work - level), 2 * t);
    return int(std::ceil(std::ldexp(double(t), work - level)));
}

measure_settings settings_for_image(const measure_settings& s, int width, int height)
{
    measure_settings out = s;
    if (s.pyramid_search) out.work_level = work_level_for_image(width, height);
    if (s.search_prior == 0) return out;
    const double f = std::max(1.0, std::max(width, height) / 2500.0);
    out.guided_template_half_size = int(std::lround(s.template_half_size * f));
    // Scaled from its own value, so passing an already adapted copy through here again would
    // enlarge the radius twice.
    out.interest_search_radius = out.work_level > 0 ? s.interest_search_radius << out.work_level
                                                    : int(std::lround(s.interest_search_radius * f));
    return out;
}

namespace {
void print_grid(int d, int columns, int rows, int count)
{
    trace(QString::asprintf(">>> Grid Interval=%d: Grids=%dW * %dH=%d ( Desired=%d).", d, columns, rows, columns * rows,
                            count));
}
int nodes_along(int valid, int d)
{
    // One more node than whole intervals: 100 px at spacing 30 gives 4 nodes.
    return int(std::floor(double(valid) / d)) + 1;
}
}  // namespace

int grid_interval(int valid_width, int valid_height, int count)
{
    if (valid_width < 1 || valid_height < 1) return 0;
    const double w = valid_width, h = valid_height;
    int d;
    if (count <= 1) {
        // The root formula divides by 1 - count; one node needs a spacing past both sizes.
        d = std::max(valid_width, valid_height) + 1;
    } else {
        const double n = count;
        // Positive root of (w/d + 1)(h/d + 1) = n, which ignores the rounding down of nodes per
        // side.
        const double root = (-(w + h) - std::sqrt((w + h) * (w + h) - 4.0 * (1.0 - n) * w * h)) * 0.5 / (1.0 - n);
        d = std::max(1, int(std::floor(root)));
    }
    int columns = nodes_along(valid_width, d), rows = nodes_along(valid_height, d);
    print_grid(d, columns, rows, count);
    // Rounding down can cost nodes. For 1000 x 600 and 100 points the root gives 86 with 12 x 7 =
    // 84 nodes; 83 is the first with enough, 13 x 8 = 104. At spacing 1 the loop ends even if the
    // count isn't reached.
    while (double(columns) * rows < count && d > 1) {
        --d;
        columns = nodes_along(valid_width, d);
        rows = nodes_along(valid_height, d);
        print_grid(d, columns, rows, count);
    }
    return d;
}

bool lay_out_grid(int width, int height, const measure_settings& s, grid_nodes* nodes)
{
    *nodes = grid_nodes();
    const int n = s.control_point_count;
    if (n < 1) return false;
    const int m_side = std::max(width, height);
    const int t = s.template_half_size;
    const int margin = (s.edge_margin_percent * m_side) / 100;
    // The template half size is added on both sides so that a window around an outermost node
    // stays inside the image.
    const int excluded = 2 * (margin + t);
    const int valid_w = width - excluded, valid_h = height - excluded;
    trace("*** Control Points:");
    trace(QString("*** Ideal point number: %1").arg(n));
    trace(QString("*** Area excluded from the edge: %1").arg(margin));
    trace(QString("*** Image Width and Height: %1 , %2").arg(width).arg(height));
    trace(QString("*** Valid Image Width and Height: %1 , %2").arg(valid_w).arg(valid_h));
    if (valid_w < 1 || valid_h < 1) return false;
    const int d = grid_interval(valid_w, valid_h, n);
    trace(QString("*** Grid Interval: %1 X %1").arg(d));
    auto place = [d](int valid, int size, std::vector<int>& out) {
        // Must count intervals as nodes_along does, or the grid would differ from the one
        // grid_interval checked. Size 1000, valid 850 and d = 100 give 8 intervals, with nodes
        // from 100 to 900.
        const int count = int(std::floor(double(valid) / d));
        const int span = count * d;
        for (int i = 0; i <= count; ++i) out.push_back(std::clamp(size / 2 - span / 2 + i * d, 0, size - 1));
    };
    nodes->interval = d;
    place(valid_w, width, nodes->columns);
    place(valid_h, height, nodes->rows);
    trace(QString("*** Control Points: %1 (vertical) X  %2 (horizontal)= %3")
              .arg(nodes->rows.size())
              .arg(nodes->columns.size())
              .arg(nodes->rows.size() * nodes->columns.size()));
    return true;
}
