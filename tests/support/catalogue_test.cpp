/*
 * Looks texts up in an XML catalogue by class, label and language, and checks both the answers and
 * the misses. The CatalogueLookup tests hand catalogue_text_from a file and a recognisable
 * fallback, so a miss can be told from an entry that is found but has no text. The
 * EmbeddedCatalogue tests call catalogue_text, which takes no path and answers a miss with the
 * label identifier. The last test parses the embedded resource itself and takes its expected texts
 * from there. The tests share only constants, so they may run in any order.
 */
#include "support/catalogue.h"
#include "support/settings_store.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

const int jp = setting::language_japanese;
const int en = setting::language_english;
// Must differ from every text a fixture can answer with; otherwise a hit and a miss would look
// alike.
const QString fallback = QStringLiteral("<fallback>");

// EPILUNE_FIXTURES has to be a macro for a string literal: the slash is joined to it by literal
// concatenation at compile time.
QString fixture(const char* name)
{
    return QStringLiteral(EPILUNE_FIXTURES "/") + QString::fromLatin1(name);
}

// toStdString gives UTF-8, so results compare by content with the UTF-8 literals in the tables,
// and failures print readably. A null and an empty QString both become "".
std::string s(const QString& text)
{
    return text.toStdString();
}

}  // namespace

TEST(CatalogueLookup, PicksTheLanguageAndTheClass)
{
    struct Row {
        const char* cls;
        const char* label;
        int language;
        const char* expected;
    };
    // The rows 0, 60 and -1 hold English down as the answer for any number that is not a language.
    // The Escaped rows check that XML character escapes in an attribute come back decoded: a raw
    // ampersand would not be well-formed there.
    const Row table[] = {
        {"View", "Index", jp, "ビューの索引"},  {"View", "Index", en, "View index"},
        {"View", "Index", 0, "View index"},  // anything but Japanese is English
        {"View", "Index", 60, "View index"},    {"View", "Index", -1, "View index"},
        {"Table", "Index", jp, "表の索引"},  // same label, other class
        {"Table", "Index", en, "Table index"},  {"View", "Escaped", en, "Save & \"Exit\""},
        {"View", "Escaped", jp, "保存 & 終了"},
    };
    for (const Row& row : table) {
        const QString got = catalogue_text_from(fixture("catalogue_basic.xml"), QString::fromUtf8(row.cls),
                                                QString::fromUtf8(row.label), fallback, row.language);
        EXPECT_EQ(s(got), row.expected) << row.cls << "/" << row.label << " in language " << row.language;
    }
}

TEST(CatalogueLookup, EntriesThatAreNotThereGiveTheFallback)
{
    struct Row {
        const char* what;
        const char* cls;
        const char* label;
    };
    // The LaterOnly row is the least obvious one: its class ID occurs twice, and the search stops
    // at the first class with that ID instead of merging the two, so a label found only in the
    // second counts as missing.
    const Row table[] = {
        {"unknown label", "View", "Nothing"},
        {"unknown class", "Menu", "Index"},
        {"label of another class", "View", "TableOnly"},
        {"label only in a later class of the same ID", "View", "LaterOnly"},
        {"empty identifiers", "", ""},
    };
    // Both languages are tried because a miss must not depend on which text would have been read.
    for (const Row& row : table)
        for (int language : {jp, en}) {
            const QString got = catalogue_text_from(fixture("catalogue_basic.xml"), QString::fromUtf8(row.cls),
                                                    QString::fromUtf8(row.label), fallback, language);
            EXPECT_EQ(s(got), s(fallback)) << row.what << " (language " << language << ")";
        }
    // The first class of an ID wins even where the later one has the same label.
    EXPECT_EQ(s(catalogue_text_from(fixture("catalogue_basic.xml"), "View", "Index", fallback, en)), "View index")
        << "a later duplicate class answered";
}

TEST(CatalogueLookup, MissingLanguageAttributeGivesEmptyText)
{
    // The entry exists, so the lookup succeeds with empty text; the fallback is for entries that
    // are not found. A change that returned the fallback here, or the other language's text, would
    // fail.
    const QString noJp = catalogue_text_from(fixture("catalogue_basic.xml"), "View", "EnglishOnly", fallback, jp);
    EXPECT_TRUE(noJp.isEmpty()) << "entry without Jp gave \"" << s(noJp) << "\" in Japanese";
    EXPECT_EQ(s(catalogue_text_from(fixture("catalogue_basic.xml"), "View", "EnglishOnly", fallback, en)),
              "No Japanese here")
        << "the English text of the same entry";
    const QString noEn = catalogue_text_from(fixture("catalogue_basic.xml"), "View", "JapaneseOnly", fallback, en);
    EXPECT_TRUE(noEn.isEmpty()) << "entry without En gave \"" << s(noEn) << "\" in English";
}

// A file counts as a whole: damage after the wanted entry still gives the fallback. The lookup
// therefore can't return at the first match without having read the rest of the document.
TEST(CatalogueLookup, UnusableFilesGiveTheFallback)
{
    QTemporaryDir dir;
    // Stops the test here on failure, since the paths below are built from this folder. The folder
    // is deleted when dir goes out of scope.
    ASSERT_TRUE(dir.isValid()) << "temporary folder";
    const QString emptyFile = dir.filePath("empty.xml");
    const QString plainText = dir.filePath("plain.xml");
    {
        // The inner block closes both files before any lookup. Without it the text written to g
        // could still sit in its buffer, and the "not XML" row would read an empty file instead.
        QFile f(emptyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << "writing " << s(emptyFile);
        QFile g(plainText);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly)) << "writing " << s(plainText);
        g.write("View Index = View index\n");
    }
    struct Row {
        const char* what;
        QString path;
    };
    // missing.xml is never created, and the "folder" row names a path that exists but can't be
    // read as a file, so failing to open is covered in more than one way.
    const Row table[] = {
        {"wrong root element", fixture("catalogue_wrong_root.xml")},
        {"other version", fixture("catalogue_wrong_version.xml")},
        {"no version", fixture("catalogue_no_version.xml")},
        {"malformed before the entry", fixture("catalogue_malformed_before.xml")},
        {"malformed after the entry", fixture("catalogue_malformed_after.xml")},
        {"missing file", dir.filePath("missing.xml")},
        {"empty path", QString()},
        {"folder", dir.path()},
        {"empty file", emptyFile},
        {"not XML", plainText},
    };
    for (const Row& row : table)
        for (int language : {jp, en}) {
            const QString got = catalogue_text_from(row.path, "View", "Index", fallback, language);
            EXPECT_EQ(s(got), s(fallback)) << row.what << " (" << s(row.path) << ", language " << language << ")";
        }
}

TEST(EmbeddedCatalogue, KnownEntriesInBothLanguages)
{
    struct Row {
        const char* cls;
        const char* label;
        const char* english;
        const char* japanese;
    };
    // "Right.X" and "Right X" are separate labels that differ in one character, so identifiers
    // must be matched exactly, without normalising punctuation or spaces.
    const Row table[] = {
        {"Warning", "DropWrong", "Select Two Images.", "二つの画像ファイルを選択してください"},
        {"MenuHelp", "About", "About Epilune...", "Epiluneについて..."},
        {"Table", "Right.X", "Rect. Right X", "右X（計算）"},
        {"Table", "Right X", "Right X", "右X"},
        {"View", "Index", "Index Image", "インデックス画像"},
        {"MenuZoom", "Zoom+", "Zoom Up", "拡大"},
    };
    for (const Row& row : table) {
        EXPECT_EQ(s(catalogue_text(row.cls, row.label, en)), row.english) << row.cls << "/" << row.label;
        EXPECT_EQ(s(catalogue_text(row.cls, row.label, jp)), row.japanese) << row.cls << "/" << row.label;
    }
    // With no fallback argument to return, the label itself is shown, which keeps a menu or
    // message readable when its entry is missing.
    EXPECT_EQ(s(catalogue_text("Warning", "NoSuchLabel", en)), "NoSuchLabel")
        << "a missing entry must give its label identifier";
    EXPECT_EQ(s(catalogue_text("NoSuchClass", "About", jp)), "About")
        << "a missing class must give the label identifier";
}

// Every entry of the embedded catalogue is reachable: no duplicate class or label hides one,
// each has both texts, and the classes come in menu order.
TEST(EmbeddedCatalogue, EveryEntryIsReachableAndClassesAreInOrder)
{
    QFile file(QString::fromLatin1(catalogue_resource_path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "embedded catalogue " << catalogue_resource_path << " missing";
    QXmlStreamReader xml(&file);
    // Filled in document order with repeats kept, so a class that occurs twice makes the list
    // differ from the expected one at the end.
    QStringList classes;
    // Holds the ID of the latest Class start tag. The labels that follow are looked up under it,
    // so it must be set before they are read.
    QString currentClass;
    int labels = 0;
    while (!xml.atEnd()) {
        // On malformed input the reader records an error and atEnd() turns true, so the loop ends
        // early without failing. That is why hasError() is checked after it.
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("tavirel")) {
            EXPECT_EQ(attributes.value("version").toString().toStdString(), "1.0") << "catalogue version";
        } else if (xml.name() == QLatin1String("Class")) {
            currentClass = attributes.value("ID").toString();
            classes << currentClass;
        } else if (xml.name() == QLatin1String("Label")) {
            ++labels;
            const QString id = attributes.value("ID").toString();
            const QString jpText = attributes.value("Jp").toString();
            const QString enText = attributes.value("En").toString();
            EXPECT_FALSE(jpText.isEmpty()) << s(currentClass) << "/" << s(id) << " has no Japanese text";
            EXPECT_FALSE(enText.isEmpty()) << s(currentClass) << "/" << s(id) << " has no English text";
            // Compares the lookup with the text at this very position. If an earlier entry with
            // the same class and label answers instead, its text is returned and differs from this
            // one.
            EXPECT_EQ(s(catalogue_text(currentClass, id, jp)), s(jpText))
                << s(currentClass) << "/" << s(id) << " unreachable in Japanese (duplicate?)";
            EXPECT_EQ(s(catalogue_text(currentClass, id, en)), s(enText))
                << s(currentClass) << "/" << s(id) << " unreachable in English (duplicate?)";
        }
    }
    ASSERT_FALSE(xml.hasError()) << "embedded catalogue is not well-formed: " << s(xml.errorString());
    // Without this, a catalogue with no Label elements would pass, as the checks in the loop would
    // never run.
    EXPECT_GT(labels, 0) << "no labels in the embedded catalogue";
    const QStringList expected{"Warning",  "View",        "Operation",   "Status",  "Filter",   "Progress",
                               "Reason",   "Table",       "Convert",     "Preview", "MenuFile", "MenuView",
                               "MenuZoom", "MenuRectify", "MenuControl", "MenuHelp"};
    // QStringList compares element by element, so order, spelling and number of classes must all
    // agree. A new class has to be added to the list at its place.
    EXPECT_EQ(classes, expected) << "classes: " << s(classes.join(", "));
}
