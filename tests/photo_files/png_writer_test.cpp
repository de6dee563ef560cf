// The band-parallel PNG writer: whatever the bands and the depth, any reader gets back exactly
// the samples written, and the file is about as small as OpenCV's own writer makes it. The
// JPEG writer: OpenCV's bytes by default, and the quality and colour resolution asked for.
#include "photo_files/png_writer.h"
#include "photo_files/jpeg_writer.h"

#include <gtest/gtest.h>
#include <QImage>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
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

TEST(png_writer, every_band_layout_and_depth_reads_back_the_exact_samples)
{
    struct layout {
        int w, h, rows_per_band, bits;
    };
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
        make_planes(p, l.w, l.h, unsigned(l.w * 7 + l.h));
        std::vector<std::vector<unsigned char>> pieces;
        ASSERT_TRUE(encode_png(p[0], p[1], p[2], &pieces, l.rows_per_band, l.bits)) << l.w << "x" << l.h;
        const std::vector<unsigned char> file = joined(pieces);
        const cv::Mat back = cv::imdecode(file, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), l.bits == 8 ? CV_8UC3 : CV_16UC3) << l.w << "x" << l.h;
        ASSERT_EQ(back.cols, l.w);
        ASSERT_EQ(back.rows, l.h);
        for (int y = 0; y < l.h; ++y)
            for (int x = 0; x < l.w; ++x)
                for (int k = 0; k < 3; ++k) {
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
    cv::Mat image(123, 77, CV_8UC3);
    cv::randu(image, 0, 255);
    cv::GaussianBlur(image, image, cv::Size(5, 5), 2);
    std::vector<unsigned char> ours, opencv;
    ASSERT_TRUE(encode_jpeg(image, 95, false, &ours));
    ASSERT_TRUE(cv::imencode(".jpg", image, opencv));
    EXPECT_EQ(ours, opencv) << "the images written so far stay as they were";

    // The frame header's sampling factors of the luma: 2x2 for 4:2:0, 1x1 for 4:4:4.
    auto luma_sampling = [](const std::vector<unsigned char>& jpeg) {
        for (size_t i = 2; i + 11 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return int(jpeg[i + 11]);
        return -1;
    };
    EXPECT_EQ(luma_sampling(ours), 0x22);
    std::vector<unsigned char> full, low;
    ASSERT_TRUE(encode_jpeg(image, 95, true, &full));
    EXPECT_EQ(luma_sampling(full), 0x11);
    ASSERT_TRUE(encode_jpeg(image, 40, false, &low));
    EXPECT_LT(low.size(), ours.size() * 3 / 4) << "a lower quality, a smaller file";
    const cv::Mat back = cv::imdecode(full, cv::IMREAD_COLOR);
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
                const unsigned short v = (unsigned short)(40 * x + 60 * y + 3000 * k + (rng() & 63));
                p[k].row_index[y][x] = v;
                reference.at<cv::Vec3w>(y, x)[2 - k] = v;
            }
    std::vector<std::vector<unsigned char>> pieces;
    ASSERT_TRUE(encode_png(p[0], p[1], p[2], &pieces, 32));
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
    EXPECT_FALSE(encode_png(p[0], other, p[2], &pieces)) << "planes of unequal size";
    EXPECT_TRUE(pieces.empty());
}
