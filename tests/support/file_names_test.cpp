#include "support/file_names.h"
#include "support/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextDecoder>

namespace {

// Installs the byte-exact codec for one test and puts the previous one back.
struct byte_exact_names {
    QTextCodec* before = QTextCodec::codecForLocale();
    byte_exact_names() { use_byte_exact_file_names(); }
    ~byte_exact_names() { QTextCodec::setCodecForLocale(before); }
};

std::string hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

QString escaped(std::initializer_list<ushort> units)
{
    QString s;
    for (ushort u : units) s.append(QChar(u));
    return s;
}

}  // namespace

TEST(FileNames, BytesRoundTripAndValidUtf8ReadsAsUtf8)
{
    const byte_exact_names names;
    struct row {
        QByteArray bytes;
        QString text;  // what the bytes must decode to
    } rows[] = {
        {"plain.jpg", "plain.jpg"},
        {"\xe5\x86\x99\xe7\x9c\x9f.jpg", QString::fromUtf8("写真.jpg")},
        {"\xf0\x9f\x93\xb7", QString::fromUtf8("📷")},  // beyond the 16-bit range: a surrogate pair
        {"a\xff.jpg", escaped({'a', 0xDCFF, '.', 'j', 'p', 'g'})},
        {"\x80x", escaped({0xDC80, 'x'})},                                // a lone continuation byte
        {"\xe6\x97", escaped({0xDCE6, 0xDC97})},                          // cut short at the end
        {"\xe6\x97x", escaped({0xDCE6, 0xDC97, 'x'})},                    // cut short by another character
        {"\xc0\xaf", escaped({0xDCC0, 0xDCAF})},                          // overlong '/': must not become a '/'
        {"\xed\xa0\x80", escaped({0xDCED, 0xDCA0, 0xDC80})},              // an encoded surrogate
        {"\xf4\x90\x80\x80", escaped({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},  // beyond U+10FFFF
        {"\xe9t\xe9", escaped({0xDCE9, 't', 0xDCE9})},                    // Latin-1 "été"
    };
    for (const row& r : rows) {
        const QString decoded = QFile::decodeName(r.bytes);
        EXPECT_EQ(decoded, r.text) << hex(r.bytes) << " decoded as " << hex(decoded.toUtf8());
        EXPECT_EQ(QFile::encodeName(decoded), r.bytes)
            << hex(r.bytes) << " came back as " << hex(QFile::encodeName(decoded));
        // Read in pieces, as a stream reads, a sequence cut between two pieces is still one. (A
        // last character ends the stream: until then a sequence cut short may yet go on.)
        const QByteArray stream = r.bytes + "z";
        for (int cut = 1; cut < stream.size(); ++cut) {
            QTextDecoder decoder(QTextCodec::codecForLocale());
            QString pieces = decoder.toUnicode(stream.left(cut));
            pieces += decoder.toUnicode(stream.mid(cut));
            EXPECT_EQ(pieces, r.text + "z") << hex(r.bytes) << " read in two pieces cut at " << cut;
        }
    }
    // Escapes of bytes below 0x80 and other lone surrogates are no bytes of a name.
    EXPECT_EQ(QFile::encodeName(escaped({'a', 0xDC41, 0xD800, 'b'})), QByteArray("a??b"));
}

TEST(FileNames, AFileWhoseNameIsNotUtf8IsFoundOpenedAndListed)
{
    const byte_exact_names names;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray raw = QFile::encodeName(dir.path()) + "/photo\xff\xfe.txt";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);

    const QStringList listed = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(listed.size(), 1);
    const QString path = QDir(dir.path()).filePath(listed[0]);
    EXPECT_EQ(QFile::encodeName(path), raw);
    EXPECT_TRUE(QFileInfo(path).isFile());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the listed name does not open the file";
    EXPECT_EQ(file.readAll(), QByteArray("abc"));
    // A name built from the listed one reaches the same folder under the same bytes.
    const QString beside = QFileInfo(path).absolutePath() + "/" + QFileInfo(path).completeBaseName() + "_x.txt";
    QFile out(beside);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.close();
    EXPECT_EQ(::access((QFile::encodeName(dir.path()) + "/photo\xff\xfe_x.txt").constData(), F_OK), 0);
}

TEST(FileNames, NameSuffixesThatLeaveTheFolderAreRefused)
{
    struct row {
        QString suffix;
        bool valid;
    } rows[] = {
        {"_rectified", true},
        {"", true},
        {QString::fromUtf8("_修正 v2"), true},
        {"_a.b", true},
        {"/x", false},
        {"_a/b", false},
        {"/../../etc/x", false},
        {"..", false},
        {"_..x", false},
        {"_a\\b", false},
        {QString("_a") + QChar(0) + "b", false},
        {"_a\nb", false},
        {"_a\tb", false},
        {QString("_a") + QChar(0x7f), false},
    };
    for (int index : {int(setting::rectified_name_suffix), int(setting::anaglyph_name_suffix),
                      int(setting::rectified_left_name_suffix)}) {
        for (const row& r : rows) {
            settings_store p;
            setting_item& item = p.item(index);
            const QString before = item.as_string();
            EXPECT_EQ(item.set(r.suffix), r.valid)
                << item.name.toStdString() << " = \"" << r.suffix.toStdString() << "\"";
            EXPECT_EQ(item.as_string(), r.valid ? r.suffix : before)
                << item.name.toStdString() << ": a refused value must leave the setting as it was";
        }
    }
    // Folders are what the folder settings hold.
    settings_store p;
    EXPECT_TRUE(p.item(setting::left_image_dir).set("/home/me/../photos"));
}

TEST(FileNames, AFileYetToBeMadeIsOneFileInAFolderReachedByTwoPaths)
{
    // A bind mount shows one folder under a second path that no link resolution reveals: only
    // the folder's device and inode tell that two outputs named there are one file.
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("photos") && QDir(dir.path()).mkdir("alias") && QDir(dir.path()).mkdir("other"));
    if (QProcess::execute("mount", {"--bind", dir.filePath("photos"), dir.filePath("alias")}) != 0)
        GTEST_SKIP() << "bind mounts are not allowed here";
    struct unmount {
        QString at;
        ~unmount() { QProcess::execute("umount", {at}); }
    } mounted{dir.filePath("alias")};
    EXPECT_NE(file_key(dir.filePath("alias/new.png")), file_key(dir.filePath("photos/new.png")))
        << "the bind mount is resolved by its path after all: the case is not shown";
    EXPECT_EQ(file_identity(dir.filePath("alias/new.png")), file_identity(dir.filePath("photos/new.png")));
    EXPECT_NE(file_identity(dir.filePath("alias/new.png")), file_identity(dir.filePath("alias/old.png")));
    EXPECT_NE(file_identity(dir.filePath("other/new.png")), file_identity(dir.filePath("photos/new.png")));
}

TEST(FileNames, KeysTellTheSameFileWhicheverWayItIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    {
        QFile f(dir.filePath("sub/a.jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(dir.filePath("sub"), dir.filePath("link")));
    const QString a = dir.filePath("sub/a.jpg");
    const QString same[] = {dir.filePath("link/a.jpg"), dir.filePath("sub/../sub/./a.jpg"), dir.filePath("sub//a.jpg")};
    for (const QString& s : same) EXPECT_EQ(file_key(s), file_key(a)) << s.toStdString() << " is " << a.toStdString();
    // Not existing yet: the same name in the same folder.
    EXPECT_EQ(file_key(dir.filePath("link/new.png")), file_key(dir.filePath("sub/new.png")));
    EXPECT_NE(file_key(dir.filePath("sub/new.png")), file_key(dir.filePath("sub/a.jpg")));
    EXPECT_NE(file_key(dir.filePath("sub/b.jpg")), file_key(dir.filePath("b.jpg")));
    // Relative to the current folder.
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.filePath("sub")));
    EXPECT_EQ(file_key("a.jpg"), file_key(a));
    EXPECT_EQ(file_key("new.png"), file_key(dir.filePath("link/new.png")));
    QDir::setCurrent(here);
}
