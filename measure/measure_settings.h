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
    // The pyramid level the template, the ranges and the interest radius are meant for (0 full
    // resolution): a photo larger than those the settings were made for is searched there and
    // the positions found are refined on the finer levels (see template_at_level).
    int work_level = 0;
};

// The template half size (px) of a search at the given pyramid level. At and above the work
// level it covers the share of the scene that the set one covers at the work level; the levels
// below refine the position found there with the set one grown by at most two, which places a
// point as finely at full resolution at a fraction of the cost.
int template_at_level(const measure_settings& s, int level);

// The pyramid level whose size is nearest (by ratio) to that of the photos the settings were
// made for (about 1.3 megapixels), at most 3, and coarse only while its short side keeps 256 px.
int work_level_for_image(int width, int height);

// The settings for a width x height pair. With a search prior the pixel sizes follow the
// image: the template of the search around the predicted partner and the interest radius
// grow with the long side beyond 2500 px, so that a 50-megapixel photo is measured on the
// same share of the scene as a 6-megapixel one (the search ranges follow the prior's
// uncertainty instead); the search around the left position keeps the template as set, so
// that it costs what it always did. Without a prior the settings are used as they are.
// With the pyramid search, a photo of more than about 2.6 megapixels is searched on its work
// level (work_level_for_image): the template and the ranges are the set
// ones in that level's px, and so is the interest radius with a prior. The guided template then
// serves only the search whose patch is resampled at full resolution (a partner predicted turned
// or scaled).
measure_settings settings_for_image(const measure_settings& s, int width, int height);
