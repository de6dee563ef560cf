#pragma once
// The settings that measuring reads, taken from the store at the moment of use.
class zevq_Properties;

struct measure_settings {
    int control_point_count = 0;
    int edge_margin_percent = 0;
    bool select_interest_points = false;
    int interest_search_radius = 0;
    bool pyramid_search = true;
    int template_half_size = 0;
    double min_window_std_dev = 0;
    double min_correlation = 0;
    int search_range_x = 0;
    int search_range_y = 0;
    bool match_gray = false;
};

measure_settings read_measure_settings(const zevq_Properties& store);
