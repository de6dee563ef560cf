#pragma once
// Why a step failed, or doubts its result: a key and the values its words need. The libraries
// say why this way and never compose a sentence: the words are in one table (reason.cpp),
// whose English pattern is also the key of the Japanese words in the message catalogue. A
// test holds every key to its translation, so a changed sentence cannot lose it unnoticed.
#include <QString>
#include <QStringList>

enum class reason_id : int {
    none,
    // loading
    file_missing,
    not_a_file,
    no_read_permission,
    file_empty,
    cannot_open,
    not_an_image_format,
    jpeg_cut_short,
    file_changed,      // the file grew shorter while it was read
    tiff_compression,  // %1 the TIFF's compression code
    decode_failed,     // %1 the decoder's words
    unreadable_image,
    channels,  // %1 channels
    bit_depth,
    image_memory,
    image_memory_needed,    // %1 x %2 samples, %3 MB
    pyramid_memory_needed,  // %1 x %2 samples, %3 MB
    link_loop,
    folder_no_permission,
    pair_memory,  // %1 x %2 samples, %3 GB needed, %4 GB present
    image_empty,
    // a pair from one file
    mpo_not_jpeg,
    mpo_no_index,
    mpo_index_damaged,
    mpo_one_image,
    mpo_one_view,         // %1 how many of its images are previews
    mpo_image_outside,    // %1 the image's number in the index
    mpo_image_not_found,  // %1 as above
    mpo_image_cut_short,  // %1 as above
    side_by_side_narrow,
    jps_layout_unread,  // %1 how the JPS descriptor lays the views out
    views_look_reversed,
    // saving
    no_writable_suffix,
    nothing_to_write,
    folder_not_writable,
    encode_failed,
    write_memory,
    disk_full,
    file_too_large,
    name_too_long,
    write_failed,      // %1 the system's words
    exif_not_written,  // %1 the library's words
    stereo_window_no_points,
    stereo_window_too_far,  // %1 px
    stereo_nothing_in_both,
    // showing
    planes_differ,
    texture_too_large,  // %1 x %2 the image, %3 x %4 the display's largest
    texture_failed,
    texture_upload_failed,
    // measuring and rectifying
    search_memory,
    rectify_memory,
    // rectifying and its verdict
    no_point_left_half,
    no_point_right_half,
    no_point_top_half,
    no_point_bottom_half,
    small_coverage,         // %1 per cent of the image
    small_common_coverage,  // %1 per cent of the part of the image both photos show
    few_agree,              // %1 of %2 matched points
    features_off,           // %1 px
    right_only_limit,       // %1 px
    epipoles_inside,
    left_epipole_inside,
    right_epipole_inside,
    no_fundamental,
    no_uncalibrated,
    no_right_only_homography,
    lens_bends_rows,  // %1 px
    no_camera_turn,
    // how the automatic rectification model chose
    model_right_sound,    // %1 px
    model_within_margin,  // %1 px the margin, %2 px the best score, %3 px the median's margin, %4 px the best median
    model_simplest_sound,
    model_only_sound,
    model_none_sound,
    model_none_rectified,
    // the search prior (no prior: the search starts at the left positions)
    prior_images_empty,
    prior_images_small,
    prior_feature_memory,
    prior_few_features,
    prior_few_matched,
    prior_no_geometry,
    prior_few_agree,
    // a library's own words (OpenCV's, the system's), shown as they are
    library_words,  // %1
};

struct reason {
    reason_id id = reason_id::none;
    QStringList values;

    reason() = default;
    reason(reason_id id, QStringList values = {}) : id(id), values(std::move(values)) {}
    bool empty() const { return id == reason_id::none; }
    explicit operator bool() const { return !empty(); }
    bool operator==(const reason& other) const { return id == other.id && values == other.values; }
    // The words in English, the values filled in (empty for none).
    QString english() const;
};

// The English words of a reason with %1.. for its values; also the catalogue's key of their
// translation. Null for none.
const char* reason_pattern(reason_id id);
// pattern with %1..%9 replaced by values, in one pass.
QString fill_reason(const QString& pattern, const QStringList& values);
// The last id, for those who go through them all.
constexpr reason_id last_reason_id = reason_id::library_words;
