/*
 * Copies stored settings into plain typed structs, reading each item as the int, bool or double
 * its field needs. read_pair_settings builds the whole value from the three partial readers and
 * adds the anaglyph kind and the frame itself. The result is a copy, so a later change in the
 * store shows only after another read. No range is checked here: numbers pass on as the store
 * returns them.
 */
#include "pipeline/pair_settings.h"

#include "support/settings_store.h"

pair_measure_settings read_measure_settings(const settings_store& store)
{
    pair_measure_settings s;
    s.control_point_count = store.item(setting::control_point_count).as_int();
    s.edge_margin_percent = store.item(setting::edge_margin_percent).as_int();
    s.select_interest_points = store.item(setting::select_interest_points).as_bool();
    s.interest_search_radius = store.item(setting::interest_search_radius).as_int();
    s.pyramid_search = store.item(setting::pyramid_search).as_bool();
    s.template_half_size = store.item(setting::template_half_size).as_int();
    s.min_window_std_dev = store.item(setting::min_window_std_dev).as_double();
    s.min_correlation = store.item(setting::min_correlation).as_double();
    s.search_range_x = store.item(setting::search_range_x).as_int();
    s.search_range_y = store.item(setting::search_range_y).as_int();
    s.match_gray = store.item(setting::match_gray).as_bool();
    s.search_prior = store.item(setting::search_prior).as_int();
    return s;
}

pair_rectify_settings read_rectify_settings(const settings_store& store)
{
    pair_rectify_settings s;
    s.method = store.item(setting::fundamental_method).as_int();
    s.max_distance = store.item(setting::fundamental_max_distance).as_double();
    s.confidence = store.item(setting::fundamental_confidence).as_double();
    s.accuracy_threshold = store.item(setting::accuracy_threshold).as_double();
    // The stored choice is a number and the field a bool: 0 turns the refinement on, and any other
    // number gives false, the homography exactly as derived.
    s.refine_right = store.item(setting::right_homography).as_int() == 0;
    s.model = store.item(setting::rectification_model).as_int();
    return s;
}

stereo_settings read_stereo_settings(const settings_store& store)
{
    stereo_settings s;
    // True for this one stored value only; any other number counts as the ordinary order of views.
    // The width below and the JPEG chroma follow the same pattern.
    s.cross_eyed_input = store.item(setting::side_by_side_input).as_int() == setting::cross_eyed_views;
    s.half_width_input = store.item(setting::side_by_side_width).as_int() == setting::half_width_views;
    s.gap = store.item(setting::side_by_side_gap).as_int();
    s.crop = store.item(setting::stereo_crop).as_bool();
    s.window = store.item(setting::stereo_window).as_bool();
    s.window_disparity = store.item(setting::window_disparity).as_double();
    s.keep_exif = store.item(setting::keep_exif).as_bool();
    s.output_depth = store.item(setting::output_depth).as_int();
    s.view_width = store.item(setting::view_width).as_int();
    s.view_height = store.item(setting::view_height).as_int();
    s.jpeg_quality = store.item(setting::jpeg_quality).as_int();
    s.jpeg_full_chroma = store.item(setting::jpeg_chroma).as_int() == setting::chroma_444;
    return s;
}

pair_settings read_pair_settings(const settings_store& store)
{
    pair_settings s;
    s.measure = read_measure_settings(store);
    s.rectify = read_rectify_settings(store);
    s.anaglyph_kind = store.item(setting::anaglyph_kind).as_int();
    s.stereo = read_stereo_settings(store);
    // The store yields an int, which does not convert to the enum by itself, hence the explicit
    // conversion; it does not check that the number names a known frame.
    s.frame = setting::rectified_frame_kind(store.item(setting::rectified_frame).as_int());
    return s;
}
