#include "measure/guided_search.h"

#include "measure/coarse_to_fine.h"
#include "measure/level_search.h"
#include "measure/prior.h"
#include "measure/search_planes.h"
#include "measure/subpixel.h"
#include "pair_model/control_points.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Range for a prediction known to within uncertainty pixels: three times that, at least 8
// (one cell at each pyramid level), at most the settings' range.
int prior_range(double uncertainty, int setting)
{
    const int r = int(std::ceil(3.0 * uncertainty)) + 2;
    return std::max(0, std::min(setting, std::max(8, r)));
}

// Beyond this deviation from a pure shift the square windows no longer cover the same scene.
constexpr double adapted_window_deviation = 0.04;

// The search of a point whose views differ by more than a shift: the right image is resampled
// by the predicted local mapping into a patch that looks like the left image around the point,
// the design's level search runs over the patch, and the peak is mapped back.
bool match_adapted(const pyramid_arrays& pyramids, const measure_settings& settings, const prior_prediction& p, int x,
                   int y, int sx, int sy, control_point* point)
{
    const int t = settings.template_half_size;
    const plane_set ps = planes_at(pyramids, 0, settings.match_gray);
    const int hx = sx + t + 1, hy = sy + t + 1;  // one more for the sub-pixel neighbours
    const int pw = 2 * hx + 1, ph = 2 * hy + 1;
    const int cols = ps.right[0].cols, rows = ps.right[0].rows;

    // The source region the patch reads, with room for the cubic kernel.
    double lo_x = DBL_MAX, lo_y = DBL_MAX, hi_x = -DBL_MAX, hi_y = -DBL_MAX;
    for (int cy = -1; cy <= 1; cy += 2)
        for (int cx = -1; cx <= 1; cx += 2) {
            const double u = p.x + p.a[0][0] * cx * hx + p.a[0][1] * cy * hy;
            const double v = p.y + p.a[1][0] * cx * hx + p.a[1][1] * cy * hy;
            lo_x = std::min(lo_x, u);
            hi_x = std::max(hi_x, u);
            lo_y = std::min(lo_y, v);
            hi_y = std::max(hi_y, v);
        }
    const int x0 = std::max(0, int(std::floor(lo_x)) - 3), y0 = std::max(0, int(std::floor(lo_y)) - 3);
    const int x1 = std::min(cols - 1, int(std::ceil(hi_x)) + 3), y1 = std::min(rows - 1, int(std::ceil(hi_y)) + 3);
    if (x0 > x1 || y0 > y1) return false;

    cv::Mat mapx(ph, pw, CV_32F), mapy(ph, pw, CV_32F);
    for (int v = 0; v < ph; ++v)
        for (int u = 0; u < pw; ++u) {
            const double du = u - hx, dv = v - hy;
            mapx.at<float>(v, u) = float(p.x + p.a[0][0] * du + p.a[0][1] * dv - x0);
            mapy.at<float>(v, u) = float(p.y + p.a[1][0] * du + p.a[1][1] * dv - y0);
        }

    pyramid_store local;
    sample_matrix<double>* real[4] = {local.red_real, local.green_real, local.blue_real, local.gray_real};
    const int first = settings.match_gray ? 3 : 0, last = settings.match_gray ? 3 : 2;
    for (int k = first; k <= last; ++k) {
        if (!copy_window(pyramid_plane(pyramids, k, 0, 0), x, y, t, &real[k][0])) return false;
        const real_plane source_right = pyramid_plane(pyramids, k, 0, 1);
        cv::Mat region(y1 - y0 + 1, x1 - x0 + 1, CV_64F), patch;
        for (int r = 0; r < region.rows; ++r) source_right.copy_row(y0 + r, x0, region.cols, region.ptr<double>(r));
        cv::remap(region, patch, mapx, mapy, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
        if (!real[k][1].alloc(ph, pw)) return false;
        for (int r = 0; r < ph; ++r) std::copy_n(patch.ptr<double>(r), pw, real[k][1].row_index[r]);
    }
    measure_settings s = settings;
    s.search_range_x = sx;
    s.search_range_y = sy;
    level_search search;
    search.rx = hx;
    search.ry = hy;
    const pyramid_arrays arrays = local.arrays();
    if (!match_at_level(arrays, s, 0, t, t, &search, false)) return false;

    double fu = 0, fv = 0;
    if (search.accepted) refine_subpixel(arrays, s, t, t, search.rx, search.ry, &fu, &fv);
    const double du = search.rx - hx + fu, dv = search.ry - hy + fv;
    const double rx = p.x + p.a[0][0] * du + p.a[0][1] * dv, ry = p.y + p.a[1][0] * du + p.a[1][1] * dv;
    level_search found = search;
    found.rx = int(std::lround(rx));
    found.ry = int(std::lround(ry));
    store_search(point, x, y, found);
    point->sub_pixel = true;
    point->sub_right_x = rx;
    point->sub_right_y = ry;
    return true;
}

}  // namespace

bool match_point_with_prediction(const pyramid_arrays& pyramids, const measure_settings& settings,
                                 const prior_prediction& p, control_point* point)
{
    const int x = point->level_left_x, y = point->level_left_y;
    // (The range is the set one at most, in full-resolution px whatever level the photo is
    // searched on: the prediction's own uncertainty is what it covers, and around the left
    // position the search reaches over the whole range the settings mean.)
    const int sx = prior_range(p.uncertainty, settings.search_range_x);
    const int sy = prior_range(p.uncertainty, settings.search_range_y);
    measure_settings s = settings;
    if (mapping_deviation(p) > adapted_window_deviation) {
        // The resampled patch is searched at full resolution, where its cost grows with the
        // template's area times the range's: its template follows the photo's size as set.
        s.template_half_size = settings.guided_template_half_size > 0 ? settings.guided_template_half_size
                                                                      : template_at_level(settings, 0);
        s.work_level = 0;
        return match_adapted(pyramids, s, p, x, y, sx, sy, point);
    }
    if (settings.work_level == 0 && settings.guided_template_half_size > 0)
        s.template_half_size = settings.guided_template_half_size;

    s.search_range_x = sx;
    s.search_range_y = sy;
    level_search search;
    search.rx = int(std::lround(p.x));
    search.ry = int(std::lround(p.y));
    const bool ok = s.pyramid_search ? match_coarse_to_fine(pyramids, s, x, y, &search)
                                     : match_at_level(pyramids, s, 0, x, y, &search, false);
    if (!ok) return false;
    store_search(point, x, y, search);
    refine_point(pyramids, s, point);
    return true;
}
