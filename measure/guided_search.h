#pragma once
// The search of a control point guided by the search prior's prediction of its partner.
#include "measure/measure_settings.h"
#include "measure/pyramid.h"

class control_point;
struct prior_prediction;

// The search of one point guided by a prediction of its partner: it starts at the predicted
// position, with ranges that follow the prediction's uncertainty (never beyond the settings'
// ranges), and where the local mapping is more than a shift the candidate windows are
// resampled by it. settings are those for the image (settings_for_image). Positions are
// refined to sub-pixel precision. False (point unchanged) as for match_control_point.
bool match_point_with_prediction(const pyramid_arrays& pyramids, const measure_settings& settings,
                                 const prior_prediction& prediction, control_point* point);
