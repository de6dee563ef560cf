/*
 * Copies the pair's stored settings into the types that the measuring and rectifying code takes.
 * The values pass through unchanged, with no limits applied; only the frame kind is mapped case by
 * case.
 */
#include "pipeline/library_settings.h"

// A setting that isn't assigned here keeps the default of measure_settings, so a new one needs its
// own line to have any effect.
measure_settings measure_settings_of(const pair_measure_settings& s)
{
    measure_settings m;
    m.control_point_count = s.control_point_count;
    m.edge_margin_percent = s.edge_margin_percent;
    m.select_interest_points = s.select_interest_points;
    m.interest_search_radius = s.interest_search_radius;
    m.pyramid_search = s.pyramid_search;
    m.template_half_size = s.template_half_size;
    m.min_window_std_dev = s.min_window_std_dev;
    m.min_correlation = s.min_correlation;
    m.search_range_x = s.search_range_x;
    m.search_range_y = s.search_range_y;
    m.match_gray = s.match_gray;
    m.search_prior = s.search_prior;
    return m;
}

// Fields of rectify_settings beyond these six keep their defaults, and each estimate fills them in
// on its own copy or result of this call.
rectify_settings rectify_settings_of(const pair_rectify_settings& s)
{
    rectify_settings r;
    r.method = s.method;
    r.max_distance = s.max_distance;
    r.confidence = s.confidence;
    r.accuracy_threshold = s.accuracy_threshold;
    r.refine_right = s.refine_right;
    r.model = s.model;
    return r;
}

// The default takes in the balanced setting itself as well as unknown values. It also keeps a
// compiler from warning about a new kind of frame, which would quietly come out as balanced until
// it gets a case.
frame_kind frame_kind_of(setting::rectified_frame_kind frame)
{
    switch (frame) {
        case setting::whole_photos:
            return frame_kind::whole_photos;
        case setting::filled_frame:
            return frame_kind::filled;
        default:
            return frame_kind::balanced;
    }
}
