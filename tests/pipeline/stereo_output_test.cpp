// The rectified pair written as stereo files: the layouts, the stereo window and crop, and
// the photos' EXIF in each.
#include "pipeline/stereo_output.h"
#include "../common/level_pair_points.h"
#include "../common/stereo_fixtures.h"
#include "pair_model/control_points.h"
#include "pipeline/failure_words.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace stereo_fixtures;

namespace {

// Two textured photos of 64 x 48 with their cameras' EXIF, rectified from points of a pair
// shot side by side (the same rows, disparities of a scene in depth), warped with the left.
class stereo_output : public ::testing::Test {
protected:
    QTemporaryDir dir;
    pair_pipeline pipeline;

    void SetUp() override
    {
        // Smooth textures (JPEG keeps them well), the right one unlike the left.
        cv::Mat coarse(6, 8, CV_8UC3), texture;
        cv::RNG(7).fill(coarse, cv::RNG::UNIFORM, 0, 256);
        cv::resize(coarse, texture, cv::Size(64, 48), 0, 0, cv::INTER_CUBIC);
        for (const char* side : {"left", "right"}) {
            const QString path = dir.filePath(QString(side) + ".jpg");
            ASSERT_TRUE(
                cv::imwrite(path.toStdString(), side[0] == 'l' ? texture : cv::Mat(cv::Scalar::all(255) - texture)));
            give_exif(path, std::string(side) + " camera", 1);
        }
        pair_run run(pipeline);
        ASSERT_FALSE(run.open(pair_source::two_photos(dir.filePath("left.jpg"), dir.filePath("right.jpg"))));
        // Points laid by hand in place of a measurement.
        lay_level_pair_points(pipeline.points());
        ASSERT_FALSE(run.estimate(false));
        ASSERT_FALSE(run.images(true));
    }

    void set(const std::function<void(stereo_settings&)>& change)
    {
        pair_settings s = pipeline.settings();
        change(s.stereo);
        pipeline.set_settings(s);
    }
};

// Columns x0.. of a written 16-bit image equal the planes' samples in the frame.
void expect_view(const cv::Mat& written, int x0, const image_plane* planes, const stereo_frame& f, const char* what)
{
    ASSERT_EQ(written.depth(), CV_16U) << what;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const cv::Vec3w v = written.at<cv::Vec3w>(y, x0 + x);
            ASSERT_EQ(v[2], planes[0].get(f.top + y, f.left_x + x)) << what << " at (" << x << "," << y << ")";
            ASSERT_EQ(v[0], planes[2].get(f.top + y, f.left_x + x)) << what << " at (" << x << "," << y << ")";
        }
}

// The mean absolute difference of a decoded 8-bit view from the planes (JPEG is lossy).
double difference(const cv::Mat& view, const image_plane* planes)
{
    double sum = 0;
    for (int y = 0; y < view.rows; ++y)
        for (int x = 0; x < view.cols; ++x)
            for (int k = 0; k < 3; ++k) sum += std::fabs(view.at<cv::Vec3b>(y, x)[2 - k] - planes[k].get(y, x) / 257.0);
    return sum / (3.0 * view.rows * view.cols);
}

}  // namespace

TEST_F(stereo_output, every_layout_holds_the_rectified_views_where_it_says_and_each_photos_exif)
{
    const int W = pipeline.width(), H = pipeline.height();
    const image_plane* left = pipeline.rectified_left();
    const image_plane* right = pipeline.rectified_right();
    ASSERT_NE(left, pipeline.planes()) << "the left image has planes of its own";
    set([](stereo_settings& s) { s.gap = 3; });
    const stereo_frame whole{0, 0, 0, W, H};

    // Side by side, lossless: each half sample for sample, the gap black.
    for (const auto& [layout, name] :
         {std::make_pair(stereo_layout::parallel, "parallel.png"), std::make_pair(stereo_layout::cross, "cross.tif")}) {
        const QString path = dir.filePath(name);
        const failure f = write_stereo(pipeline, layout, path);
        ASSERT_FALSE(f) << failure_text(f, setting::language_english).toStdString();
        const cv::Mat written = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(written.cols, 2 * W + 3) << name;
        ASSERT_EQ(written.rows, H) << name;
        const bool cross = layout == stereo_layout::cross;
        expect_view(written, 0, cross ? right : left, whole, name);
        expect_view(written, W + 3, cross ? left : right, whole, name);
        EXPECT_EQ(cv::countNonZero(written.colRange(W, W + 3).reshape(1)), 0) << name << ": the gap is black";
        EXPECT_EQ(exif_tags(path)["Exif.Image.Make"], "left camera") << name;
        EXPECT_EQ(exif_tags(path)["Exif.Photo.PixelXDimension"], std::to_string(2 * W + 3)) << name;
    }

    // JPS: a JPEG of both views, cross-eyed, without a gap.
    const QString jps = dir.filePath("pair.jps");
    ASSERT_FALSE(write_stereo(pipeline, stereo_layout::jps, jps));
    const cv::Mat both =
        cv::imdecode(cv::Mat(1, int(read_bytes(jps).size()), CV_8U, read_bytes(jps).data()), cv::IMREAD_COLOR);
    ASSERT_EQ(both.cols, 2 * W);
    EXPECT_LT(difference(both.colRange(0, W), right), 4.0) << "the right view first";
    EXPECT_LT(difference(both.colRange(W, 2 * W), left), 4.0);
    EXPECT_EQ(exif_tags(jps)["Exif.Image.Make"], "left camera");

    // MPO: the left view, then the right one, each with its own photo's EXIF.
    const QString mpo = dir.filePath("pair.mpo");
    ASSERT_FALSE(write_stereo(pipeline, stereo_layout::mpo, mpo));
    const std::vector<QByteArray> images = mpo_images(read_bytes(mpo));
    ASSERT_EQ(images.size(), 2u) << "an index of two images";
    const image_plane* views[2] = {left, right};
    const char* makes[2] = {"left camera", "right camera"};
    for (int i = 0; i < 2; ++i) {
        QByteArray bytes = images[size_t(i)];
        const cv::Mat view = cv::imdecode(cv::Mat(1, bytes.size(), CV_8U, bytes.data()), cv::IMREAD_COLOR);
        ASSERT_EQ(view.cols, W) << "image " << i;
        EXPECT_LT(difference(view, views[i]), 4.0) << "image " << i;
        std::map<std::string, std::string> tags = exif_tags(bytes);
        EXPECT_EQ(tags["Exif.Image.Make"], makes[i]) << "image " << i;
        EXPECT_EQ(tags["Exif.Image.Orientation"], "1") << "image " << i;
        EXPECT_EQ(tags.count("Exif.Photo.MakerNote"), 0u) << "image " << i;
    }

    // The right image alone carries the right photo's EXIF; the anaglyph the left one's.
    ASSERT_FALSE(write_stereo(pipeline, stereo_layout::right, dir.filePath("right_only.jpg")));
    EXPECT_EQ(exif_tags(dir.filePath("right_only.jpg"))["Exif.Image.Make"], "right camera");
    image_plane anaglyph[3], reference[3];
    ASSERT_FALSE(stereo_anaglyph(pipeline, anaglyph, "a.png"));
    ASSERT_FALSE(pipeline.anaglyph(reference, "a.png"));
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(anaglyph[k].get(y, x), reference[k].get(y, x))
                    << "no window, no crop: the anaglyph as before";

    // Without EXIF kept, none is written; a photo of the pair is never written over.
    set([](stereo_settings& s) { s.keep_exif = false; });
    ASSERT_FALSE(write_stereo(pipeline, stereo_layout::parallel, dir.filePath("bare.jpg")));
    EXPECT_TRUE(exif_tags(dir.filePath("bare.jpg")).empty());
    EXPECT_EQ(write_stereo(pipeline, stereo_layout::mpo, dir.filePath("left.jpg")).code, failure_code::source_photo);
}

TEST_F(stereo_output, the_window_and_crop_cut_every_output_of_both_views_to_one_frame)
{
    set([](stereo_settings& s) {
        s.window = true;
        s.crop = true;
        s.window_disparity = -1.0;
    });
    stereo_frame f;
    const QString path = dir.filePath("framed.png");
    const failure written = write_stereo(pipeline, stereo_layout::parallel, path, &f);
    ASSERT_FALSE(written) << failure_text(written, setting::language_english).toStdString();
    EXPECT_TRUE(f.window && f.cropped);
    EXPECT_LE(f.nearest + f.shift, -1.0) << "the nearest point at the disparity asked for or behind it";
    EXPECT_GT(f.nearest + f.shift, -2.0) << "within a pixel";
    const cv::Mat both = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(both.cols, 2 * f.width);
    ASSERT_EQ(both.rows, f.height);
    expect_view(both, 0, pipeline.rectified_left(), f, "left view");
    stereo_frame right_frame = f;
    right_frame.left_x = f.right_x;
    expect_view(both, f.width, pipeline.rectified_right(), right_frame, "right view");
    image_plane anaglyph[3];
    stereo_frame anaglyph_frame;
    ASSERT_FALSE(stereo_anaglyph(pipeline, anaglyph, "a.png", &anaglyph_frame));
    EXPECT_EQ(anaglyph[0].cols, f.width);
    EXPECT_EQ(anaglyph_frame.left_x, f.left_x);
    EXPECT_EQ(anaglyph_frame.right_x, f.right_x);
}

TEST(stereo_frame, window_and_crop_by_hand)
{
    const cv::Matx33d identity = cv::Matx33d::eye();
    // The right photo moved 20 columns right and 10 rows up by its rectification: the rows
    // 0..89 and columns 20..199 of the rectified images come from both photos.
    const cv::Matx33d moved(1, 0, 20, 0, 1, -10, 0, 0, 1);
    // The left photo moved 5 columns left by its own homography.
    const cv::Matx33d left_moved(1, 0, -5, 0, 1, 0, 0, 0, 1);
    const std::vector<std::pair<int, double>> points = {{0, 3.2}, {1, 10.3}, {2, -5.0}};
    struct row {
        const char* what;
        cv::Matx33d H1, H2;
        bool window, crop;
        double disparity;
        stereo_frame expected;
        int nearest;
    } rows[] = {
        {"neither: the whole images", identity, moved, false, false, 0, {0, 0, 0, 200, 100}, -1},
        {"crop", identity, moved, false, true, 0, {20, 20, 0, 180, 90}, -1},
        {"crop with a left homography of its own", left_moved, moved, false, true, 0, {20, 20, 0, 175, 90}, -1},
        // The nearest point (10.3) to 0: shifted by floor(0 - 10.3) = -11, ending at -0.7 (a
        // shift of -10 would leave it 0.3 px in front of the frame).
        {"window at the frame", identity, identity, true, false, 0, {11, 0, 0, 189, 100}, 1},
        {"window 5 px behind", identity, identity, true, false, -5, {16, 0, 0, 184, 100}, 1},
        {"window in front of the frame", identity, identity, true, false, 12.0, {0, 1, 0, 199, 100}, 1},
        // Shifted by -11 first; the right view's columns 0.. then start at rectified 0,
        // of which 20.. come from its photo.
        {"window and crop", identity, moved, true, true, 0, {31, 20, 0, 169, 90}, 1},
    };
    for (const row& r : rows) {
        stereo_settings s;
        s.window = r.window;
        s.crop = r.crop;
        s.window_disparity = r.disparity;
        stereo_frame f;
        reason why;
        ASSERT_TRUE(plan_stereo_frame(200, 100, r.H1, r.H2, points, s, &f, &why))
            << r.what << ": " << why.english().toStdString();
        EXPECT_EQ(f.left_x, r.expected.left_x) << r.what;
        EXPECT_EQ(f.right_x, r.expected.right_x) << r.what;
        EXPECT_EQ(f.top, r.expected.top) << r.what;
        EXPECT_EQ(f.width, r.expected.width) << r.what;
        EXPECT_EQ(f.height, r.expected.height) << r.what;
        EXPECT_EQ(f.nearest_point, r.nearest) << r.what;
    }

    // A turned right photo: every corner of the crop comes from inside both photos, and no
    // side can move out by a sample without leaving one of them.
    const double a = 0.05;
    const cv::Matx33d turned(std::cos(a), -std::sin(a), 12, std::sin(a), std::cos(a), -4, 0, 0, 1);
    stereo_settings crop;
    crop.crop = true;
    stereo_frame f;
    reason why;
    ASSERT_TRUE(plan_stereo_frame(200, 100, identity, turned, points, crop, &f, &why));
    const cv::Matx33d back = turned.inv();
    const auto inside = [&](double x, double y) {
        const cv::Vec3d p = back * cv::Vec3d(x, y, 1);
        return x >= 0 && x <= 199 && y >= 0 && y <= 99 && p[0] / p[2] >= -1e-6 && p[0] / p[2] <= 199 + 1e-6 &&
               p[1] / p[2] >= -1e-6 && p[1] / p[2] <= 99 + 1e-6;
    };
    const int x0 = f.left_x, x1 = f.left_x + f.width - 1, y0 = f.top, y1 = f.top + f.height - 1;
    EXPECT_TRUE(inside(x0, y0) && inside(x1, y0) && inside(x0, y1) && inside(x1, y1));
    const bool wider = inside(x0 - 1, y0) && inside(x0 - 1, y1);
    const bool taller = inside(x0, y1 + 1) && inside(x1, y1 + 1);
    EXPECT_FALSE(wider || taller || (inside(x1 + 1, y0) && inside(x1 + 1, y1)) ||
                 (inside(x0, y0 - 1) && inside(x1, y0 - 1)))
        << "the crop could grow";
    EXPECT_GT(f.width * f.height, 150 * 70);

    // What cannot be done says why.
    stereo_settings window;
    window.window = true;
    stereo_frame unused;
    EXPECT_FALSE(plan_stereo_frame(200, 100, identity, identity, {}, window, &unused, &why));
    EXPECT_EQ(why.id, reason_id::stereo_window_no_points);
    EXPECT_FALSE(plan_stereo_frame(200, 100, identity, identity, {{0, 250.0}}, window, &unused, &why));
    EXPECT_EQ(why.id, reason_id::stereo_window_too_far);
    const cv::Matx33d far(1, 0, 500, 0, 1, 0, 0, 0, 1);
    EXPECT_FALSE(plan_stereo_frame(200, 100, identity, far, points, crop, &unused, &why));
    EXPECT_EQ(why.id, reason_id::stereo_nothing_in_both);
}
