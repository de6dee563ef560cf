/*
 * Refines a whole-pixel match by sampling the correlation at five places, the peak and its four
 * direct neighbours, and fitting one parabola along each axis. The template is cut once from the
 * left planes and compared with windows of the right planes, all at level 0. A point receives the
 * result only when all five values are defined and both axes curve downwards; otherwise it is left
 * as it was.
 */
#include "measure/subpixel.h"

#include "measure/level_search.h"
#include "measure/search_planes.h"
#include "pair_model/control_points.h"
#include "support/correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Mean zero-mean normalised cross-correlation over the defined planes of one candidate; NaN
// where none is defined. The mean (not the largest) keeps the surface smooth around the peak.
double mean_value(const plane_set& ps, const sample_matrix<double>* templates, int cx, int cy, int t)
{
    // The buffer outlives the call so that its memory can serve the next candidate; one per thread
    // keeps parallel callers apart.
    thread_local sample_matrix<double> window;
    double sum = 0;
    int defined = 0;
    for (int k = 0; k < ps.count; ++k) {
        if (!copy_window(ps.right[k], cx, cy, t, &window)) return std::numeric_limits<double>::quiet_NaN();
        double v = 0;
        if (image_correlation(templates[k], window, false, &v)) {
            sum += v;
            ++defined;
        }
    }
    return defined > 0 ? sum / defined : std::numeric_limits<double>::quiet_NaN();
}

double parabola_peak(double minus, double centre, double plus)
{
    const double curvature = minus - 2 * centre + plus;
    if (!(curvature < 0)) return 0;
    // For 0.90, 0.95, 0.92 the curvature is -0.08 and the offset 0.125, towards the larger
    // neighbour. For 0.5, 0.8, 0.9 the vertex lies a whole pixel off, and the clamp holds it at
    // 0.5.
    return std::clamp(0.5 * (minus - plus) / curvature, -0.5, 0.5);
}

}  // namespace

bool refine_subpixel(const pyramid_arrays& pyramids, const measure_settings& settings, int x, int y, int rx, int ry,
                     double* offset_x, double* offset_y)
{
    *offset_x = *offset_y = 0;
    const plane_set ps = planes_at(pyramids, 0, settings.match_gray);
    const int t = template_at_level(settings, 0);
    sample_matrix<double> templates[3];
    for (int k = 0; k < ps.count; ++k)
        if (!copy_window(ps.left[k], x, y, t, &templates[k])) return false;
    const double c = mean_value(ps, templates, rx, ry, t);
    const double xm = mean_value(ps, templates, rx - 1, ry, t), xp = mean_value(ps, templates, rx + 1, ry, t);
    const double ym = mean_value(ps, templates, rx, ry - 1, t), yp = mean_value(ps, templates, rx, ry + 1, t);
    if (std::isnan(c) || std::isnan(xm) || std::isnan(xp) || std::isnan(ym) || std::isnan(yp)) return false;
    // A level or upward-curving axis has no peak to refine, so one such axis rejects both offsets.
    if (!(xm - 2 * c + xp < 0) || !(ym - 2 * c + yp < 0)) return false;
    *offset_x = parabola_peak(xm, c, xp);
    *offset_y = parabola_peak(ym, c, yp);
    return true;
}

void refine_point(const pyramid_arrays& pyramids, const measure_settings& settings, control_point* point)
{
    double fx = 0, fy = 0;
    if (point->match_status != control_point::Matched ||
        !refine_subpixel(pyramids, settings, point->left_x, point->left_y, point->right_x, point->right_y, &fx, &fy))
        return;
    point->sub_pixel = true;
    point->sub_right_x = point->right_x + fx;
    point->sub_right_y = point->right_y + fy;
}
