#pragma once
// The settings that measuring reads, taken from the store at the moment of use.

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
    int search_prior = 0;  // 0 none: the search starts at the left position; 1 features
    // Template half size of the search around a predicted partner; 0: template_half_size.
    int guided_template_half_size = 0;
};

// The settings for a width x height pair. With a search prior the pixel sizes follow the
// image: the template of the search around the predicted partner and the interest radius
// grow with the long side beyond 2500 px, so that a 50-megapixel photo is measured on the
// same share of the scene as a 6-megapixel one (the search ranges follow the prior's
// uncertainty instead); the search around the left position keeps the template as set, so
// that it costs what it always did. Without a prior the settings are used as they are.
measure_settings settings_for_image(const measure_settings& s, int width, int height);
