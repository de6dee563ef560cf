// Reading image files into 16-bit planes.
#include "gui/pane_textures.h"
#include "photo_files/image_files.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>

namespace {

// Writes small image files into a temporary directory, reads them back through load_image and
// compares the resulting 16-bit planes sample by sample. The planes helper keeps the three channel
// outputs together, so a test loads once and then looks at r, g and b separately, with an optional
// reason for the failure cases. Later tests need no files: they check the memory estimate, the
// dialog filter strings and the packing of 16-bit samples into 32-bit texels.
struct planes {
    image_plane r, g, b;
    bool load(const QString& path, reason* why = nullptr) { return load_image(path, &r, &g, &b, why); }
};

// 2 x 1 image whose pixels have three distinct channel values: catches width/height and
// channel-order swaps at once. OpenCV writes BGR.
cv::Mat two_by_one_8()
{
    // cv::Mat takes rows before columns, so this is one row of two pixels, and at(0, 1) is the
    // second pixel of that row.
    cv::Mat m(1, 2, CV_8UC3);
    m.at<cv::Vec3b>(0, 0) = cv::Vec3b(3, 2, 1);      // r=1 g=2 b=3
    m.at<cv::Vec3b>(0, 1) = cv::Vec3b(255, 20, 10);  // r=10 g=20 b=255
    return m;
}

}  // namespace

TEST(loading, eight_bit_files_scale_to_sixteen_bits_in_rgb_order)
{
    QTemporaryDir dir;
    for (const char* ext : {"png", "bmp", "tif", "webp"}) {
        const QString path = dir.filePath(QString("tiny.") + ext);
        std::vector<int> lossless;
        // A WebP quality above 100 selects lossless coding, which the exact sample comparisons
        // below depend on.
        if (QString(ext) == "webp") lossless = {cv::IMWRITE_WEBP_QUALITY, 101};
        ASSERT_TRUE(cv::imwrite(path.toStdString(), two_by_one_8(), lossless)) << ext;
        planes p;
        ASSERT_TRUE(p.load(path)) << ext;
        ASSERT_EQ(p.r.cols, 2) << ext;
        ASSERT_EQ(p.r.rows, 1) << ext;
        // 257 is 65535 / 255, so 0 stays 0, 10 becomes 2570 and 255 reaches exactly 65535. A plain
        // shift by 8 bits would stop at 65280.
        EXPECT_EQ(p.r.get(0, 0), 1 * 257) << ext;
        EXPECT_EQ(p.g.get(0, 0), 2 * 257) << ext;
        EXPECT_EQ(p.b.get(0, 0), 3 * 257) << ext;
        EXPECT_EQ(p.r.get(0, 1), 10 * 257) << ext;
        EXPECT_EQ(p.b.get(0, 1), 65535) << ext << ": 255 must become 65535";
    }
}

TEST(loading, sixteen_bit_grey_alpha_exif_and_japanese_names)
{
    QTemporaryDir dir;
    cv::Mat deep(1, 2, CV_16UC3);
    // None of 1, 7, 12345 and 40000 is a multiple of 257, so a detour through 8 bits would show:
    // 12345 would come back as 48 x 257 = 12336.
    deep.at<cv::Vec3w>(0, 0) = cv::Vec3w(65535, 1, 12345);
    deep.at<cv::Vec3w>(0, 1) = cv::Vec3w(0, 40000, 7);
    for (const char* ext : {"png", "tif"}) {
        const QString path = dir.filePath(QString("deep.") + ext);
        ASSERT_TRUE(cv::imwrite(path.toStdString(), deep));
        planes p;
        ASSERT_TRUE(p.load(path));
        EXPECT_EQ(p.r.get(0, 0), 12345) << ext << ": 16-bit samples are kept exactly";
        EXPECT_EQ(p.g.get(0, 0), 1);
        EXPECT_EQ(p.b.get(0, 0), 65535);
        EXPECT_EQ(p.g.get(0, 1), 40000);
    }

    cv::Mat grey(2, 1, CV_8UC1);
    grey.at<unsigned char>(0, 0) = 9;
    grey.at<unsigned char>(1, 0) = 200;
    const QString grey_path = dir.filePath("grey.png");
    cv::imwrite(grey_path.toStdString(), grey);
    planes g;
    ASSERT_TRUE(g.load(grey_path));
    EXPECT_EQ(g.r.rows, 2);
    EXPECT_EQ(g.r.get(1, 0), 200 * 257);
    EXPECT_EQ(g.g.get(1, 0), 200 * 257);
    EXPECT_EQ(g.b.get(1, 0), 200 * 257);

    // The scalar is in B, G, R, A order with alpha 0. A loader that multiplied colour by alpha
    // would give 0 here instead of 2570.
    cv::Mat rgba(1, 1, CV_8UC4, cv::Scalar(30, 20, 10, 0));
    const QString rgba_path = dir.filePath("alpha.png");
    cv::imwrite(rgba_path.toStdString(), rgba);
    planes a;
    ASSERT_TRUE(a.load(rgba_path));
    EXPECT_EQ(a.r.get(0, 0), 10 * 257) << "alpha must be dropped, colour kept";

    // A JPEG that EXIF says is rotated by 90 degrees stands upright after loading.
    const QString rotated = QString(EPILUNE_FIXTURES) + "/exif_rotate90.jpg";
    if (QFile::exists(rotated)) {
        planes e;
        ASSERT_TRUE(e.load(rotated));
        EXPECT_GT(e.r.rows, e.r.cols) << "EXIF orientation was not applied";
    }

    const QString japanese = dir.filePath(QString::fromUtf8("左の写真.png"));
    ASSERT_TRUE(QFile::copy(grey_path, japanese));
    planes j;
    EXPECT_TRUE(j.load(japanese)) << "non-ASCII file names must load";
}

TEST(loading, bad_files_fail_with_a_reason_and_leave_no_planes)
{
    QTemporaryDir dir;
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement with zero bytes in it.
    QFile(dir.filePath("empty.png")).open(QIODevice::WriteOnly);
    {
        // The inner block ends the life of f, which flushes and closes the file before the loop
        // below reads it.
        QFile f(dir.filePath("text.png"));
        f.open(QIODevice::WriteOnly);
        f.write("hello");
    }
    QDir(dir.path()).mkdir("folder.jpg");
    for (const char* name : {"missing.png", "empty.png", "text.png", "folder.jpg"}) {
        planes p;
        // A fresh reason for each name keeps the text of one failure from satisfying the check of
        // the next.
        reason why;
        EXPECT_FALSE(p.load(dir.filePath(name), &why)) << name;
        EXPECT_FALSE(why.empty()) << name;
        EXPECT_TRUE(p.r.empty() && p.g.empty() && p.b.empty()) << name;
    }
}

TEST(loading, memory_need_counts_planes_and_the_three_held_pyramid_levels)
{
    // 8 x 8: 2 x 2 x 3 planes of 2 bytes, and 16 + 4 + 1 cells x 2 images x 3 sums x 4 bytes.
    EXPECT_DOUBLE_EQ(pair_memory_need(8, 8), 24.0 * 64 + 21 * 24);
    EXPECT_GT(physical_memory(), 1e8);
    EXPECT_TRUE(image_file_filter(true).contains("*.webp"));
    EXPECT_TRUE(image_file_filter(false).contains("*.tif"));
    // The open dialog finds its side-by-side type by this entry, not by its words.
    EXPECT_TRUE(
        image_file_filter(true).split(";;").value(side_by_side_filter_entry).startsWith("One file, side by side ("))
        << image_file_filter(true).toStdString();
}

TEST(loading, every_16_bit_sample_goes_to_its_nearest_8_bit_level_in_its_own_texel_byte)
{
    for (unsigned v = 0; v < 65536; ++v) {
        // Levels lie 257 apart, so adding 128 before dividing rounds to the nearest and no tie can
        // occur: 128 gives 0, 129 gives 1.
        const unsigned level = (v + 128) / 257;
        const auto s = static_cast<unsigned short>(v);
        // With the other two samples at 0, a value that spilled into a neighbouring byte would
        // break the equality.
        ASSERT_EQ(texel_of(s, 0, 0), 0xff000000u | (level << 16)) << v;
        ASSERT_EQ(texel_of(0, s, 0), 0xff000000u | (level << 8)) << v;
        ASSERT_EQ(texel_of(0, 0, s), 0xff000000u | level) << v;
    }
}
