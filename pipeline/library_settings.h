#pragma once
// The pair's settings in the types of the code that measures and rectifies. The pipeline's
// steps hand these on; outside the pipeline only the tests of that code need them (they run
// real pairs with the settings the programs use). No front end includes this header.
#include "measure/measure_settings.h"
#include "pipeline/pair_settings.h"
#include "rectify/estimate.h"
#include "rectify/rectified_frame.h"

// As stored, not yet sized for a pair (settings_for_image does that).
measure_settings measure_settings_of(const pair_measure_settings& s);
// As stored: no threshold ceiling, no features, the left image kept (each estimate sets those).
rectify_settings rectify_settings_of(const pair_rectify_settings& s);
// A value the store does not know is balanced.
frame_kind frame_kind_of(setting::rectified_frame_kind frame);
