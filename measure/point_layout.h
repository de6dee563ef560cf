#pragma once
// Creating the control points of a measurement.
#include "measure/measure_settings.h"
#include "support/image_plane.h"

class control_point;
class control_points;

// Initialises one point at the grid node (x, y) of the left image (left[3]: red, green,
// blue), moved to an interest point near it when the settings ask for that. Right position =
// left position, status 1 (not searched), not used. Always true.
bool create_point(control_point* point, int x, int y, const image_plane* left, const measure_settings& settings);

// Lays the grid over the pair (loaded[6]: image * 3 + plane) and fills the point set row by
// row. False, with the set left empty, when the count is below 1 or the usable area empty.
bool lay_out_points(control_points* points, const image_plane* loaded, const measure_settings& settings);
