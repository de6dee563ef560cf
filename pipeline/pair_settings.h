#pragma once
// Everything the steps of a pair read from the settings, read from the store once, into one
// typed value (the store's names and values stay as they are stored).
#include "measure/measure_settings.h"
#include "rectify/rectification.h"
#include "rectify/rectified_frame.h"

class settings_store;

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
    measure_settings measure;  // as stored; the pipeline sizes it for the pair it holds
    rectify_settings rectify;
    // How much of each photo the written images show where both images are warped.
    frame_kind frame = frame_kind::balanced;
    int anaglyph_kind = setting::least_squares_anaglyph;
    stereo_settings stereo;
};
pair_settings read_pair_settings(const settings_store& store);

// The parts of it, for callers that need one alone.
measure_settings read_measure_settings(const settings_store& store);
rectify_settings read_rectify_settings(const settings_store& store);
stereo_settings read_stereo_settings(const settings_store& store);
