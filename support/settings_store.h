#pragma once
// The settings store: a fixed array of typed items addressed by position. Call sites name
// items through the setting:: indices below, never by a bare number.
//
// Every item carries its type, default, valid range (or set of values) and a label in both
// interface languages. A stored value that is missing, unreadable or out of range loads as
// the default, so no out-of-range value ever reaches the program.
#include <QColor>
#include <QString>
#include <QVariant>
#include <QVector>
#include <utility>

class QSettings;

namespace setting {
enum index : int {
    texture_smoothing = 7,
    language = 9,
    control_point_count = 21,
    edge_margin_percent = 22,
    select_interest_points = 23,
    interest_search_radius = 24,
    pyramid_search = 25,
    template_half_size = 26,
    min_window_std_dev = 27,
    min_correlation = 29,
    search_range_x = 30,
    search_range_y = 31,
    fundamental_method = 32,
    fundamental_max_distance = 33,
    fundamental_confidence = 34,
    accuracy_threshold = 35,
    rectified_name_suffix = 36,
    left_image_dir = 37,
    right_image_dir = 38,
    match_gray = 39,
    mark_size = 40,
    color_matched = 42,
    color_low_correlation = 43,
    color_no_candidate = 44,
    color_not_searched = 45,
    color_outlier = 46,
    color_unused = 47,
    anaglyph_kind = 48,
    anaglyph_name_suffix = 49,
    search_prior = 50,
    right_homography = 51,
    side_by_side_input = 52,
    stereo_name_suffix = 53,
    side_by_side_gap = 54,
    stereo_crop = 55,
    stereo_window = 56,
    window_disparity = 57,
    keep_exif = 58,
    rectification_model = 59,
    rectified_left_name_suffix = 60,
    rectified_frame = 61,
    output_depth = 62,
    jpeg_quality = 63,
    jpeg_chroma = 64,
    side_by_side_width = 65,
    view_width = 66,
    view_height = 67,
    item_count = 68
};
// The values of side_by_side_input: where the left view of one image of both views is.
enum side_by_side_order : int { parallel_views = 0, cross_eyed_views = 1 };
// The values of side_by_side_width: whether each view of one image side by side is as wide as
// its half, or squeezed into it (half its width, as 3D TVs take them).
enum side_by_side_width_kind : int { full_width_views = 0, half_width_views = 1 };
// The values of fundamental_method: how the fundamental matrix is estimated.
enum fundamental_method : int { seven_point = 101, eight_point = 102, ransac = 103, lmeds = 104 };
// The values of anaglyph_kind: the colour mix of an anaglyph (stored as these numbers).
enum anaglyph_kind : int {
    grey_red_blue = 101,
    grey_red_cyan = 102,
    colour_anaglyph = 103,
    half_colour_anaglyph = 104,
    optimised_anaglyph = 105,
    least_squares_anaglyph = 106
};
// The values of rectification_model: which images the rectification warps.
// automatic: the simplest of the others whose rows agree as well as the best's on matches it was
// not fitted to.
enum rectification_model : int { right_only = 0, both_images = 1, lens_corrected = 2, automatic = 3 };
// The values of rectified_frame: how much of each photo the images written of a rectification
// that warps both show.
enum rectified_frame_kind : int { whole_photos = 0, filled_frame = 1, balanced_frame = 2 };
// The values of output_depth: bits per sample of the PNG and TIFF images written (as_photo: 8
// where the photos' samples are 8-bit ones, else 16).
enum output_depth_kind : int { depth_as_photo = 0, depth_8 = 8, depth_16 = 16 };
// The values of jpeg_chroma: the resolution of the colour samples of the JPEG images written.
enum jpeg_chroma_kind : int { chroma_420 = 0, chroma_444 = 1 };
constexpr int language_japanese = 59;  // QLocale::Japanese
constexpr int language_english = 31;   // QLocale::English
}  // namespace setting

class setting_item {
public:
    enum kind { None, Integer, Double, Bool, Color, String };

    QString name;      // key in the stored settings
    kind type = None;  // None: a reserved position the program does not use
    QVariant value;
    QVariant default_value;
    double minimum = 0, maximum = 0;           // numeric range (Integer, Double)
    QVector<std::pair<int, QString>> choices;  // Integer items with a fixed value set
    QString label_en, label_jp, group;
    int decimals = 2;  // editing precision of Double items

    int as_int() const { return value.toInt(); }
    double as_double() const { return value.toDouble(); }
    bool as_bool() const { return value.toBool(); }
    QColor as_color() const { return value.value<QColor>(); }
    QString as_string() const { return value.toString(); }

    // Parses text in the item's type; false (value unchanged) when it does not parse or is
    // out of range.
    bool set(const QString& text);
    // Same for a typed value.
    bool setValue(const QVariant& v);
    // The value converted and checked, or an invalid QVariant.
    QVariant validated(const QVariant& v) const;
    QString as_text() const;
    // What the item takes, in words for a message: its choices with their numbers, or its
    // range.
    QString valid_values() const;
    QString label(int language) const { return language == setting::language_japanese ? label_jp : label_en; }
};

class settings_store {
public:
    settings_store();

    setting_item& item(int index) { return items[index]; }
    const setting_item& item(int index) const { return items[index]; }
    int count() const { return items.size(); }

    // Loads the stored values (QSettings under company and application); true when a stored
    // record existed.
    bool load_stored(const QString& company, const QString& application);
    // Stores every item; false when the settings could not be written.
    bool save_stored(const QString& company, const QString& application) const;
    // Reads/writes the items by name from/to an open settings object (group "Properties"
    // for the stored record; any INI file with item names as keys for load_from).
    void load_from(QSettings& settings, bool defaults_for_missing);
    void save_to(QSettings& settings) const;
    void reset_to_defaults();
    // Index of the item with that name, or -1.
    int indexOf(const QString& name) const;

    // Display name of the current fundamental_method.
    QString fundamental_method_name() const;
    static QString fundamental_method_name(int method);

private:
    QVector<setting_item> items;
};

// The words of a fixed choice (its English name, as the settings store it) in the language.
QString choice_words(const QString& english, int language);
