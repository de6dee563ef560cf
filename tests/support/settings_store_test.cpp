/*
 * Checks the settings store: which values its items accept, what they hold after a refusal, and
 * whether they survive saving and loading. The Properties tests work on stores in memory, except
 * for the locale test, which starts a child process. Tests on the PropertiesStore fixture write
 * real QSettings records under names from record(), which the fixture empties afterwards.
 * otherValue and sameValue let loops over the whole store treat each item by its type. A newly
 * added item must also go into kNamedItems, or the count check fails.
 */
#include "support/settings_store.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>

#include <cmath>
#include <iterator>
#include <utility>

namespace {

// Each test stores under its own application name, in the temporary configuration folder that
// the test main sets up.
const QString company = QStringLiteral("EpiluneTests");

// A record name of its own for every test run (also under --gtest_repeat), removed afterwards.
class PropertiesStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static because gtest builds a new fixture object for each test; a member would start
        // again at 0 on every repeat.
        static int serial = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process ID keeps test programs running side by side apart, and the serial keeps
        // repeats within one process apart. The first fixture test of process 4711 gets its test
        // name followed by "_4711_1".
        app = QString::fromLatin1("%1_%2_%3").arg(info->name()).arg(QCoreApplication::applicationPid()).arg(++serial);
    }
    void TearDown() override
    {
        // Only names handed out by record() are cleaned up, so a test must not make up a record
        // name of its own.
        for (const QString& name : used) {
            QSettings settings(company, name);
            settings.clear();
            // Writes the emptied record out now instead of leaving it to a later moment.
            settings.sync();
        }
    }
    // The record name for the n-th record of a test.
    QString record(int n = 0)
    {
        // record() gives the same name on each call within a test, so one store can save and
        // another load it. record(3) appends "_3" for a separate record.
        const QString name = n == 0 ? app : QString::fromLatin1("%1_%2").arg(app).arg(n);
        // Noted before the record is used, so that TearDown clears it even when a failed ASSERT
        // leaves the test early. A name listed twice is merely cleared twice.
        used << name;
        return name;
    }
    QString app;
    QStringList used;
};

// For failure messages only; comparisons go through sameValue. An invalid QVariant prints as an
// empty string, a colour as "#rrggbb".
std::string s(const QVariant& v)
{
    return v.toString().toStdString();
}

// The named items of the store, so that none is forgotten when items are added.
const int kNamedItems[] = {
    setting::texture_smoothing,
    setting::language,
    setting::control_point_count,
    setting::edge_margin_percent,
    setting::select_interest_points,
    setting::interest_search_radius,
    setting::pyramid_search,
    setting::template_half_size,
    setting::min_window_std_dev,
    setting::min_correlation,
    setting::search_range_x,
    setting::search_range_y,
    setting::fundamental_method,
    setting::fundamental_max_distance,
    setting::fundamental_confidence,
    setting::accuracy_threshold,
    setting::rectified_name_suffix,
    setting::left_image_dir,
    setting::right_image_dir,
    setting::match_gray,
    setting::mark_size,
    setting::color_matched,
    setting::color_low_correlation,
    setting::color_no_candidate,
    setting::color_not_searched,
    setting::color_outlier,
    setting::color_unused,
    setting::anaglyph_kind,
    setting::anaglyph_name_suffix,
    setting::search_prior,
    setting::right_homography,
    setting::side_by_side_input,
    setting::stereo_name_suffix,
    setting::side_by_side_gap,
    setting::stereo_crop,
    setting::stereo_window,
    setting::window_disparity,
    setting::keep_exif,
    setting::rectification_model,
    setting::rectified_left_name_suffix,
    setting::rectified_frame,
    setting::output_depth,
    setting::jpeg_quality,
    setting::jpeg_chroma,
    setting::side_by_side_width,
    setting::view_width,
    setting::view_height,
};

// A valid value other than the default, with awkward content where the type allows it.
QVariant otherValue(const setting_item& item, int index)
{
    switch (item.type) {
        case setting_item::Integer:
            if (!item.choices.isEmpty()) {
                // Takes the first listed choice that is not the default. An arbitrary number
                // within the range could be refused, as 40 is for the language.
                for (const auto& c : item.choices)
                    if (c.first != item.default_value.toInt()) return c.first;
                // Reached only if the default is the sole choice. The invalid result makes the
                // caller's setValue or comparison check report it.
                return QVariant();
            } else {
                // A third of the way up the range, cut to an integer: 0 to 10000 gives 3333.
                // Should that be the default, the next number is taken.
                const int n = int(item.minimum + (item.maximum - item.minimum) / 3);
                return n != item.default_value.toInt() ? n : n + 1;
            }
        case setting_item::Double: {
            // Many significant digits: the store must not round.
            const double d = item.minimum + (item.maximum - item.minimum) * 0.31830988618379067;
            // sameValue compares doubles with ==, so a single digit lost in the stored text makes
            // the round trip fail.
            return d;
        }
        case setting_item::Bool:
            return !item.default_value.toBool();
        case setting_item::Color:
            // Gives each item its own colour, so two colours swapped in storage are noticed: index
            // 10 gives (10, 245, 30). The blue part passes 255 once the index exceeds 85, and the
            // colour would then be invalid.
            return QColor(index, 255 - index, 3 * index);
        case setting_item::String:
            // A name suffix may not lead out of its folder; folders take any text.
            if (item.name.endsWith("_name_suffix")) return QString::fromUtf8("_写真 v%1; \"quoted\" #%1").arg(index);
            // Commas, semicolons, quotes and backslashes have a meaning in INI files, and the
            // Japanese text needs its encoding kept. The index replaces %1 and makes the text
            // differ from item to item.
            return QString::fromUtf8("/tmp/写真 フォルダ, left=%1; \"quoted\" \\back\\ #%1").arg(index);
        case setting_item::None:
            break;
    }
    // Only a reserved slot gets here; the loop over the whole store skips those before asking for
    // a value.
    return QVariant();
}

// Converts both sides to the item's own type first, because the same value may arrive as a number
// from a table and as text from a stored record.
bool sameValue(const setting_item& item, const QVariant& a, const QVariant& b)
{
    switch (item.type) {
        case setting_item::Integer:
            return a.toInt() == b.toInt();
        case setting_item::Double:
            // Exact on purpose. NaN is unequal even to itself, so a NaN that got into an item
            // fails the check rather than matching.
            return a.toDouble() == b.toDouble();
        case setting_item::Bool:
            return a.toBool() == b.toBool();
        case setting_item::Color:
            return a.value<QColor>() == b.value<QColor>();
        default:
            return a.toString() == b.toString();
    }
}

}  // namespace

TEST(Properties, NamedItemsAreDistinctAndTheirDefaultsValid)
{
    const settings_store p;
    int typed = 0;
    for (int i = 0; i < p.count(); ++i) {
        const setting_item& item = p.item(i);
        // Reserved slots have an index but no type, so there is no name, default or label to
        // check.
        if (item.type == setting_item::None) continue;
        ++typed;
        // Records use the name as their key, so two items with one name would overwrite each
        // other. indexOf can return only one index for a name, which exposes the other item.
        EXPECT_EQ(p.indexOf(item.name), i)
            << "item " << i << " (" << item.name.toStdString() << ") shares its stored name with another item";
        // validated returns the accepted value, or an invalid QVariant for a refused one. Both
        // parts are tested, as a default that was silently altered would be wrong too.
        const QVariant checked = item.validated(item.default_value);
        EXPECT_TRUE(checked.isValid() && sameValue(item, checked, item.default_value))
            << item.name.toStdString() << ": default " << s(item.default_value) << " is not a valid value";
        EXPECT_TRUE(sameValue(item, item.value, item.default_value))
            << item.name.toStdString() << ": a new store does not start at the default";
        EXPECT_FALSE(item.label_en.isEmpty()) << item.name.toStdString() << " has no English label";
        EXPECT_FALSE(item.label_jp.isEmpty()) << item.name.toStdString() << " has no Japanese label";
    }
    for (int index : kNamedItems)
        EXPECT_NE(p.item(index).type, setting_item::None) << "env index " << index << " names a reserved slot";
    // Together with the loop above this ties the list to the store: each listed index is a typed
    // item and the numbers agree, so, as long as no index is listed twice, no typed item is left
    // out.
    EXPECT_EQ(typed, int(std::size(kNamedItems))) << "typed items and named indices differ in number";
    EXPECT_EQ(p.indexOf("no_such_item"), -1) << "indexOf of an unknown name";
}

TEST_F(PropertiesStore, EveryItemRoundTripsThroughTheStoredSettings)
{
    settings_store saved;
    for (int i = 0; i < saved.count(); ++i) {
        setting_item& item = saved.item(i);
        if (item.type == setting_item::None) continue;
        const QVariant v = otherValue(item, i);
        // The loaded store starts at the defaults. If the saved value were the default as well, a
        // key that was never written or read would go unnoticed.
        ASSERT_FALSE(sameValue(item, v, item.default_value)) << item.name.toStdString() << ": no other value";
        ASSERT_TRUE(item.setValue(v)) << item.name.toStdString() << ": valid value " << s(v) << " refused";
    }
    settings_store loaded;
    // Must come before the save: record() names the same record in all three calls, and here it
    // does not exist yet.
    EXPECT_FALSE(loaded.load_stored(company, record())) << "load_stored reported a record that was never stored";
    ASSERT_TRUE(saved.save_stored(company, record())) << "storing the settings failed";
    EXPECT_TRUE(loaded.load_stored(company, record())) << "load_stored did not find the stored record";
    // Compares with what the first store holds, not with a new otherValue, so the check is purely
    // that loading gives back what was saved.
    for (int i = 0; i < saved.count(); ++i) {
        const setting_item& want = saved.item(i);
        if (want.type == setting_item::None) continue;
        const setting_item& got = loaded.item(i);
        EXPECT_TRUE(sameValue(want, got.value, want.value))
            << want.name.toStdString() << ": stored " << s(want.value) << ", loaded " << s(got.value);
    }
}

TEST_F(PropertiesStore, BadStoredValuesLoadAsDefaults)
{
    struct Row {
        int index;
        QVariant stored;  // invalid: the key is absent
    };
    // Rows mix text that can't be parsed, numbers out of range, numbers inside a range that are
    // not a listed choice, and an absent key. "0,5" checks that a decimal comma is not accepted,
    // and "1e999" exceeds what a double can hold.
    const Row table[] = {
        {setting::control_point_count, "abc"},
        {setting::control_point_count, -5},
        {setting::control_point_count, 10001},
        {setting::control_point_count, "12.5"},
        {setting::control_point_count, ""},
        {setting::control_point_count, QVariant()},
        {setting::edge_margin_percent, 41},
        {setting::min_correlation, "1e999"},
        {setting::min_correlation, "nan"},
        {setting::min_correlation, "inf"},
        {setting::min_correlation, "1.5"},
        {setting::min_correlation, "0,5"},
        {setting::min_window_std_dev, "-1e-9"},
        {setting::select_interest_points, "maybe"},
        {setting::select_interest_points, ""},
        {setting::match_gray, "2"},
        {setting::color_matched, "notacolour"},
        {setting::color_outlier, ""},
        {setting::language, 12345},
        {setting::language, 40},  // between the two languages but not one of them
        {setting::language, "Japanese"},
        {setting::anaglyph_kind, 107},
        {setting::anaglyph_kind, 100},
        {setting::fundamental_method, 100},
        {setting::fundamental_method, 105},
        {setting::texture_smoothing, 2},
    };
    int n = 0;
    for (const Row& row : table) {
        // A record per row, so that a key written for one row can't be read by the next. Counting
        // from 1 gives the names ending in "_1", "_2" and so on.
        const QString name = record(++n);
        settings_store p;
        setting_item& item = p.item(row.index);
        {
            // Writes through QSettings directly, because setValue on the item would refuse these
            // values and they could never reach a record that way.
            QSettings settings(company, name);
            // Has to be the group load_stored reads; under another name neither key would be
            // found.
            settings.beginGroup("Properties");
            // Another key, so that a record exists even when the tested key is absent.
            settings.setValue(p.item(setting::mark_size).name, 9);
            if (row.stored.isValid()) settings.setValue(item.name, row.stored);
            settings.endGroup();
            // Forces the write, so that status() on the next line reports whether it worked.
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError) << "writing the test record";
        }
        // Start away from the default: a bad value must not keep what was there either.
        ASSERT_TRUE(item.setValue(otherValue(item, row.index))) << "setting a valid start value";
        // With -5 stored for control_point_count, for example, the item goes from its start value
        // 3333, or 3334 if that is the default, to the default.
        p.load_stored(company, name);
        EXPECT_TRUE(sameValue(item, item.value, item.default_value))
            << item.name.toStdString() << " stored as \"" << s(row.stored) << "\" loaded as " << s(item.value)
            << " instead of the default " << s(item.default_value);
        EXPECT_TRUE(item.validated(item.value).isValid())
            << item.name.toStdString() << ": the program sees the invalid value " << s(item.value);
        EXPECT_EQ(p.item(setting::mark_size).as_int(), 9) << "the good key beside it was not loaded";
    }
}

TEST(Properties, SetRefusesBadTextAndKeepsTheValue)
{
    // The after field is compared even for refused text, where it repeats the start value; for
    // accepted text it is the parsed result.
    struct Row {
        int index;
        const char* text;
        bool accepted;
        QVariant after;  // value afterwards
    };
    // Start values: control_point_count 77, min_correlation 0.25, language 31, anaglyph_kind 102,
    // select_interest_points false, color_outlier #102030, fundamental_method 101.
    const Row table[] = {
        {setting::control_point_count, "abc", false, 77},
        {setting::control_point_count, "-5", false, 77},
        {setting::control_point_count, "10001", false, 77},
        {setting::control_point_count, "3.5", false, 77},
        {setting::control_point_count, "", false, 77},
        {setting::control_point_count, "10000", true, 10000},
        {setting::control_point_count, "0", true, 0},
        {setting::min_correlation, "nan", false, 0.25},
        {setting::min_correlation, "1e999", false, 0.25},
        {setting::min_correlation, "1.0001", false, 0.25},
        {setting::min_correlation, "zero", false, 0.25},
        {setting::min_correlation, "-1", true, -1.0},
        {setting::min_correlation, "0.875", true, 0.875},
        {setting::language, "12345", false, 31},
        {setting::language, "40", false, 31},
        {setting::language, "59", true, 59},
        {setting::anaglyph_kind, "107", false, 102},
        {setting::anaglyph_kind, "106", true, 106},
        {setting::select_interest_points, "maybe", false, false},
        {setting::select_interest_points, "true", true, true},
        {setting::color_outlier, "notacolour", false, QColor("#102030")},
        {setting::color_outlier, "#a0b0c0", true, QColor("#a0b0c0")},
        {setting::fundamental_method, "100", false, 101},
        {setting::fundamental_method, "104", true, 104},
        // A fixed choice by the name the options show, in English (any case) or Japanese.
        {setting::fundamental_method, "LMedS", true, 104},
        {setting::fundamental_method, "ransac", true, 103},
        {setting::fundamental_method, "7点法", true, 101},
        {setting::fundamental_method, "Bogus", false, 101},
        {setting::anaglyph_kind, "Least squares (Dubois)", true, 106},
    };
    for (const Row& row : table) {
        // A new store with known start values for each row, so that a value accepted in one row is
        // not still there in the next.
        settings_store p;
        ASSERT_TRUE(p.item(setting::control_point_count).setValue(77)) << "start value";
        ASSERT_TRUE(p.item(setting::min_correlation).setValue(0.25)) << "start value";
        ASSERT_TRUE(p.item(setting::language).setValue(setting::language_english)) << "start value";
        ASSERT_TRUE(p.item(setting::anaglyph_kind).setValue(102)) << "start value";
        ASSERT_TRUE(p.item(setting::select_interest_points).setValue(false)) << "start value";
        ASSERT_TRUE(p.item(setting::color_outlier).setValue(QColor("#102030"))) << "start value";
        ASSERT_TRUE(p.item(setting::fundamental_method).setValue(101)) << "start value";
        setting_item& item = p.item(row.index);
        // set parses text, whereas setValue above takes a typed value. "10001" returns false and
        // leaves 77, while "LMedS" returns true and gives 104. "7点法" means 101, which is also the
        // start value, so there only the return value tells acceptance from refusal.
        EXPECT_EQ(item.set(QString::fromUtf8(row.text)), row.accepted)
            << item.name.toStdString() << ".set(\"" << row.text << "\")";
        EXPECT_TRUE(sameValue(item, item.value, row.after))
            << item.name.toStdString() << " after set(\"" << row.text << "\") is " << s(item.value) << ", expected "
            << s(row.after);
    }
}

TEST(Properties, AWrongValueIsToldWhatTheSettingTakes)
{
    const settings_store p;
    // The choices appear in their listed order, not sorted by number, with value and English name
    // side by side.
    EXPECT_EQ(p.item(setting::rectification_model).valid_values().toStdString(),
              "3 (Automatic), 0 (Right image only), 1 (Both images), 2 (Both images, lens corrected)");
    // Without a list of choices the limits themselves are named, and both ends are valid, as 0 and
    // 10000 are accepted by set.
    EXPECT_EQ(p.item(setting::control_point_count).valid_values().toStdString(), "a number from 0 to 10000");
    EXPECT_EQ(p.item(setting::select_interest_points).valid_values().toStdString(), "true or false");
}

TEST(Properties, FundamentalMethodNames)
{
    const std::pair<int, const char*> table[] = {{101, "7-Point"}, {102, "8-Point"}, {103, "RANSAC"}, {104, "LMedS"}};
    settings_store p;
    for (const auto& row : table) {
        ASSERT_TRUE(p.item(setting::fundamental_method).setValue(row.first)) << "method " << row.first << " refused";
        // Two overloads must agree: this one reads the store's current setting, the static one
        // below takes the number and needs no store.
        EXPECT_EQ(p.fundamental_method_name().toStdString(), row.second) << "name of method " << row.first;
        EXPECT_EQ(settings_store::fundamental_method_name(row.first).toStdString(), row.second)
            << "static name of method " << row.first;
    }
    // The loop leaves method 104 behind, so the name RANSAC afterwards can only come from the
    // reset.
    p.reset_to_defaults();
    EXPECT_EQ(p.fundamental_method_name().toStdString(), "RANSAC") << "name of the default method";
}

// Qt reads the system locale once per process, so each locale runs in a child process.
TEST(Properties, DefaultLanguageFollowsTheSystemLocale)
{
    // The probe has to be built into the same folder as this test program.
    const QString probe = QCoreApplication::applicationDirPath() + "/properties_locale_probe";
    ASSERT_TRUE(QFileInfo::exists(probe)) << "probe program missing: " << probe.toStdString();
    const std::pair<const char*, int> table[] = {
        {"ja_JP.UTF-8", setting::language_japanese},
        {"ja_JP", setting::language_japanese},
        {"en_US.UTF-8", setting::language_english},
        {"de_DE.UTF-8", setting::language_english},
        {"C", setting::language_english},
    };
    for (const auto& row : table) {
        // Starts from the real environment so that the child still finds its libraries, then
        // changes only the locale variables.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These take precedence over LANG or override it for a category. Left in place, the
        // developer's own locale could decide the result.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE", "LANGUAGE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert("LANG", QString::fromLatin1(row.first));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(probe, QStringList());
        // Waits up to a minute. It also returns false if the probe could not be started.
        ASSERT_TRUE(child.waitForFinished(60000)) << "probe did not finish under " << row.first;
        ASSERT_EQ(child.exitCode(), 0) << "probe failed under " << row.first;
        // trimmed() drops the newline the probe prints. Output that is no number becomes 0, which
        // matches neither language, so it can't pass by accident.
        const int language = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toInt();
        EXPECT_EQ(language, row.second) << "default language under LANG=" << row.first;
    }
}

TEST(Properties, EveryChoiceTakesEachOfItsValuesWhateverTheirOrder)
{
    // The options list a choice's values in the order a user reads them (the rectification
    // model's "Automatic", value 3, comes first): each listed value is valid, and a value
    // between them that is not listed is not.
    settings_store store;
    for (int i = 0; i < store.count(); ++i) {
        setting_item& item = store.item(i);
        // Runs zero times for items without choices, so no test of the type is needed.
        for (const auto& c : item.choices) {
            EXPECT_TRUE(item.validated(c.first).isValid()) << item.name.toStdString() << " refuses " << c.first;
            // Checks the text route as well as the numeric one above. It also changes the store,
            // leaving each item at its last listed choice.
            EXPECT_TRUE(item.set(QString::number(c.first))) << item.name.toStdString() << " refuses " << c.first;
        }
    }
    const setting_item& model = store.item(setting::rectification_model);
    // Uses a fresh store, because the loop has already moved this item in the other one away from
    // its start value.
    EXPECT_EQ(settings_store().item(setting::rectification_model).as_int(), setting::automatic)
        << "new settings choose the model automatically";
    // 4 and -1 lie just outside the listed values 0 to 3. Taking the limits from the first and
    // last entry, 3 and 2, would go wrong, as the list is not sorted.
    EXPECT_FALSE(model.validated(4).isValid());
    EXPECT_FALSE(model.validated(-1).isValid());
}
