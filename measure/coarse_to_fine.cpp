/*
 * Follows one match down the four pyramid levels, scaling the point and start position for level 3
 * and then handing each level's result, doubled, to the next finer one.
 */
#include "measure/coarse_to_fine.h"

#include <cmath>

bool match_coarse_to_fine(const pyramid_arrays& pyramids, const measure_settings& settings, int x, int y,
                          level_search* search)
{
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
        if (!match_at_level(pyramids, settings, level, cx, cy, &step, true)) return result;
        px = step.rx;
        py = step.ry;
        if (level == 0) {
            *search = step;
            return true;
        }
        // A rejected coarse level does not end the descent. Its verdict is kept so that, if a
        // finer level cannot be searched, the call still returns true, with rx and ry left at the
        // start position.
        if (!step.accepted) {
            result = true;
            search->status = step.status;
            search->correlation = step.correlation;
            search->accepted = false;
        }
    }
    return result;
}
