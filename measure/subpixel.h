#pragma once
// Sub-pixel refinement of a whole-pixel correlation peak.
#include "measure/measure_settings.h"
#include "measure/pyramid.h"

class control_point;

// The correlation peak at the whole-pixel (rx, ry) of level 0 for the template at (x, y),
// refined to a fraction of a pixel by a parabola through the peak and its neighbours along
// each axis (offsets within half a pixel). False (offsets 0) when a neighbour cannot be
// evaluated or the peak is no maximum along both axes.
bool refine_subpixel(const pyramid_arrays& pyramids, const measure_settings& settings, int x, int y, int rx, int ry,
                     double* offset_x, double* offset_y);

// The sub-pixel position of a point its full-resolution search accepted; others keep whole
// pixels.
void refine_point(const pyramid_arrays& pyramids, const measure_settings& settings, control_point* point);
