/*
 * Keeps the program's settings as a table of typed items and checks new values on their way in.
 * The constructor fills the table, indexed by the enumerators of setting, with names, defaults,
 * limits and labels in two languages. A new value passes through setting_item::validated, and
 * setValue stores the result or leaves the old value alone. Saving goes the other way through
 * as_text, whose output validated has to be able to read back. load_stored and save_stored wrap
 * both ways in one QSettings group, where an item's name is its key.
 */
#include "support/settings_store.h"

#include "support/file_names.h"

#include <QLocale>
#include <QSettings>
#include <algorithm>
#include <cmath>

namespace {

// load_stored and save_stored both open this group, so it is part of the place where the values
// lie. Under a new name load_stored would not find the values saved before and would set the items
// to their defaults.
const char* const settings_group = "Properties";

// The other helpers build on this one and add what their type needs. The default and the current
// value start out equal, and neither goes through validated, so make sure by hand that def lies
// within the limits of its item. The name is also the key in QSettings: after a rename the value
// stored under the old name is no longer found.
setting_item make(setting_item::kind type, const char* name, const QVariant& def, const char* group, const QString& en,
                  const QString& jp)
{
    setting_item item;
    item.type = type;
    item.name = QString::fromLatin1(name);
    item.default_value = def;
    item.value = def;
    item.group = QString::fromLatin1(group);
    item.label_en = en;
    item.label_jp = jp;
    return item;
}

// Both limits are allowed values: jpeg_quality with 1 and 100 accepts 1 and 100 and refuses 0 and
// 101.
setting_item integer(const char* name, int def, int lo, int hi, const char* group, const QString& en, const QString& jp)
{
    setting_item item = make(setting_item::Integer, name, def, group, en, jp);
    item.minimum = lo;
    item.maximum = hi;
    return item;
}

// decimals is only carried along in the item. validated neither rounds to it nor refuses by it:
// min_correlation has 3 decimals, yet 0.12345 is accepted and kept in full.
setting_item real(const char* name, double def, double lo, double hi, int decimals, const char* group,
                  const QString& en, const QString& jp)
{
    setting_item item = make(setting_item::Double, name, def, group, en, jp);
    item.minimum = lo;
    item.maximum = hi;
    item.decimals = decimals;
    return item;
}

// An Integer item that may hold only the listed numbers. It has no type of its own: a choices list
// that is not empty is what valid_values and validated go by. values must hold at least one pair,
// since front() of an empty QVector is undefined.
setting_item choice(const char* name, int def, QVector<std::pair<int, QString>> values, const char* group,
                    const QString& en, const QString& jp)
{
    setting_item item = make(setting_item::Integer, name, def, group, en, jp);
    item.choices = std::move(values);
    // The choices are listed in the order the options show them, not by value.
    item.minimum = item.maximum = item.choices.front().first;
    // The limits start at the first choice and not at 0, so they come from listed numbers alone:
    // choices 5, 2, 9 give 2 to 9. A number in a gap, such as 3, passes these limits, and
    // validated then refuses it because it is not in the list.
    for (const auto& c : item.choices) {
        item.minimum = std::min(item.minimum, double(c.first));
        item.maximum = std::max(item.maximum, double(c.first));
    }
    return item;
}

setting_item flag(const char* name, bool def, const char* group, const QString& en, const QString& jp)
{
    return make(setting_item::Bool, name, def, group, en, jp);
}

setting_item colour(const char* name, QColor def, const QString& en, const QString& jp)
{
    return make(setting_item::Color, name, def, "Marks", en, jp);
}

// The default is read as Latin-1, so it cannot hold Japanese; the labels come in as QString for
// that reason.
setting_item text(const char* name, const char* def, const char* group, const QString& en, const QString& jp)
{
    return make(setting_item::String, name, QString::fromLatin1(def), group, en, jp);
}

// Items whose text ends the name of a written file: a '/' or ".." there would lead the file
// out of the folder it is meant for.
bool is_name_suffix(const QString& name)
{
    // These names have to match the ones in the constructor letter for letter. A new item whose
    // text becomes part of a file name must be added here, or validated takes its text without
    // asking safe_name_suffix.
    return name == QLatin1String("rectified_name_suffix") || name == QLatin1String("anaglyph_name_suffix") ||
           name == QLatin1String("rectified_left_name_suffix") || name == QLatin1String("stereo_name_suffix");
}

// Serves as the default of the language item, so it is asked when a store is constructed, and
// reset_to_defaults goes back to that answer. Every system language other than Japanese gives
// English.
int system_language()
{
    return QLocale::system().language() == QLocale::Japanese ? setting::language_japanese : setting::language_english;
}

}  // namespace

namespace {
// Japanese words of the fixed choices; the settings hold only the English ones.
struct choice_word {
    // The key of the row: choice_words compares it exactly, capitals included, with the English
    // words of a choice.
    const char* en;
    // UTF-8 bytes, which choice_words decodes with fromUtf8.
    const char* jp;
};
// When the words of a choice change in the constructor or in fundamental_method_name, change the
// row here too: without a matching row the English words appear among the Japanese ones. The
// Japanese entry of the language setting has no row, so it reads the same in both languages.
const choice_word choice_word_table[] = {
    {"Nearest sample", "最近傍"},
    {"Linear", "線形補間"},
    {"English", "英語 (English)"},
    {"None", "なし"},
    {"Features", "特徴点"},
    {"7-Point", "7点法"},
    {"8-Point", "8点法"},
    {"RANSAC", "RANSAC 法"},
    {"LMedS", "最小メジアン法 (LMedS)"},
    {"Refined", "補正する"},
    {"As derived", "導出のまま"},
    {"Automatic", "自動"},
    {"Right image only", "右画像のみ"},
    {"Both images", "両方の画像"},
    {"Both images, lens corrected", "両方の画像（レンズ補正）"},
    {"Balanced", "バランス"},
    {"Whole photos", "写真全体"},
    {"Filled", "余白なし"},
    {"Gray red-blue", "グレー 赤・青"},
    {"Gray red-cyan", "グレー 赤・シアン"},
    {"Colour", "カラー"},
    {"Half colour", "ハーフカラー"},
    {"Optimised", "最適化"},
    {"Least squares (Dubois)", "最小二乗法 (Dubois)"},
    {"Parallel (left view on the left)", "平行法（左の視点が左）"},
    {"Cross-eyed (left view on the right)", "交差法（左の視点が右）"},
    {"16 bits", "16ビット"},
    {"8 bits", "8ビット"},
    {"As the photo", "写真と同じ"},
    {"4:2:0 (half resolution)", "4:2:0（半分の解像度）"},
    {"4:4:4 (full)", "4:4:4（フル）"},
    {"Full width", "全幅"},
    {"Half width (squeezed views)", "半分の幅（圧縮された視点）"},
};
}  // namespace

// A linear search through the short table, made only for Japanese. Words without a row come back
// unchanged, so the result can be shown in either case.
QString choice_words(const QString& english, int language)
{
    if (language == setting::language_japanese)
        for (const auto& w : choice_word_table)
            if (english == QLatin1String(w.en)) return QString::fromUtf8(w.jp);
    return english;
}

// Describes what validated accepts, in English. A fixed choice is listed as number and words, for
// example "0 (Nearest sample), 1 (Linear)".
QString setting_item::valid_values() const
{
    // Must come before the switch: a choice has the type Integer and would otherwise be described
    // as a plain range, which hides that numbers between the listed ones are refused.
    if (!choices.isEmpty()) {
        QStringList values;
        for (const auto& c : choices) values << QStringLiteral("%1 (%2)").arg(c.first).arg(c.second);
        return values.join(", ");
    }
    switch (type) {
        case Integer:
        case Double:
            return QStringLiteral("a number from %1 to %2").arg(minimum).arg(maximum);
        case Bool:
            return QStringLiteral("true or false");
        case Color:
            return QStringLiteral("a colour such as #ff0000");
        // Text items have no range to describe, so the result is empty and a caller has to allow
        // for that.
        default:
            return QString();
    }
}

// Returns the value converted to the item's type, or an invalid QVariant as the sign of refusal;
// it changes nothing in the item. Values that already have the right type are taken directly,
// others by way of their text, because QSettings may hand back as text what was saved. Test the
// result with isValid() and not by its content: false, 0 and an empty text are valid results.
QVariant setting_item::validated(const QVariant& v) const
{
    // QSettings returns such a QVariant for a key it does not hold, so a missing key counts as
    // refused.
    if (!v.isValid()) return QVariant();
    const QString s = v.toString().trimmed();
    bool ok = false;
    switch (type) {
        case Integer: {
            // Text has to be a whole number: " 12 " gives 12 thanks to trimmed(), while "12.5"
            // leaves ok false and is refused unless it names a choice.
            int n = (v.type() == QVariant::Int) ? v.toInt(&ok) : s.toInt(&ok);
            // A fixed choice may be given by its name too, as the options and the help show it
            // (in English or in Japanese).
            for (const auto& c : choices)
                if (!ok && (s.compare(c.second, Qt::CaseInsensitive) == 0 ||
                            s == choice_words(c.second, setting::language_japanese))) {
                    // ok also ends the comparison for the remaining choices, so the first match
                    // wins. A text that is a number never gets here: "1" is the number 1, whereas
                    // "linear" matches "Linear" and becomes 1 for texture_smoothing.
                    n = c.first;
                    ok = true;
                }
            if (!ok || n < minimum || n > maximum) return QVariant();
            // Closes the gaps between the listed numbers, which the limits alone let through.
            if (!choices.isEmpty()) {
                bool known = false;
                for (const auto& c : choices) known = known || c.first == n;
                if (!known) return QVariant();
            }
            return n;
        }
        case Double: {
            double d = (v.type() == QVariant::Double) ? v.toDouble(&ok) : s.toDouble(&ok);
            if (!ok || !std::isfinite(d) || d < minimum || d > maximum) return QVariant();
            return d;
        }
        case Bool:
            if (v.type() == QVariant::Bool) return v.toBool();
            // Only these spellings count, in lower case; "True" or "yes" is refused. The number 1
            // arrives here as the text "1" and is accepted.
            if (s == "true" || s == "1") return true;
            if (s == "false" || s == "0") return false;
            return QVariant();
        case Color: {
            // QColor reads "#ff0000" and also the SVG colour names such as "red"; other text gives
            // an invalid colour, which is refused.
            QColor c = (v.type() == QVariant::Color) ? v.value<QColor>() : QColor(s);
            if (!c.isValid()) return QVariant();
            return c;
        }
        case String:
            if (v.type() != QVariant::String && !v.canConvert<QString>()) return QVariant();
            // Checked here, so a suffix read from QSettings meets the same test as one that is
            // typed in.
            if (is_name_suffix(name) && !safe_name_suffix(v.toString())) return QVariant();
            // The text is returned as given, not trimmed as s is, so spaces at its ends are kept.
            return v.toString();
        case None:
            break;
    }
    return QVariant();
}

// On refusal the old value stays and the result is false. load_from relies on both: it can then
// put the default in or leave the value alone.
bool setting_item::setValue(const QVariant& v)
{
    const QVariant checked = validated(v);
    if (!checked.isValid()) return false;
    value = checked;
    return true;
}

// For values given as text. They take the same path as stored ones, so a choice may be given by
// number or by name.
bool setting_item::set(const QString& text)
{
    return setValue(QVariant(text));
}

// The form in which save_to stores a value. Each form must be one that validated accepts, or the
// setting would fall back to its default at the next load. A choice is written as its number, so
// its words can change without touching stored values.
QString setting_item::as_text() const
{
    switch (type) {
        case Color:
            // name() gives "#rrggbb", for example "#00ff00" for the default of color_matched;
            // transparency is not written.
            return as_color().name();
        case Bool:
            return as_bool() ? QStringLiteral("true") : QStringLiteral("false");
        case Double:
            // 17 significant digits bring back exactly the same double. The price is a longer
            // text: 0.65 is written as 0.65000000000000002.
            return QString::number(as_double(), 'g', 17);
        default:
            return value.toString();
    }
}

// Each item sits at the index of its enumerator, so the order of the assignments below does not
// matter. A new setting needs an enumerator below item_count and an assignment here.
settings_store::settings_store()
{
    items.resize(setting::item_count);
    // Gives each slot a name of its own first, such as "reserved_7"; the assignments below replace
    // it for the slots they fill.
    for (int i = 0; i < items.size(); ++i) items[i].name = QString("reserved_%1").arg(i);

    using std::pair;
    items[setting::texture_smoothing] =
        choice("texture_smoothing", 1, {pair<int, QString>(0, "Nearest sample"), {1, "Linear"}}, "Display",
               "Texture smoothing", QString::fromUtf8("テクスチャの補間"));
    // The one default here that depends on the computer: a new store starts in the language of the
    // system.
    items[setting::language] = choice("language", system_language(),
                                      {pair<int, QString>(setting::language_english, "English"),
                                       {setting::language_japanese, QString::fromUtf8("日本語 (Japanese)")}},
                                      "Display", "Language", QString::fromUtf8("言語"));
    items[setting::control_point_count] = integer("control_point_count", 150, 0, 10000, "Measuring",
                                                  "Number of control points", QString::fromUtf8("基準点の数"));
    items[setting::edge_margin_percent] =
        integer("edge_margin_percent", 3, 0, 40, "Measuring", "Edge margin (% of the larger side)",
                QString::fromUtf8("周辺の除外幅（長辺の%）"));
    items[setting::select_interest_points] =
        flag("select_interest_points", true, "Measuring", "Move points to textured spots",
             QString::fromUtf8("特徴点へ移動する"));
    items[setting::interest_search_radius] =
        integer("interest_search_radius", 20, 0, 1000, "Measuring", "Interest point search radius (px)",
                QString::fromUtf8("特徴点の探索半径（画素）"));
    items[setting::pyramid_search] =
        flag("pyramid_search", true, "Matching", "Coarse-to-fine pyramid search", QString::fromUtf8("ピラミッド探索"));
    items[setting::template_half_size] =
        integer("template_half_size", 12, 1, 200, "Matching", "Template half size (px)",
                QString::fromUtf8("テンプレートの半径（画素）"));
    items[setting::min_window_std_dev] =
        real("min_window_std_dev", 300.0, 0.0, 65535.0, 1, "Matching",
             "Minimum window standard deviation (16-bit units)", QString::fromUtf8("最小標準偏差（16ビット値）"));
    items[setting::min_correlation] = real("min_correlation", 0.65, -1.0, 1.0, 3, "Matching", "Minimum correlation",
                                           QString::fromUtf8("最小相関係数"));
    items[setting::search_range_x] = integer("search_range_x", 160, 0, 5000, "Matching", "Horizontal search range (px)",
                                             QString::fromUtf8("水平探索範囲（画素）"));
    items[setting::search_range_y] = integer("search_range_y", 24, 0, 5000, "Matching", "Vertical search range (px)",
                                             QString::fromUtf8("垂直探索範囲（画素）"));
    items[setting::search_prior] =
        choice("search_prior", 1, {pair<int, QString>(0, "None"), {1, "Features"}}, "Matching",
               "Search prior (start at the partner that matched features predict)",
               QString::fromUtf8("探索の事前推定（特徴点の対応から相手の位置を予測）"));
    // The words come from fundamental_method_name, so the options and that function cannot drift
    // apart. It is static and reads no item, so it can be called while the table is still being
    // filled.
    items[setting::fundamental_method] =
        choice("fundamental_method", setting::ransac,
               {pair<int, QString>(setting::seven_point, fundamental_method_name(setting::seven_point)),
                {setting::eight_point, fundamental_method_name(setting::eight_point)},
                {setting::ransac, fundamental_method_name(setting::ransac)},
                {setting::lmeds, fundamental_method_name(setting::lmeds)}},
               "Rectification", "Fundamental matrix method", QString::fromUtf8("基本行列の計算方法"));
    items[setting::fundamental_max_distance] =
        real("fundamental_max_distance", 1.0, 0.01, 100.0, 2, "Rectification",
             "Largest distance from the epipolar line (px)", QString::fromUtf8("エピポーラ線からの最大距離（画素）"));
    // The upper limit stays below 1 and needs all six decimals to be written.
    items[setting::fundamental_confidence] = real("fundamental_confidence", 0.99, 0.5, 0.999999, 6, "Rectification",
                                                  "Confidence level", QString::fromUtf8("信頼度"));
    items[setting::accuracy_threshold] = real("accuracy_threshold", 1.0, 0.01, 100.0, 2, "Rectification",
                                              "Accuracy threshold (px)", QString::fromUtf8("精度の閾値（画素）"));
    items[setting::right_homography] =
        choice("right_homography", 0, {pair<int, QString>(0, "Refined"), {1, "As derived"}}, "Rectification",
               "Right homography (refined so that it alone levels the rows, or as derived)",
               QString::fromUtf8("右画像の射影変換（行を揃えるよう補正、または導出のまま）"));
    items[setting::rectification_model] = choice("rectification_model", setting::automatic,
                                                 {pair<int, QString>(setting::automatic, "Automatic"),
                                                  {setting::right_only, "Right image only"},
                                                  {setting::both_images, "Both images"},
                                                  {setting::lens_corrected, "Both images, lens corrected"}},
                                                 "Rectification", "Rectification model (which images are warped)",
                                                 QString::fromUtf8("ステレオ修正の方式（変換する画像）"));
    items[setting::rectified_frame] = choice("rectified_frame", setting::balanced_frame,
                                             {pair<int, QString>(setting::balanced_frame, "Balanced"),
                                              {setting::whole_photos, "Whole photos"},
                                              {setting::filled_frame, "Filled"}},
                                             "Rectification", "Frame of the written images when both images are turned",
                                             QString::fromUtf8("両方の画像を回転するときの出力の枠"));
    items[setting::rectified_left_name_suffix] =
        text("rectified_left_name_suffix", "_rectified_left", "Files",
             "Suffix of the rectified left image name (when both images are warped)",
             QString::fromUtf8("修正した左画像の名前の接尾辞（両方の画像を変換するとき）"));
    items[setting::rectified_name_suffix] =
        text("rectified_name_suffix", "_rectified", "Files", "Suffix of the rectified image name",
             QString::fromUtf8("修正画像の名前の接尾辞"));
    items[setting::left_image_dir] =
        text("left_image_dir", "", "Files", "Folder of the left image", QString::fromUtf8("左画像のフォルダー"));
    items[setting::right_image_dir] =
        text("right_image_dir", "", "Files", "Folder of the right image", QString::fromUtf8("右画像のフォルダー"));
    items[setting::match_gray] = flag("match_gray", false, "Matching", "Correlate the gray plane only",
                                      QString::fromUtf8("グレー画像のみで相関を計算"));
    items[setting::mark_size] =
        integer("mark_size", 8, 1, 500, "Marks", "Mark size (px)", QString::fromUtf8("マークの大きさ（画素）"));
    items[setting::color_matched] = colour("color_matched", QColor(0, 255, 0), "Matched", QString::fromUtf8("一致"));
    items[setting::color_low_correlation] =
        colour("color_low_correlation", QColor(255, 160, 0), "Low correlation", QString::fromUtf8("相関不足"));
    items[setting::color_no_candidate] =
        colour("color_no_candidate", QColor(0, 128, 255), "No texture", QString::fromUtf8("テクスチャなし"));
    items[setting::color_not_searched] =
        colour("color_not_searched", QColor(0, 255, 255), "Not searched", QString::fromUtf8("未探索"));
    items[setting::color_outlier] = colour("color_outlier", QColor(255, 0, 0), "Outlier", QString::fromUtf8("外れ値"));
    items[setting::color_unused] = colour("color_unused", QColor(160, 160, 160), "Not used", QString::fromUtf8("除外"));
    items[setting::anaglyph_kind] = choice("anaglyph_kind", setting::least_squares_anaglyph,
                                           {pair<int, QString>(setting::grey_red_blue, "Gray red-blue"),
                                            {setting::grey_red_cyan, "Gray red-cyan"},
                                            {setting::colour_anaglyph, "Colour"},
                                            {setting::half_colour_anaglyph, "Half colour"},
                                            {setting::optimised_anaglyph, "Optimised"},
                                            {setting::least_squares_anaglyph, "Least squares (Dubois)"}},
                                           "Files", "Anaglyph kind", QString::fromUtf8("アナグリフの種類"));
    items[setting::anaglyph_name_suffix] =
        text("anaglyph_name_suffix", "_anaglyph", "Files", "Suffix of the anaglyph name",
             QString::fromUtf8("アナグリフの名前の接尾辞"));
    items[setting::output_depth] = choice("output_depth", setting::depth_16,
                                          {pair<int, QString>(setting::depth_16, "16 bits"),
                                           {setting::depth_8, "8 bits"},
                                           {setting::depth_as_photo, "As the photo"}},
                                          "Files", "Bits per sample of PNG and TIFF images",
                                          QString::fromUtf8("PNG・TIFF 画像のサンプルのビット数"));
    items[setting::jpeg_quality] = integer("jpeg_quality", 95, 1, 100, "Files", "JPEG quality (1-100)",
                                           QString::fromUtf8("JPEG の品質（1～100）"));
    items[setting::jpeg_chroma] = choice(
        "jpeg_chroma", setting::chroma_420,
        {pair<int, QString>(setting::chroma_420, "4:2:0 (half resolution)"), {setting::chroma_444, "4:4:4 (full)"}},
        "Files", "JPEG colour resolution", QString::fromUtf8("JPEG の色の解像度"));
    items[setting::keep_exif] = flag("keep_exif", true, "Files", "Write the photo's EXIF into the saved images",
                                     QString::fromUtf8("写真の EXIF を保存する画像に書き込む"));
    items[setting::side_by_side_input] = choice(
        "side_by_side_input", setting::parallel_views,
        {pair<int, QString>(setting::parallel_views, "Parallel (left view on the left)"),
         {setting::cross_eyed_views, "Cross-eyed (left view on the right)"}},
        "Stereo", "One file, side by side: order of the views", QString::fromUtf8("1ファイルの横並び画像: 左右の並び"));
    items[setting::side_by_side_width] =
        choice("side_by_side_width", setting::full_width_views,
               {pair<int, QString>(setting::full_width_views, "Full width"),
                {setting::half_width_views, "Half width (squeezed views)"}},
               "Stereo", "One file, side by side: width of the views (a JPS file's descriptor says it itself)",
               QString::fromUtf8("1ファイルの横並び画像: 視点の幅（JPS ファイルは記述子に従う）"));
    // 0 has a meaning of its own, "as rectified", so the range has to include it; with a minimum
    // of 1 nobody could set it back. The same holds for view_height.
    items[setting::view_width] = integer(
        "view_width", 0, 0, 16384, "Stereo",
        "Width of each view written (px; 0: as rectified; with a height, each view fits into that size)",
        QString::fromUtf8("書き出す各視点の幅（画素。0 で修正したまま。高さと合わせて各視点をその大きさに収める）"));
    items[setting::view_height] =
        integer("view_height", 0, 0, 16384, "Stereo", "Height of each view written (px; 0: as rectified)",
                QString::fromUtf8("書き出す各視点の高さ（画素。0 で修正したまま）"));
    items[setting::stereo_name_suffix] =
        text("stereo_name_suffix", "_stereo", "Stereo", "Suffix of the stereo pair name",
             QString::fromUtf8("ステレオペアの名前の接尾辞"));
    items[setting::side_by_side_gap] =
        integer("side_by_side_gap", 0, 0, 10000, "Stereo", "Gap between the views side by side (px)",
                QString::fromUtf8("横並びの左右の間隔（画素）"));
    items[setting::stereo_crop] = flag("stereo_crop", false, "Stereo", "Crop both images to the area valid in both",
                                       QString::fromUtf8("両方の画像で有効な範囲にトリミング"));
    items[setting::stereo_window] = flag(
        "stereo_window", false, "Stereo", "Stereo window: shift so that the nearest point is at or behind the frame",
        QString::fromUtf8("ステレオウィンドウ: 最も近い点が枠の位置か奥に来るようずらす"));
    // The sign counts: below 0 the nearest point lies behind the frame, so the range reaches
    // equally far to both sides of 0.
    items[setting::window_disparity] =
        real("window_disparity", 0.0, -10000.0, 10000.0, 1, "Stereo",
             "Disparity of the nearest point at the window (px; 0 at the frame, below 0 behind it)",
             QString::fromUtf8("ウィンドウでの最も近い点の視差（画素。0 で枠の位置、負で奥）"));
}

// Changes the values in memory only; what is stored stays until save_stored is called.
void settings_store::reset_to_defaults()
{
    for (auto& item : items) item.value = item.default_value;
}

// The name has to match exactly, capitals included. The result is an index into items, the same
// number as the enumerator, or -1; test for -1 before using it.
int settings_store::indexOf(const QString& name) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].type != setting_item::None && items[i].name == name) return i;
    return -1;
}

// Reads from the group the caller has opened. An entry that is missing and one that validated
// refuses are treated alike: with defaults_for_missing the item goes back to its default, without
// it the item keeps its present value, so a partial set can be laid over the current one.
void settings_store::load_from(QSettings& settings, bool defaults_for_missing)
{
    for (auto& item : items) {
        if (item.type == setting_item::None) continue;
        const QVariant stored = settings.value(item.name);
        // setValue has to stand first in the condition: it does the storing, and the default is
        // put in only after it has refused.
        if (!item.setValue(stored) && defaults_for_missing) item.value = item.default_value;
    }
}

// Writes into the group the caller has opened. Keys that belong to no item are neither touched nor
// removed.
void settings_store::save_to(QSettings& settings) const
{
    for (const auto& item : items)
        if (item.type != setting_item::None) settings.setValue(item.name, item.as_text());
}

// Returns whether the group held any key, not whether its values were accepted. On false the items
// have still been set, all to their defaults, so the store can be used either way.
bool settings_store::load_stored(const QString& company, const QString& application)
{
    QSettings settings(company, application);
    settings.beginGroup(settings_group);
    const bool existed = !settings.childKeys().isEmpty();
    load_from(settings, true);
    settings.endGroup();
    return existed;
}

// company and application have to be the same as for load_stored, as they decide where QSettings
// keeps the values.
bool settings_store::save_stored(const QString& company, const QString& application) const
{
    QSettings settings(company, application);
    settings.beginGroup(settings_group);
    save_to(settings);
    settings.endGroup();
    // QSettings may put off writing. sync() makes it write now, so that the status read next tells
    // of a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Serves as label of the choices and as key into choice_word_table, so a changed text needs its
// row there changed too. A number that is no known method gives "Unknown" and not an empty text.
QString settings_store::fundamental_method_name(int method)
{
    switch (method) {
        case setting::seven_point:
            return QStringLiteral("7-Point");
        case setting::eight_point:
            return QStringLiteral("8-Point");
        case setting::ransac:
            return QStringLiteral("RANSAC");
        case setting::lmeds:
            return QStringLiteral("LMedS");
        default:
            return QStringLiteral("Unknown");
    }
}

// Names the method that is set now. The words are English; pass them through choice_words for
// Japanese.
QString settings_store::fundamental_method_name() const
{
    return fundamental_method_name(item(setting::fundamental_method).as_int());
}
