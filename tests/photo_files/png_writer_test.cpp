// The band-parallel PNG writer: whatever the bands, any reader gets back exactly the samples
// written, and the file is about as small as OpenCV's own writer makes it.
#include "photo_files/png_writer.h"

#include <gtest/gtest.h>
#include <QImage>
#include <opencv2/imgcodecs.hpp>
#include <random>

namespace {

// Samples that make the Sub filter wrap in both bytes (0x00ff next to 0x0100, 0 next to
// 65535), with noise between so that the bands do not compress to nothing.
void make_planes(image_plane p[3], int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    const unsigned short edges[] = {0, 65535, 0x00ff, 0x0100, 0xff00, 0x00ff};
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(p[k].alloc(h, w));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[k].row_index[y][x] =
                    (x + y + k) % 3 == 0 ? edges[(x + 2 * y + k) % 6] : (unsigned short)(rng() & 0xffff);
    }
}

std::vector<unsigned char> joined(const std::vector<std::vector<unsigned char>>& pieces)
{
    std::vector<unsigned char> all;
    for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(png_writer, every_band_layout_reads_back_the_exact_samples)
{
    struct layout {
        int w, h, rows_per_band;
    };
    const layout layouts[] = {
        {1, 1, 0},      // one pixel, one band
        {9, 5, 1},      // a band per row
        {301, 257, 7},  // many bands, the last one short
        {64, 1000, 0},  // the writer's own choice of bands
        {5, 3, 1000},   // one band larger than the image
    };
    for (const layout& l : layouts) {
        image_plane p[3];
        make_planes(p, l.w, l.h, unsigned(l.w * 7 + l.h));
        std::vector<std::vector<unsigned char>> pieces;
        ASSERT_TRUE(encode_png16(p[0], p[1], p[2], &pieces, l.rows_per_band)) << l.w << "x" << l.h;
        const std::vector<unsigned char> file = joined(pieces);
        const cv::Mat back = cv::imdecode(file, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), CV_16UC3) << l.w << "x" << l.h;
        ASSERT_EQ(back.cols, l.w);
        ASSERT_EQ(back.rows, l.h);
        for (int y = 0; y < l.h; ++y)
            for (int x = 0; x < l.w; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(back.at<cv::Vec3w>(y, x)[2 - k], p[k].row_index[y][x])
                        << l.w << "x" << l.h << " at " << x << "," << y << " plane " << k;
    }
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
                const unsigned short v = (unsigned short)(40 * x + 60 * y + 3000 * k + (rng() & 63));
                p[k].row_index[y][x] = v;
                reference.at<cv::Vec3w>(y, x)[2 - k] = v;
            }
    std::vector<std::vector<unsigned char>> pieces;
    ASSERT_TRUE(encode_png16(p[0], p[1], p[2], &pieces, 32));
    const std::vector<unsigned char> file = joined(pieces);

    QImage image;
    ASSERT_TRUE(image.loadFromData(file.data(), int(file.size()), "PNG"));
    ASSERT_EQ(image.size(), QSize(w, h));
    const QRgba64 c = image.pixelColor(17, 23).rgba64();
    EXPECT_EQ(c.red(), p[0].row_index[23][17]);
    EXPECT_EQ(c.green(), p[1].row_index[23][17]);
    EXPECT_EQ(c.blue(), p[2].row_index[23][17]);

    std::vector<unsigned char> theirs;
    ASSERT_TRUE(cv::imencode(".png", reference, theirs));
    EXPECT_LT(double(file.size()), 1.1 * double(theirs.size()));

    image_plane other;
    ASSERT_TRUE(other.alloc(h + 1, w));
    EXPECT_FALSE(encode_png16(p[0], other, p[2], &pieces)) << "planes of unequal size";
    EXPECT_TRUE(pieces.empty());
}
