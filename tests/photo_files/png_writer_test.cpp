// The band-parallel PNG writer: whatever the bands and the depth, any reader gets back exactly
// the samples written, and the file is about as small as OpenCV's own writer makes it. The
// JPEG writer: OpenCV's bytes by default, and the quality and colour resolution asked for.
#include "photo_files/png_writer.h"
#include "photo_files/image_files.h"
#include "photo_files/jpeg_writer.h"
#include "photo_files/photo_exif.h"
#include "photo_files/whole_file.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

namespace {

// Samples that make the Sub filter wrap in both bytes (0x00ff next to 0x0100, 0 next to
// 65535), with noise between so that the bands do not compress to nothing.
void make_planes(image_plane p[3], int w, int h, unsigned seed)
{
    // The standard fixes the output of mt19937, so a seed gives the same planes on every platform.
    std::mt19937 rng(seed);
    const unsigned short edges[] = {0, 65535, 0x00ff, 0x0100, 0xff00, 0x00ff};
    for (int k = 0; k < 3; ++k) {
        // alloc takes rows before columns, the reverse of this function's own w, h order.
        ASSERT_TRUE(p[k].alloc(h, w));
        // Since k runs over 0, 1, 2, exactly one plane takes an edge value at each pixel and the
        // other two take noise. Within a plane, every third sample of a row is an edge value.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[k].row_index[y][x] =
                    (x + y + k) % 3 == 0 ? edges[(x + 2 * y + k) % 6] : (unsigned short)(rng() & 0xffff);
    }
}

// The pieces are consecutive stretches of one file, so their order matters; no pieces give an
// empty result.
std::vector<unsigned char> joined(const std::vector<std::vector<unsigned char>>& pieces)
{
    std::vector<unsigned char> all;
    for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

// Each layout is encoded, joined and decoded by OpenCV, then compared sample by sample, so a wrong
// band boundary shows at the row where it falls.
TEST(png_writer, every_band_layout_and_depth_reads_back_the_exact_samples)
{
    struct layout {
        int w, h, rows_per_band, bits;
    };
    // 257 rows in bands of 7 make 36 full bands and a last one of 5 rows.
    const layout layouts[] = {
        {1, 1, 0, 16},      // one pixel, one band
        {9, 5, 1, 16},      // a band per row
        {301, 257, 7, 16},  // many bands, the last one short
        {64, 1000, 0, 16},  // the writer's own choice of bands
        {5, 3, 1000, 16},   // one band larger than the image
        {301, 257, 7, 8},   // 8 bits: the nearest level of each sample
        {1, 1, 0, 8},
    };
    for (const layout& l : layouts) {
        image_plane p[3];
        // The seed depends on the size alone, so the two 301 x 257 layouts encode the same samples
        // at 16 and at 8 bits.
        make_planes(p, l.w, l.h, unsigned(l.w * 7 + l.h));
        std::vector<std::vector<unsigned char>> pieces;
        ASSERT_TRUE(encode_png(p[0], p[1], p[2], &pieces, l.rows_per_band, l.bits)) << l.w << "x" << l.h;
        const std::vector<unsigned char> file = joined(pieces);
        // IMREAD_UNCHANGED keeps 16-bit samples; the default colour mode would reduce them to 8
        // bits.
        const cv::Mat back = cv::imdecode(file, cv::IMREAD_UNCHANGED);
        // This has to stop the test on failure: at<> below reads pixels as the type it is told,
        // whatever the matrix holds.
        ASSERT_EQ(back.type(), l.bits == 8 ? CV_8UC3 : CV_16UC3) << l.w << "x" << l.h;
        ASSERT_EQ(back.cols, l.w);
        ASSERT_EQ(back.rows, l.h);
        for (int y = 0; y < l.h; ++y)
            for (int x = 0; x < l.w; ++x)
                for (int k = 0; k < 3; ++k) {
                    // The planes run red, green, blue and OpenCV's channels blue, green, red,
                    // hence 2 - k. At 8 bits a sample is divided by 257, as 65535 = 255 * 257, and
                    // rounded: 0x00ff gives 1 and 0xff00 gives 254, where taking the high byte
                    // would give 0 and 255. As 257 is odd, no sample lies halfway between two
                    // levels.
                    const unsigned v = p[k].row_index[y][x];
                    if (l.bits == 8)
                        ASSERT_EQ(back.at<cv::Vec3b>(y, x)[2 - k], std::lround(v / 257.0))
                            << l.w << "x" << l.h << " at " << x << "," << y << " plane " << k;
                    else
                        ASSERT_EQ(back.at<cv::Vec3w>(y, x)[2 - k], v)
                            << l.w << "x" << l.h << " at " << x << "," << y << " plane " << k;
                }
    }
    image_plane p[3];
    make_planes(p, 4, 4, 1);
    std::vector<std::vector<unsigned char>> pieces;
    EXPECT_FALSE(encode_png(p[0], p[1], p[2], &pieces, 0, 12)) << "PNG has no RGB images of 12 bits";
}

TEST(jpeg_writer, its_defaults_give_opencvs_bytes_and_its_options_what_they_say)
{
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
    // covered by the image.
    cv::Mat image(123, 77, CV_8UC3);
    cv::randu(image, 0, 255);
    // Blurring leaves noise with detail to compress, yet smooth enough for the small mean error
    // demanded below.
    cv::GaussianBlur(image, image, cv::Size(5, 5), 2);
    std::vector<unsigned char> ours, opencv;
    // 95 is also the quality OpenCV uses when none is given, which the byte comparison depends on.
    ASSERT_TRUE(encode_jpeg(image, 95, false, &ours));
    ASSERT_TRUE(cv::imencode(".jpg", image, opencv));
    EXPECT_EQ(ours, opencv) << "the images written so far stay as they were";

    // The frame header's sampling factors of the luma: 2x2 for 4:2:0, 1x1 for 4:4:4.
    auto luma_sampling = [](const std::vector<unsigned char>& jpeg) {
        // Starts after the two-byte start marker and looks for FF C0, the baseline frame header.
        // After the marker come length (2 bytes), precision (1), height (2), width (2), component
        // count (1) and the first component's id (1), which puts its sampling byte at i + 11. The
        // high four bits are the horizontal factor, the low four the vertical.
        for (size_t i = 2; i + 11 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return int(jpeg[i + 11]);
        // A progressive JPEG ends here too, because its frame header is marked FF C2.
        return -1;
    };
    EXPECT_EQ(luma_sampling(ours), 0x22);
    std::vector<unsigned char> full, low;
    ASSERT_TRUE(encode_jpeg(image, 95, true, &full));
    EXPECT_EQ(luma_sampling(full), 0x11);
    ASSERT_TRUE(encode_jpeg(image, 40, false, &low));
    EXPECT_LT(low.size(), ours.size() * 3 / 4) << "a lower quality, a smaller file";
    const cv::Mat back = cv::imdecode(full, cv::IMREAD_COLOR);
    // total() counts pixels, so times 3 it counts samples; the quotient is the mean absolute error
    // in 8-bit levels.
    EXPECT_LT(cv::norm(back, image, cv::NORM_L1) / double(image.total() * 3), 3.0);
    EXPECT_FALSE(encode_jpeg(cv::Mat(4, 4, CV_16UC3), 95, false, &low)) << "8-bit images only";
}

TEST(png_writer, qt_reads_it_and_it_is_about_as_small_as_opencvs_file)
{
    // A smooth photo-like image: gradients with a little noise.
    const int w = 640, h = 480;
    image_plane p[3];
    cv::Mat reference(h, w, CV_16UC3);
    std::mt19937 rng(5);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(p[k].alloc(h, w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                // The largest possible value is 40 * 639 + 60 * 479 + 6000 + 63 = 60363, so the
                // gradient never wraps at 65536 and stays smooth.
                const unsigned short v = (unsigned short)(40 * x + 60 * y + 3000 * k + (rng() & 63));
                p[k].row_index[y][x] = v;
                reference.at<cv::Vec3w>(y, x)[2 - k] = v;
            }
    std::vector<std::vector<unsigned char>> pieces;
    // 480 rows in bands of 32 make 15 bands, so the size compared below is that of a file really
    // cut up.
    ASSERT_TRUE(encode_png(p[0], p[1], p[2], &pieces, 32));
    const std::vector<unsigned char> file = joined(pieces);

    QImage image;
    ASSERT_TRUE(image.loadFromData(file.data(), int(file.size()), "PNG"));
    ASSERT_EQ(image.size(), QSize(w, h));
    // pixelColor takes column then row, row_index the row first: both mean column 17, row 23.
    // rgba64 keeps all 16 bits of a channel.
    const QRgba64 c = image.pixelColor(17, 23).rgba64();
    EXPECT_EQ(c.red(), p[0].row_index[23][17]);
    EXPECT_EQ(c.green(), p[1].row_index[23][17]);
    EXPECT_EQ(c.blue(), p[2].row_index[23][17]);

    std::vector<unsigned char> theirs;
    ASSERT_TRUE(cv::imencode(".png", reference, theirs));
    // Both files hold the same picture; the banded one may be at most a tenth larger.
    EXPECT_LT(double(file.size()), 1.1 * double(theirs.size()));

    image_plane other;
    ASSERT_TRUE(other.alloc(h + 1, w));
    // pieces still holds the file encoded above, so finding it empty afterwards shows that a
    // failed call clears it.
    EXPECT_FALSE(encode_png(p[0], other, p[2], &pieces)) << "planes of unequal size";
    EXPECT_TRUE(pieces.empty());
}

TEST(png_writer, a_saved_file_is_streamed_band_by_band_and_holds_the_bytes_encoded_in_memory)
{
    // The photo's EXIF goes into the file too, as encode_image puts it after the header chunk.
    const QByteArray exif = read_photo_exif(QStringLiteral(EPILUNE_SAMPLE "/../tests/data/aloe/aloeL.jpg"));
    // Without this, the rows marked with_exif would pass while testing no EXIF at all.
    ASSERT_FALSE(exif.isEmpty());
    QTemporaryDir dir;
    struct row {
        int w, h, bits;
        bool with_exif;
    } rows[] = {{301, 257, 16, false}, {301, 257, 8, true}, {1, 1, 16, true}, {640, 480, 8, false}};
    for (const row& r : rows) {
        image_plane p[3];
        make_planes(p, r.w, r.h, unsigned(r.w + r.bits));
        encode_options o;
        o.bits = r.bits;
        const QByteArray e = r.with_exif ? exif : QByteArray();
        std::vector<std::vector<unsigned char>> pieces;
        ASSERT_TRUE(encode_image(QStringLiteral("png"), &p[0], &p[1], &p[2], e, &pieces, nullptr, o));
        const QString name = dir.filePath(QStringLiteral("s.png"));
        // Each round saves under the same name, so from the second on an existing file is
        // replaced, by a shorter one in the 1 x 1 case.
        ASSERT_TRUE(save_image(name, &p[0], &p[1], &p[2], nullptr, e, o));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        const std::vector<unsigned char> want = joined(pieces);
        ASSERT_EQ(std::vector<unsigned char>(saved.begin(), saved.end()), want) << r.w << "x" << r.h << " " << r.bits;
    }
    // A sink that refuses stops the encoding; the bands it took came in order.
    image_plane p[3];
    make_planes(p, 64, 200, 3);
    int calls = 0;
    // The sink accepts two calls and refuses the third. Exactly 3 calls means that the encoder
    // stopped at the refusal and did not offer any further data.
    EXPECT_FALSE(encode_png_stream(
        p[0], p[1], p[2], [&](const unsigned char*, size_t) { return ++calls < 3; }, 4));
    EXPECT_EQ(calls, 3);
    std::vector<unsigned char> streamed;
    ASSERT_TRUE(encode_png_stream(
        p[0], p[1], p[2],
        [&](const unsigned char* d, size_t n) {
            streamed.insert(streamed.end(), d, d + n);
            return true;
        },
        4));
    std::vector<std::vector<unsigned char>> pieces;
    // The same 4 rows per band as the streamed run, because the band layout can change the
    // compressed bytes.
    ASSERT_TRUE(encode_png(p[0], p[1], p[2], &pieces, 4));
    EXPECT_EQ(streamed, joined(pieces));
}

TEST(whole_file_writer, names_the_file_only_on_commit_and_keeps_the_older_one_until_then)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("f.bin"));
    {
        // The destructor at the end of the block flushes and closes the file, so "older" is on
        // disk before the writer starts.
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older");
    }
    {
        // The writer goes out of scope with data written but no commit, which has to leave both
        // the old content and the folder as they were.
        whole_file_writer w;
        ASSERT_TRUE(w.open(name));
        ASSERT_TRUE(w.write("abandoned", 9));
    }
    QFile read(name);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("older")) << "dropped without commit";
    read.close();
    // Hidden files are listed too, so a temporary file left behind under a dotted name would be
    // found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f.bin")});
    whole_file_writer w;
    ASSERT_TRUE(w.open(name));
    ASSERT_TRUE(w.write("new ", 4));
    // Successive writes append, and the lengths leave out the terminating zero of each literal.
    ASSERT_TRUE(w.write("file", 4));
    ASSERT_TRUE(w.commit());
    // Opened again by name while the writer still exists: commit itself, not the destructor, has
    // to make the new content visible.
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("new file"));
    whole_file_writer folder;
    reason why;
    EXPECT_FALSE(folder.open(dir.path(), &why)) << "a folder is never replaced";
    EXPECT_FALSE(why.empty());
}
