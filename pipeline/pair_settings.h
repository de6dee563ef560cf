#pragma once
// Everything the steps of a pair read from the settings, read from the store once, into one
// typed value (the store's names and values stay as they are stored).
#include "measure/measure_settings.h"
#include "rectify/rectification.h"

class settings_store;

struct pair_settings {
    measure_settings measure;  // as stored; the pipeline sizes it for the pair it holds
    rectify_settings rectify;
    int anaglyph_kind = 106;
};
pair_settings read_pair_settings(const settings_store& store);

// The parts of it, for callers that need one alone.
measure_settings read_measure_settings(const settings_store& store);
rectify_settings read_rectify_settings(const settings_store& store);
