#pragma once
// Everything the steps of a pair read from the settings, read from the store once, into one
// typed value (the store's names and values stay as they are stored). These are the pipeline's
// own types: the steps hand them on to the measuring and rectifying code in that code's types
// (library_settings), so that a front end sets a run up without reaching past the pipeline.
#include "support/settings_store.h"

// How the control points are laid out and searched, as stored; the pipeline sizes them for the
// pair it holds before a search (pixel sizes grow with large photos where a prior guides it).
struct pair_measure_settings {
    int control_point_count = 0;
    int edge_margin_percent = 0;  // of each side of the image left without points
    bool select_interest_points = false;
    int interest_search_radius = 0;  // px
    bool pyramid_search = true;
    int template_half_size = 0;  // px
    double min_window_std_dev = 0;
    double min_correlation = 0;
    int search_range_x = 0, search_range_y = 0;  // px
    bool match_gray = false;
    int search_prior = 0;  // 0 none: the search starts at the left position; 1 features
};

// How the rectification is estimated from the control points, as stored.
struct pair_rectify_settings {
    int method = setting::ransac;  // a setting::fundamental_method
    double max_distance = 1.0;     // px, of a match from its epipolar line for the robust methods
    double confidence = 0.99;
    double accuracy_threshold = 1.0;  // px, the largest residual the rejection loop keeps
    // True: the right homography is refined so that it alone brings the rows together; false:
    // exactly the one derived from the fundamental matrix.
    bool refine_right = true;
    int model = setting::right_only;  // a setting::rectification_model
};

// What reading and writing stereo files takes from the settings.
struct stereo_settings {
    bool cross_eyed_input = false;         // one image of both views side by side has its left view on the right
    bool half_width_input = false;         // and its views squeezed to half their width
    int gap = 0;                           // columns of black between two views side by side
    bool crop = false;                     // both views cut to the area valid in both rectified images
    bool window = false;                   // the views shifted so that the nearest used point has window_disparity
    double window_disparity = 0.0;         // crossed disparity (px) the nearest point gets: 0 at the frame, < 0 behind
    bool keep_exif = true;                 // the photos' EXIF goes into the images written
    int output_depth = setting::depth_16;  // bits per sample of PNG and TIFF files (0: as the photos)
    int view_width = 0, view_height = 0;   // each view of two fitted into this size (0: as it is)
    int jpeg_quality = 95;
    bool jpeg_full_chroma = false;  // 4:4:4 instead of 4:2:0
};

struct pair_settings {
    pair_measure_settings measure;  // as stored; the pipeline sizes it for the pair it holds
    pair_rectify_settings rectify;
    // How much of each photo the written images show where both images are warped, as stored
    // (a value the store does not know counts as balanced).
    setting::rectified_frame_kind frame = setting::balanced_frame;
    int anaglyph_kind = setting::least_squares_anaglyph;
    stereo_settings stereo;
};
pair_settings read_pair_settings(const settings_store& store);

// The parts of it, for callers that need one alone.
pair_measure_settings read_measure_settings(const settings_store& store);
pair_rectify_settings read_rectify_settings(const settings_store& store);
stereo_settings read_stereo_settings(const settings_store& store);
