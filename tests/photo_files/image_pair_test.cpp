// Loading refuses what is not a regular file before anything reads it (a named pipe would
// block the reader for ever, a folder has no image), and lets only the decoders of the listed
// formats see a file, told by its signature.
#include "photo_files/image_pair.h"
#include "../common/address_space.h"
#include "photo_files/image_files.h"
#include "photo_files/jpeg_writer.h"
#include "support/file_names.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

TEST(ImagePair, NamedPipesAndFoldersAreRefusedWithoutBeingRead)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("photo.jpg"), folder = dir.filePath("folder.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString good = QString(EPILUNE_SAMPLE) + "/right.jpg";
    for (const QString& bad : {pipe, folder}) {
        EXPECT_FALSE(is_regular_file(bad)) << bad.toStdString();
        int w = 0, h = 0;
        EXPECT_FALSE(image_file_size(bad, &w, &h)) << bad.toStdString();
        for (int order = 0; order < 2; ++order) {
            image_plane planes[6];
            pair_load_failure failure;
            EXPECT_FALSE(order == 0 ? load_pair_planes(bad, good, planes, &failure)
                                    : load_pair_planes(good, bad, planes, &failure));
            EXPECT_EQ(failure.file, bad);
            EXPECT_EQ(failure.why.id, reason_id::not_a_file) << failure.why.english().toStdString();
            EXPECT_TRUE(planes[0].empty() && planes[3].empty()) << "nothing stays loaded";
        }
    }
    EXPECT_TRUE(is_regular_file(good));
}

TEST(ImagePair, OnlyTheListedFormatsReachADecoderWhateverTheName)
{
    QTemporaryDir dir;
    // 2 x 1 with three distinct channel values, in every listed format, under a misleading name.
    cv::Mat tiny(1, 2, CV_8UC3, cv::Scalar(10, 120, 240));
    struct row {
        const char* format;
        bool listed;
    } rows[] = {{".png", true},  {".jpg", true},  {".tif", true}, {".bmp", true},
                {".webp", true}, {".ppm", false}, {".pgm", false}};
    for (const auto& r : rows) {
        std::vector<uchar> bytes;
        ASSERT_TRUE(cv::imencode(r.format, r.format == std::string(".pgm") ? cv::Mat(1, 2, CV_8U, 7) : tiny, bytes))
            << r.format;
        const QString path = dir.filePath(QString("photo%1.jpg").arg(r.format + 1));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        file.close();
        image_plane p[3];
        reason why;
        EXPECT_EQ(load_image(path, &p[0], &p[1], &p[2], &why), r.listed)
            << r.format << " " << why.english().toStdString();
        EXPECT_EQ(supported_image_file(path), r.listed) << r.format;
        if (!r.listed) {
            EXPECT_EQ(why.id, reason_id::not_an_image_format) << r.format;
            int w = 0, h = 0;
            EXPECT_FALSE(image_file_size(path, &w, &h)) << "the size probe must not read it either";
        } else {
            EXPECT_EQ(p[0].cols, 2) << r.format;
            EXPECT_EQ(p[0].rows, 1) << r.format;
        }
    }
    // Text, and a GIF, which no decoder of the program is meant to read.
    for (const char* content : {"not a picture at all\n", "GIF89a\x02\x00\x01\x00\x80\x00\x00"}) {
        QFile other(dir.filePath("other.png"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(content);
        other.close();
        image_plane p[3];
        reason why;
        EXPECT_FALSE(load_image(other.fileName(), &p[0], &p[1], &p[2], &why));
        EXPECT_EQ(why.id, reason_id::not_an_image_format) << content;
    }
}

namespace {
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A TIFF header of the given byte order whose first directory gives width and height as LONGs.
QByteArray tiff_header(bool big_endian, quint32 width, quint32 height)
{
    QByteArray b;
    auto put = [&](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (big_endian ? bytes - 1 - i : i);
            b.append(char((v >> shift) & 0xff));
        }
    };
    b.append(big_endian ? "MM" : "II");
    put(42, 2);
    put(8, 4);
    put(2, 2);
    for (quint32 tag : {256u, 257u}) {
        put(tag, 2);
        put(4, 2);
        put(1, 4);
        put(tag == 256 ? width : height, 4);
    }
    put(0, 4);
    return b;
}
}  // namespace

TEST(ImagePair, SizeProbeReadsEveryListedFormatSoHugePairsAreRefusedBeforeDecoding)
{
    QTemporaryDir dir;
    cv::Mat image(23, 37, CV_8UC3, cv::Scalar(10, 120, 240));
    cv::Mat with_alpha(23, 37, CV_8UC4, cv::Scalar(10, 120, 240, 128));
    struct row {
        const char* name;
        cv::Mat image;
        std::vector<int> params;
    } rows[] = {{"a.jpg", image, {}},
                {"a.png", image, {}},
                {"a.bmp", image, {}},
                {"a.tif", image, {}},
                {"lossy.webp", image, {cv::IMWRITE_WEBP_QUALITY, 80}},
                {"lossless.webp", image, {cv::IMWRITE_WEBP_QUALITY, 101}},
                {"alpha.webp", with_alpha, {cv::IMWRITE_WEBP_QUALITY, 80}}};
    for (const auto& r : rows) {
        const QString path = dir.filePath(r.name);
        ASSERT_TRUE(cv::imwrite(path.toStdString(), r.image, r.params)) << r.name;
        int w = 0, h = 0;
        EXPECT_TRUE(image_file_size(path, &w, &h)) << r.name;
        EXPECT_EQ(w, 37) << r.name;
        EXPECT_EQ(h, 23) << r.name;
    }
    int w = 0, h = 0;
    write_bytes(dir.filePath("motorola.tif"), tiff_header(true, 4000, 3000));
    EXPECT_TRUE(image_file_size(dir.filePath("motorola.tif"), &w, &h));
    EXPECT_EQ(w, 4000);
    EXPECT_EQ(h, 3000);

    // Headers of pairs far beyond any machine's memory: refused by the memory check, which
    // only the header can reach (the decoder would fail on these files in its own way).
    QByteArray webp("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0", 24);
    webp.append("\x9f\x86\x01\x9f\x86\x01", 6);  // a canvas of 100000 x 100000
    write_bytes(dir.filePath("huge.webp"), webp);
    write_bytes(dir.filePath("huge.tif"), tiff_header(false, 60000, 60000));
    for (const char* huge : {"huge.webp", "huge.tif"}) {
        image_plane planes[6];
        pair_load_failure failure;
        EXPECT_FALSE(load_pair_planes(dir.filePath(huge), dir.filePath("a.png"), planes, &failure)) << huge;
        EXPECT_EQ(failure.why.id, reason_id::pair_memory) << huge << ": " << failure.why.english().toStdString();
    }
}

// A pair of the size of the planes is decoded into them; a photo of another size, or one that
// cannot be read, leaves nothing of the photo before.
TEST(ImagePair, PlanesOfThePhotoSizeAreFilledAgainAndNothingOfTheLastPairStays)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, int w, int h, int value) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), cv::Mat(h, w, CV_8UC3, cv::Scalar::all(value))));
        return path;
    };
    const QString a = write("a.png", 40, 30, 10), b = write("b.png", 40, 30, 200), c = write("c.png", 24, 16, 90);
    image_plane planes[6];
    pair_load_failure failure;
    ASSERT_TRUE(load_pair_planes(a, a, planes, &failure));
    ASSERT_TRUE(load_pair_planes(b, b, planes, &failure));
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(planes[k].get(0, 0), 200 * 257) << k;
        EXPECT_EQ(planes[k].get(29, 39), 200 * 257) << k;
    }
    ASSERT_TRUE(load_pair_planes(c, c, planes, &failure));
    EXPECT_EQ(planes[0].cols, 24);
    EXPECT_EQ(planes[5].rows, 16);
    EXPECT_EQ(planes[4].get(15, 23), 90 * 257);
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\x89PNG\r\n\x1a\n truncated");
    broken.close();
    EXPECT_FALSE(load_pair_planes(c, broken.fileName(), planes, &failure));
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(planes[k].empty()) << k;
}

namespace {

// Planes whose memory runs out: a plane that cannot be had is empty, not a size without
// samples, and a pair whose smaller image cannot be enlarged is no pair. The exit status tells
// which check failed (0: none).
int planes_without_memory()
{
    image_plane planes[6];
    for (int k = 0; k < 3; ++k)
        if (!planes[k].alloc(3000, 3000) || !planes[3 + k].alloc(10, 10)) return 10;
    rlimit tight;
    ::getrlimit(RLIMIT_AS, &tight);
    const rlimit loose = tight;
    tight.rlim_cur = address_space_in_use() + (8u << 20);
    ::setrlimit(RLIMIT_AS, &tight);
    image_plane lone;
    if (lone.alloc(3000, 3000)) return 1;
    if (!lone.empty() || lone.rows != 0 || lone.cols != 0 || lone.is_inside(0, 0)) return 2;
    pair_load_failure failure;
    if (expand_to_common_size(planes, "right.jpg", &failure)) return 3;
    for (const image_plane& p : planes)
        if (!p.empty() || p.rows != 0 || p.cols != 0) return 4;
    ::setrlimit(RLIMIT_AS, &loose);  // the words with the memory back
    std::fprintf(stderr, "%s: %s\n", qPrintable(failure.file), qPrintable(failure.why.english()));
    if (failure.file != "right.jpg" || failure.why.id != reason_id::image_memory_needed) return 5;
    return 0;
}

}  // namespace

TEST(ImagePair, APlaneWithoutMemoryIsEmptyAndAPairThatCannotBeEnlargedFailsNamingItsPhoto)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves its own memory and ends the process when it runs out";
#endif
    // In a process of its own: the limit must not reach the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(planes_without_memory()), testing::ExitedWithCode(0), "");
}

namespace {

// The planes load_image gives, against OpenCV's decoding of the same file split and widened.
void expect_opencvs_samples(const QString& path)
{
    image_plane p[3];
    reason why;
    ASSERT_TRUE(load_image(path, &p[0], &p[1], &p[2], &why)) << path.toStdString() << why.english().toStdString();
    const cv::Mat m = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_ANYCOLOR | cv::IMREAD_ANYDEPTH);
    ASSERT_EQ(m.depth(), CV_8U);
    ASSERT_EQ(p[0].cols, m.cols) << path.toStdString();
    ASSERT_EQ(p[0].rows, m.rows) << path.toStdString();
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            for (int k = 0; k < 3; ++k) {
                const int v = m.channels() == 1 ? m.at<uchar>(y, x) : m.at<cv::Vec3b>(y, x)[2 - k];
                ASSERT_EQ(p[k].get(y, x), v * 257) << path.toStdString() << " at " << x << "," << y << " plane " << k;
            }
}

}  // namespace

TEST(ImagePair, JpegsDecodedIntoThePlanesHoldOpenCvsSamples)
{
    // Photos with and without EXIF, a turned one (its orientation applied), and JPEGs made here
    // in the kinds a decoder reads apart: progressive, grey, full colour resolution, a width
    // and height that are no multiple of the blocks.
    for (const char* name : {"/left.jpg", "/rig_right.jpg", "/../tests/data/aloe/aloeL.jpg",
                             "/../tests/data/chessboard/left01.jpg", "/../tests/fixtures/exif_rotate90.jpg"})
        expect_opencvs_samples(QString(EPILUNE_SAMPLE) + name);
    QTemporaryDir dir;
    cv::Mat colour(37, 53, CV_8UC3);
    cv::randu(colour, 0, 256);
    cv::GaussianBlur(colour, colour, cv::Size(5, 5), 0);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    const struct {
        const char* name;
        const cv::Mat& image;
        std::vector<int> params;
    } made[] = {{"progressive.jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
                {"grey.jpg", grey, {}},
                {"optimized.jpg", colour, {cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_QUALITY, 40}}};
    for (const auto& m : made) {
        const QString path = dir.filePath(m.name);
        ASSERT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), m.image, m.params));
        expect_opencvs_samples(path);
    }
    std::vector<unsigned char> full;
    ASSERT_TRUE(encode_jpeg(colour, 90, true, &full));
    QFile file(dir.filePath("full.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(full.data()), qint64(full.size()));
    file.close();
    expect_opencvs_samples(file.fileName());
}
