#include "pipeline/pair_settings.h"

#include "support/settings_store.h"

measure_settings read_measure_settings(const settings_store& store)
{
    measure_settings s;
    s.control_point_count = store.item(setting::control_point_count).getInteger();
    s.edge_margin_percent = store.item(setting::edge_margin_percent).getInteger();
    s.select_interest_points = store.item(setting::select_interest_points).getBool();
    s.interest_search_radius = store.item(setting::interest_search_radius).getInteger();
    s.pyramid_search = store.item(setting::pyramid_search).getBool();
    s.template_half_size = store.item(setting::template_half_size).getInteger();
    s.min_window_std_dev = store.item(setting::min_window_std_dev).getDouble();
    s.min_correlation = store.item(setting::min_correlation).getDouble();
    s.search_range_x = store.item(setting::search_range_x).getInteger();
    s.search_range_y = store.item(setting::search_range_y).getInteger();
    s.match_gray = store.item(setting::match_gray).getBool();
    s.search_prior = store.item(setting::search_prior).getInteger();
    return s;
}

rectify_settings read_rectify_settings(const settings_store& store)
{
    rectify_settings s;
    s.method = store.item(setting::fundamental_method).getInteger();
    s.max_distance = store.item(setting::fundamental_max_distance).getDouble();
    s.confidence = store.item(setting::fundamental_confidence).getDouble();
    s.accuracy_threshold = store.item(setting::accuracy_threshold).getDouble();
    s.refine_right = store.item(setting::right_homography).getInteger() == 0;
    return s;
}

pair_settings read_pair_settings(const settings_store& store)
{
    pair_settings s;
    s.measure = read_measure_settings(store);
    s.rectify = read_rectify_settings(store);
    s.anaglyph_kind = store.item(setting::anaglyph_kind).getInteger();
    return s;
}
