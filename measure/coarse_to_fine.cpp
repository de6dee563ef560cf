#include "measure/coarse_to_fine.h"

#include <cmath>

namespace {
// The reach (px, at a level below the work level) of the search refining a position found on
// the level above: the position doubled is within a pixel of the true one.
constexpr int refining_reach = 2;
}  // namespace

bool match_coarse_to_fine(const pyramid_arrays& pyramids, const measure_settings& settings, int x, int y,
                          level_search* search)
{
    const int work = settings.work_level;
    // Down to the work level the ranges are those the settings mean there (the coarsest level
    // reaching over all of it); the finer levels refine within refining_reach.
    measure_settings at_work = settings;
    at_work.search_range_x = int(std::ceil(double(settings.search_range_x) / (1 << work)));
    at_work.search_range_y = int(std::ceil(double(settings.search_range_y) / (1 << work)));
    measure_settings refining = settings;
    refining.search_range_x = refining.search_range_y = 8 * refining_reach;
    bool result = false;
    int px = 0, py = 0;
    for (int level = 3; level >= 0; --level) {
        const double f = std::pow(0.5, level);
        const int cx = level == 0 ? x : int(std::ceil(x * f)), cy = level == 0 ? y : int(std::ceil(y * f));
        if (cx < 1 || cy < 1) return result;
        level_search step;
        if (level == 3) {
            step.rx = int(std::ceil(search->rx * f));
            step.ry = int(std::ceil(search->ry * f));
            if (step.rx < 1 || step.ry < 1) return result;
        } else {
            step.rx = 2 * px;
            step.ry = 2 * py;
        }
        // (match_at_level takes the template at full resolution and scales it to the level.)
        measure_settings s = level == 3 ? settings : level >= work ? at_work : refining;
        s.template_half_size = template_at_level(settings, level) << level;
        if (!match_at_level(pyramids, s, level, cx, cy, &step, true)) return result;
        px = step.rx;
        py = step.ry;
        if (level == 0) {
            *search = step;
            return true;
        }
        if (!step.accepted) {
            result = true;
            search->status = step.status;
            search->correlation = step.correlation;
            search->accepted = false;
        }
    }
    return result;
}
