/*
 * Checks read_xml of version_record from both sides: the embedded resource must yield known
 * values, and a file that can't be used must make the call return false and leave the record as if
 * newly constructed. Both tests first fill the record with stale values through dirty(), so that a
 * field the read never touched can show up. The failure test then compares the outcome with a
 * default record through cleared().
 */
#include "support/version_record.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The ":/" prefix makes Qt look in the resources built into the program, so the test does not
// depend on the working directory.
const char* const kResource = ":/Files/rectify_version.xml";

// A record with every field set, to see that a failed read clears it.
void dirty(version_record& v)
{
    v.set_company("Old company");
    v.set_product_name("Old product");
    v.jp_description = v.en_description = v.module = v.platform = "old";
    v.contact = v.website = v.devblog = "old";
    v.major = 9;
    v.minor = 8;
    v.release = 7;
    v.year = 1999;
    v.month = 12;
    v.day = 31;
    v.kind_code = 2;
}

::testing::AssertionResult cleared(const version_record& v)
{
    // A default-constructed record is the reference, so a changed default in the class needs no
    // change here.
    const version_record fresh;
    // A field added to the record needs a line in dirty() and a comparison here; otherwise a stale
    // value in it passes unnoticed.
    const bool texts = v.company == fresh.company && v.product == fresh.product && v.application == fresh.application &&
                       v.jp_description == fresh.jp_description && v.en_description == fresh.en_description &&
                       v.module == fresh.module && v.platform == fresh.platform && v.contact == fresh.contact &&
                       v.website == fresh.website && v.devblog == fresh.devblog;
    const bool numbers = v.major == fresh.major && v.minor == fresh.minor && v.release == fresh.release &&
                         v.year == fresh.year && v.month == fresh.month && v.day == fresh.day &&
                         v.kind_code == fresh.kind_code;
    if (texts && numbers) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "record not cleared: company \"" << v.company.toStdString()
                                         << "\", application \"" << v.application.toStdString() << "\", version "
                                         << v.version_string().toStdString() << ", date " << v.year << "-" << v.month
                                         << "-" << v.day;
}

}  // namespace

TEST(VersionRecord, EmbeddedRecord)
{
    version_record v;
    dirty(v);
    // Stops the test on failure, since the field checks below mean nothing without a successful
    // read.
    ASSERT_TRUE(v.read_xml(kResource)) << "the embedded version record could not be read";
    EXPECT_EQ(v.company.toStdString(), "Tavirel") << "company";
    EXPECT_EQ(v.application.toStdString(), "Epilune") << "application";
    EXPECT_EQ(v.major, 1) << "major";
    EXPECT_EQ(v.minor, 3) << "minor";
    EXPECT_EQ(v.release, 0) << "release";
    EXPECT_EQ(v.year, 2018) << "year";
    EXPECT_EQ(v.month, 4) << "month";
    EXPECT_EQ(v.day, 3) << "day";
    EXPECT_EQ(v.version_string().toStdString(), "1.3.0") << "version string";
    EXPECT_FALSE(v.jp_description.isEmpty()) << "Japanese description";
    EXPECT_FALSE(v.en_description.isEmpty()) << "English description";
}

TEST(VersionRecord, UnusableFilesFailAndClearTheRecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid()) << "temporary folder";
    // Shared by the rows that test the root element: the inner element stays the same, so only the
    // root's name or version differs between them.
    const char* const good =
        R"(<Version company="Tavirel" product="P" application="Epilune" major="1" minor="3" release="0"
                    year="2018" month="4" day="3"/>)";
    struct Row {
        const char* what;
        QByteArray content;  // empty: no file at all
    };
    const Row table[] = {
        {"wrong root", QByteArray("<?xml version=\"1.0\"?><catalogue version=\"1.0\">") + good + "</catalogue>"},
        {"other version", QByteArray("<?xml version=\"1.0\"?><tavirel version=\"2.0\">") + good + "</tavirel>"},
        {"no version", QByteArray("<?xml version=\"1.0\"?><tavirel>") + good + "</tavirel>"},
        {"no Version element", "<?xml version=\"1.0\"?><tavirel version=\"1.0\"><Other a=\"1\"/></tavirel>"},
        {"no company",
         "<?xml version=\"1.0\"?><tavirel version=\"1.0\"><Version application=\"Epilune\" "
         "major=\"1\"/></tavirel>"},
        {"no application",
         "<?xml version=\"1.0\"?><tavirel version=\"1.0\"><Version company=\"Tavirel\" "
         "major=\"1\"/></tavirel>"},
        {"not XML", "company=Tavirel\n"},
        {"missing file", QByteArray()},
    };
    int n = 0;
    for (const Row& row : table) {
        // A new name for each row, version_0.xml to version_7.xml, so the last row's path was not
        // created by an earlier one.
        const QString path = dir.filePath(QString("version_%1.xml").arg(n++));
        if (!row.content.isEmpty()) {
            // The inner scope matters: the destructor of f flushes and closes the file before
            // read_xml opens it.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << "writing " << path.toStdString();
            f.write(row.content);
        }
        version_record v;
        dirty(v);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_FALSE(v.read_xml(path)) << row.what << ": read succeeded";
        EXPECT_TRUE(cleared(v)) << row.what;
    }
}
