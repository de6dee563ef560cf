// The words of every failure, in both languages, from the one place that makes them.
#include "pipeline/failure_words.h"
#include "support/settings_store.h"

#include <gtest/gtest.h>

namespace {
const int english = setting::language_english, japanese = setting::language_japanese;
}

TEST(failure_words, each_code_says_what_failed_with_its_values)
{
    failure load = failed_with(failure_code::load, "a.jpg", reason_id::file_empty);
    failure source = failed_with(failure_code::source_photo, "r.jpg");
    failure kind = failed_with(failure_code::anaglyph_kind, "x.png");
    kind.kind = 7;
    failure eight(failure_code::needs_eight);
    eight.limit = reason(reason_id::right_only_limit, {"8.2"});
    failure search = failed_with(failure_code::search, "", reason_id::search_memory);
    failure fundamental(failure_code::fundamental);
    fundamental.detail = reason_id::no_fundamental;
    failure library(failure_code::library);
    library.detail = reason(reason_id::library_words, {"cv::findFundamentalMat: 100% of %2 went wrong"});
    // Expected texts as the catalogue holds them (written out here, not read back).
    const struct {
        failure f;
        const char* text;
    } rows[] = {
        {load, "Failed to Load Image: a.jpg\nThe file is empty."},
        {failure(failure_code::too_few_used),
         "There were not enough Control Points.\nFailed to Generate Rectified Images."},
        {failure(failure_code::no_rectification), "Failed to Generate Rectified Images."},
        // Why the pair cannot be rectified leads; what the loop ran into follows.
        {eight,
         "No warp of the right image alone can bring the rows together: even under the best one, the features "
         "matched apart from the control points stay 8.2 px off their rows (median), so the left camera was turned "
         "or tilted against the right one. The rectification model \"Both images\" warps both photos and rectifies "
         "such a pair.\nYou need eight or more points for this method."},
        {fundamental,
         "Failed to Calculate the Fundamental Matrix.\nChoose another computation method.\nno fundamental matrix was "
         "found"},
        {search,
         "The control points could not be matched: there is not enough memory for the search ranges set.\nNarrow the "
         "search ranges in the options, or free some memory."},
        {failure(failure_code::warp_memory),
         "ERROR! Image Alignment Failed.\nThere is not enough memory for this image."},
        {source, "Failed to Save Image: r.jpg\nThis is one of the photos of the pair; choose another name."},
        {kind, "Failed to Save Image: x.png\nUnknown anaglyph kind 7."},
        {library, "OpenCV failed: cv::findFundamentalMat: 100% of %2 went wrong"},
        {failure(), ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(failure_text(r.f, english, "\n").toStdString(), r.text) << failure_code_name(r.f.code).toStdString();
    // Dialogs set the paragraphs a blank line apart.
    EXPECT_EQ(failure_text(load, english).toStdString(), "Failed to Load Image: a.jpg\n\nThe file is empty.");
}

TEST(failure_words, japanese_words_for_every_code_and_the_libraries_reasons)
{
    const failure load = failed_with(failure_code::load, "a.jpg", reason_id::file_empty);
    EXPECT_EQ(failure_text(load, japanese, "\n").toStdString(),
              "画像を読み込めませんでした: a.jpg\nファイルが空です。");
    // A library's own words stay as they are in both languages.
    EXPECT_EQ(reason_text(reason(reason_id::library_words, {"Something else."}), japanese).toStdString(),
              "Something else.");
    EXPECT_EQ(
        doubtful_text(reason(reason_id::features_off, {"4.5"}), english)
            .toStdString(),
        "The rectification is doubtful: the features matched apart from the control points are 4.5 px off their "
        "rows (median).");
    // Every code has words in both languages, no two codes share a name, and none of the
    // Japanese headlines is the English one.
    QStringList names;
    // The loop counts through the codes as integers from load to library, so it relies on these
    // being the first and last. A code added outside that range would not be checked.
    for (int c = int(failure_code::load); c <= int(failure_code::library); ++c) {
        // Each code gets a file and a reason, whether or not its words use them.
        const failure f = failed_with(failure_code(c), "f.jpg", reason_id::file_empty);
        const QString name = failure_code_name(f.code);
        EXPECT_FALSE(name.isEmpty()) << c;
        // The name is looked up before it is added, so a hit means that an earlier code has the
        // same one.
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names << name;
        const QStringList en = failure_paragraphs(f, english), jp = failure_paragraphs(f, japanese);
        // This and the next check stop the test early because en[0] and jp[0] are read below:
        // English has at least one paragraph, and Japanese has as many.
        ASSERT_FALSE(en.isEmpty()) << name.toStdString();
        ASSERT_EQ(en.size(), jp.size()) << name.toStdString();
        // These two codes may have the same headline in both languages. For library, the words
        // that follow are the library's own and are not translated.
        if (f.code != failure_code::memory && f.code != failure_code::library) {
            EXPECT_NE(en[0], jp[0]) << name.toStdString() << " has no Japanese headline";
        }
    }
}

TEST(failure_words, every_reason_has_words_in_both_languages_with_its_values)
{
    // A sentence changed in the code without its translation in the catalogue, or a
    // translation that drops a value, fails here instead of showing English to a Japanese user.
    for (int id = int(reason_id::none) + 1; id <= int(last_reason_id); ++id) {
        const reason_id key = reason_id(id);
        // The pattern is the English sentence with its places %1 to %9 still open. It shows which
        // values this reason needs, so a new reason is covered without a row of its own.
        const QString pattern = QString::fromLatin1(reason_pattern(key));
        ASSERT_FALSE(pattern.isEmpty()) << id;
        QStringList values;
        // arg replaces the %1 inside "%%1" and leaves the first percent sign, so k = 2 looks for
        // "%2". Each place found gets a marker such as "<value 2>", which no sentence would
        // contain by itself.
        for (int k = 1; k <= 9; ++k)
            if (pattern.contains(QString("%%1").arg(k))) values << QString("<value %1>").arg(k);
        const reason why(key, values);
        const QString en = reason_text(why, english), jp = reason_text(why, japanese);
        // The English words can be had in two ways, through reason_text and through the reason
        // itself, and the two must not drift apart.
        EXPECT_EQ(en, why.english()) << id;
        // A reason without places has no values, so this loop does nothing and only the
        // comparisons around it count.
        for (const QString& value : values) {
            EXPECT_TRUE(en.contains(value)) << pattern.toStdString() << " drops " << value.toStdString();
            EXPECT_TRUE(jp.contains(value)) << pattern.toStdString() << ": its Japanese drops " << value.toStdString();
        }
        // library_words only passes on the text it is given, so its two languages are equal by
        // design. For the other reasons, equal texts mean that the translation was not found.
        if (key != reason_id::library_words) {
            EXPECT_NE(jp, en) << pattern.toStdString() << " has no Japanese words";
        }
    }
}
