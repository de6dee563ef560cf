// Normalisation, failures of the estimate, the warp, the anaglyph and saving.
#include "pair_model/control_points.h"
#include "photo_files/image_files.h"
#include "rectify/anaglyph.h"
#include "rectify/least_squares.h"
#include "rectify/projective_warp.h"
#include "rectify/rectification.h"
#include "support/file_names.h"
#include "support/trace.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

namespace {

void planes_from(image_plane* p, int w, int h, unsigned seed)
{
    std::mt19937 gen(seed);
    for (int k = 0; k < 3; ++k) {
        p[k].alloc(h, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[k].set(y, x, (unsigned short)(gen() % 65536));
    }
}

// Tags from a two-camera set-up whose left camera is level: corresponding points share a
// row after some right-only homography.
void synthetic_points(control_points* points, const cv::Matx33d& right_of_left, int count)
{
    points->resize(count);
    points->grid_rows = 1;
    points->grid_columns = count;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> ux(20, 620), uy(20, 460), ud(5, 60);
    for (int i = 0; i < count; ++i) {
        control_point* t = points->point(i);
        const double x = ux(gen), y = uy(gen), d = ud(gen);
        // In the rectified frame the right point is (x - d, y); the right image is that frame
        // seen through right_of_left.
        const cv::Vec3d r = right_of_left * cv::Vec3d(x - d, y, 1);
        t->left_x = int(std::lround(x));
        t->left_y = int(std::lround(y));
        t->right_x = int(std::lround(r[0] / r[2]));
        t->right_y = int(std::lround(r[1] / r[2]));
        t->used = true;
        t->match_status = 4;
    }
}

// A matched point: its left point (x, y) rounded to whole pixels, and its partner (rx, ry) moved
// by the same rounding, kept at sub-pixel precision.
void place_match(control_point* t, double x, double y, double rx, double ry)
{
    t->left_x = int(std::lround(x));
    t->left_y = int(std::lround(y));
    t->sub_pixel = true;
    t->sub_right_x = rx + (t->left_x - x);
    t->sub_right_y = ry + (t->left_y - y);
    t->right_x = int(std::lround(t->sub_right_x));
    t->right_y = int(std::lround(t->sub_right_y));
    t->used = true;
    t->match_status = 4;
}

// count points in one grid row.
void points_in_a_row(control_points* points, int count)
{
    points->resize(count);
    points->grid_rows = 1;
    points->grid_columns = count;
}

}  // namespace

TEST(rectify_parts, normalisation_keeps_the_left_image_and_rounds_to_float)
{
    cv::Matx33d H1(1.5, 0.1, 3, 0.2, 0.9, -4, 0.001, 0.0002, 1);
    cv::Matx33d H2(0.8, -0.05, 7, 0.1, 1.1, 2, 0.0005, 0.0001, 1.2);
    const cv::Matx33d expected = H1.inv() * H2;
    ASSERT_TRUE(normalise_homographies(&H1, &H2));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(H1(r, c), r == c ? 1.0 : 0.0);
            EXPECT_EQ(H2(r, c), double(float(H2(r, c)))) << "not rounded to single precision";
            EXPECT_NEAR(H2(r, c), expected(r, c), 1e-6 * std::max(1.0, std::fabs(expected(r, c))));
        }
    cv::Matx33d singular(1, 2, 3, 2, 4, 6, 0, 0, 1);
    cv::Matx33d keep(2, 0, 0, 0, 2, 0, 0, 0, 2);
    EXPECT_FALSE(normalise_homographies(&singular, &keep));
    EXPECT_EQ(keep, cv::Matx33d(2, 0, 0, 0, 2, 0, 0, 0, 2)) << "a failed normalisation must leave the matrices";
    EXPECT_EQ(singular, cv::Matx33d(1, 2, 3, 2, 4, 6, 0, 0, 1)) << "a failed normalisation must leave the matrices";
}

TEST(rectify_parts, failures_of_the_estimate_by_count_and_method)
{
    struct row {
        int points, used, method;
        rectify_failure expected;
    } rows[] = {
        {7, 7, 101, rectify_failure::too_few_points}, {20, 8, 101, rectify_failure::needs_seven},
        {20, 7, 102, rectify_failure::needs_eight},   {20, 7, 103, rectify_failure::needs_eight},
        {20, 7, 104, rectify_failure::needs_eight},   {20, 12, 999, rectify_failure::unknown_method},
    };
    for (const auto& r : rows) {
        control_points points;
        synthetic_points(&points, cv::Matx33d::eye(), r.points);
        for (int i = r.used; i < r.points; ++i) points.point(i)->used = false;
        rectify_settings s;
        s.method = r.method;
        rectify_result result;
        EXPECT_FALSE(compute_rectification(&points, 640, 480, s, &result))
            << r.points << "/" << r.used << " " << r.method;
        EXPECT_EQ(int(result.failure), int(r.expected)) << r.points << "/" << r.used << " " << r.method;
        EXPECT_FALSE(points.rectified());
    }
    // Eight-point method: the loop drops one point of 8, and the next pass, with 7 used points,
    // stops with the Eight failure; the points keep their flags.
    control_points points;
    synthetic_points(&points, cv::Matx33d(1, 0, 0, 0, 1, 3, 0, 0, 1), 9);  // whole-pixel exact points
    points.point(8)->used = false;
    rectify_settings s;
    s.method = 102;
    s.accuracy_threshold = -1.0;  // every residual is above it
    rectify_result result;
    std::vector<rejection_step> steps;
    // The loop's trace, as a front end's sink receives it.
    static QString traced;
    traced.clear();
    set_trace_sink([](const QString& line) { traced += line + "\n"; });
    EXPECT_FALSE(run_rejection_loop(&points, 640, 480, s, true, &result, &steps));
    set_trace_sink(nullptr);
    const std::string out = traced.toStdString();
    EXPECT_EQ(int(result.failure), int(rectify_failure::needs_eight)) << result.detail.english().toStdString();
    EXPECT_EQ(points.used_count(), 7);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_TRUE(steps[0].dropped);
    EXPECT_NE(out.find(">>> Iteration  0: Used Tags  8/ 9"), std::string::npos) << out;

    // Seven-point method with 7 used points: one is dropped, the next iteration finds 6, and
    // every point becomes unused.
    control_points seven;
    synthetic_points(&seven, cv::Matx33d(1, 0, 0, 0, 1, 3, 0, 0, 1), 9);
    seven.point(7)->used = false;
    seven.point(8)->used = false;
    s.method = 101;
    steps.clear();
    EXPECT_FALSE(run_rejection_loop(&seven, 640, 480, s, true, &result, &steps));
    EXPECT_EQ(int(result.failure), int(rectify_failure::too_few_used)) << result.detail.english().toStdString();
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(seven.used_count(), 0);
}

TEST(rectify_parts, a_largest_residual_equal_to_the_threshold_ends_the_loop)
{
    // The threshold also goes to the uncalibrated rectification, so the first pass depends on
    // it; it is set to the largest residual of the previous run until a run's first pass
    // gives exactly the threshold. That pass must end the loop without dropping a point.
    const cv::Matx33d turn(0.999, -0.035, 14, 0.035, 0.999, -9, 1e-5, -2e-5, 1);
    rectify_settings s;
    s.method = 102;
    s.accuracy_threshold = 1e9;
    bool met = false;
    for (int run = 0; run < 8 && !met; ++run) {
        control_points points;
        synthetic_points(&points, turn, 30);
        rectify_result result;
        std::vector<rejection_step> steps;
        run_rejection_loop(&points, 640, 480, s, true, &result, &steps);
        ASSERT_FALSE(steps.empty()) << result.detail.english().toStdString();
        if (steps[0].largest == s.accuracy_threshold) {
            met = true;
            EXPECT_EQ(steps.size(), 1u);
            EXPECT_FALSE(steps[0].dropped);
            EXPECT_EQ(points.used_count(), 30);
        }
        s.accuracy_threshold = steps[0].largest;
    }
    EXPECT_TRUE(met) << "no run gave a largest residual equal to its threshold";
}

TEST(rectify_parts, level_left_camera_gives_equal_rows_and_the_mask_touches_used_points_only)
{
    const cv::Matx33d turn(0.999, -0.035, 14, 0.035, 0.999, -9, 1e-5, -2e-5, 1);
    control_points points;
    synthetic_points(&points, turn, 60);
    points.point(59)->used = false;
    points.point(59)->outlier = true;
    rectify_settings s;
    s.method = 102;
    s.accuracy_threshold = 2.0;
    rectify_result result;
    ASSERT_TRUE(compute_rectification(&points, 640, 480, s, &result))
        << int(result.failure) << result.detail.english().toStdString();
    EXPECT_TRUE(points.point(59)->outlier) << "an unused tag must keep its outlier flag";
    int dummy;
    // Whole-pixel positions leave about half a pixel; the mean stays well below it.
    EXPECT_LT(points.average_residual(), 0.5);
    EXPECT_LT(points.largest_residual(dummy), 1.5);
    EXPECT_TRUE(points.rectified());
}

TEST(rectify_parts, a_camera_moving_forwards_cannot_be_rectified_by_the_right_image_alone)
{
    // Right points radiate from the image centre: the epipole lies inside the image.
    control_points points;
    points.resize(40);
    points.grid_rows = 1;
    points.grid_columns = 40;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> ux(20, 620), uy(20, 460), uz(1.05, 1.3);
    for (int i = 0; i < 40; ++i) {
        control_point* t = points.point(i);
        const double x = ux(gen), y = uy(gen), k = uz(gen);
        t->left_x = int(x);
        t->left_y = int(y);
        t->right_x = int(320 + (x - 320) * k);
        t->right_y = int(240 + (y - 240) * k);
        t->used = true;
    }
    rectify_settings s;
    s.method = 102;
    rectify_result result;
    EXPECT_FALSE(run_rejection_loop(&points, 640, 480, s, true, &result, nullptr));
    EXPECT_EQ(result.failure, rectify_failure::homographies);
    EXPECT_TRUE(result.detail.id == reason_id::epipoles_inside || result.detail.id == reason_id::left_epipole_inside ||
                result.detail.id == reason_id::right_epipole_inside)
        << result.detail.english().toStdString();
    EXPECT_FALSE(points.rectified()) << "no figures of a dropped estimate stay for the table";
}

TEST(rectify_parts, warp_reproduces_identity_and_shift_and_agrees_with_opencv)
{
    image_plane in[3], out[3];
    planes_from(in, 40, 30, 1);
    for (auto& p : out) p.alloc(30, 40);
    const cv::Matx33d I = cv::Matx33d::eye();
    projective_warp op;
    op.init();
    op.set_input(in);
    op.set_output(out);
    op.set_transform(I);
    op.set_inverse_transform(I);
    ASSERT_TRUE(op.run());
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(out[k].get(y, x), in[k].get(y, x)) << k << " " << x << "," << y;
    const cv::Matx33d shift(1, 0, 10, 0, 1, 0, 0, 0, 1), back(1, 0, -10, 0, 1, 0, 0, 0, 1);
    op.set_transform(shift);
    op.set_inverse_transform(back);
    ASSERT_TRUE(op.run());
    for (int y = 0; y < 30; ++y) {
        for (int x = 10; x < 40; ++x) ASSERT_EQ(out[1].get(y, x), in[1].get(y, x - 10));
        for (int x = 0; x < 10; ++x) ASSERT_EQ(out[1].get(y, x), 0) << "samples from outside are black";
    }
    // General maps against OpenCV's own perspective warp of each plane with the same
    // interpolation and black outside: a turn with shift and perspective (each block reads a
    // compact area of the input) and a strong reduction (each block reads a wide area).
    image_plane big[3], big_out[3];
    planes_from(big, 600, 200, 2);
    for (auto& p : big_out) p.alloc(200, 600);
    op.set_input(big);
    op.set_output(big_out);
    const cv::Matx33d maps[2] = {cv::Matx33d(0.97, -0.2, 6.5, 0.21, 0.98, -4.25, 0.0003, -0.0002, 1.0),
                                 cv::Matx33d(0.22, 0.01, 3.5, -0.01, 0.25, 2.0, 0.0, 0.0, 1.0)};
    for (const cv::Matx33d& forward : maps) {
        const cv::Matx33d inverse = forward.inv();
        op.set_transform(forward);
        op.set_inverse_transform(inverse);
        ASSERT_TRUE(op.run());
        int differing = 0;
        for (int k = 0; k < 3; ++k) {
            const cv::Mat src(200, 600, CV_16UC1, big[k].data());
            cv::Mat expected;
            cv::warpPerspective(src, expected, cv::Mat(inverse), cv::Size(600, 200),
                                cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 600; ++x) differing += expected.at<unsigned short>(y, x) != big_out[k].get(y, x);
        }
        EXPECT_EQ(differing, 0) << forward;
    }
    projective_warp empty;
    empty.init();
    EXPECT_FALSE(empty.run());
}

TEST(rectify_parts, anaglyph_kinds_against_hand_computed_samples)
{
    image_plane left[3], right[3], out[3];
    const unsigned short L[2][3] = {{1000, 2000, 3000}, {65535, 65535, 65535}};
    const unsigned short R[2][3] = {{4000, 5000, 60000}, {100, 200, 300}};
    for (int k = 0; k < 3; ++k) {
        left[k].alloc(1, 2);
        right[k].alloc(1, 2);
        out[k].alloc(1, 2);
        for (int x = 0; x < 2; ++x) {
            left[k].set(0, x, L[x][k]);
            right[k].set(0, x, R[x][k]);
        }
    }
    auto at = [&](int k, int x) { return int(out[k].get(0, x)); };
    ASSERT_TRUE(compose_anaglyph(103, left, right, out));
    EXPECT_EQ(at(0, 0), 1000);
    EXPECT_EQ(at(1, 0), 5000);
    EXPECT_EQ(at(2, 0), 60000);
    ASSERT_TRUE(compose_anaglyph(101, left, right, out));
    EXPECT_EQ(at(0, 0), int(0.299 * 1000 + 0.587 * 2000 + 0.114 * 3000));  // 1815.0 -> 1815
    EXPECT_EQ(at(1, 0), 0) << "101 has no green";
    EXPECT_EQ(at(2, 0), int(0.299 * 4000 + 0.587 * 5000 + 0.114 * 60000));
    EXPECT_EQ(at(0, 1), 65535) << "white rule";
    EXPECT_EQ(at(1, 1), 65535);
    ASSERT_TRUE(compose_anaglyph(102, left, right, out));
    EXPECT_EQ(at(1, 1), int(0.299 * 100 + 0.587 * 200 + 0.114 * 300)) << "no white rule for 102";
    ASSERT_TRUE(compose_anaglyph(105, left, right, out));
    EXPECT_EQ(at(0, 0), int(0.7 * 2000 + 0.3 * 3000));
    ASSERT_TRUE(compose_anaglyph(106, left, right, out));
    // Red of 106 at the first position: 456.1 + 1000.968 + 529.143 - 173.8824 - 439.694
    //   - 93.3174 = 1279.317... -> 1279.
    EXPECT_EQ(at(0, 0), 1279);
    // Its green there is negative (about -... ) and is clamped, not wrapped.
    const double green =
        -0.0400822 * 1000 - 0.0378246 * 2000 - 0.0157589 * 3000 + 0.378476 * 4000 + 0.73364 * 5000 - 0.0184503 * 60000;
    EXPECT_EQ(at(1, 0), green < 0 ? 0 : int(green));
    EXPECT_EQ(at(2, 1), 65535) << "white rule of 106";
    EXPECT_FALSE(compose_anaglyph(107, left, right, out));
    EXPECT_FALSE(compose_anaglyph(100, left, right, out));
}

TEST(rectify_parts, saving_keeps_sixteen_bits_refuses_bad_names_and_never_leaves_half_files)
{
    QTemporaryDir dir;
    image_plane p[3];
    planes_from(p, 9, 5, 2);
    for (const char* name : {"a.png", "a.tif"}) {
        const QString path = dir.filePath(name);
        ASSERT_TRUE(save_image(path, &p[0], &p[1], &p[2])) << name;
        image_plane q[3];
        ASSERT_TRUE(load_image(path, &q[0], &q[1], &q[2])) << name;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 9; ++x) ASSERT_EQ(q[k].get(y, x), p[k].get(y, x)) << name;
    }
    ASSERT_TRUE(save_image(dir.filePath("a.jpg"), &p[0], &p[1], &p[2]));
    const cv::Mat jpeg = cv::imread(dir.filePath("a.jpg").toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(jpeg.depth(), CV_8U);
    ASSERT_TRUE(save_image(dir.filePath("b.bmp"), &p[0], &p[1], &p[2]));
    const cv::Mat bmp = cv::imread(dir.filePath("b.bmp").toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(bmp.at<cv::Vec3b>(0, 0)[2], (p[0].get(0, 0) + 128) / 257) << "8 bits rounded from 16";

    reason why;
    EXPECT_FALSE(save_image(dir.filePath("noext"), &p[0], &p[1], &p[2], &why));
    EXPECT_EQ(why.id, reason_id::no_writable_suffix);
    EXPECT_FALSE(save_image(dir.filePath("a.xyz"), &p[0], &p[1], &p[2]));
    EXPECT_FALSE(save_image(dir.filePath("missing/a.png"), &p[0], &p[1], &p[2]));
    // An older file stays whole when a save over it fails, and no temporary file is left.
    image_plane empty[3];
    const QByteArray before = [&] {
        QFile f(dir.filePath("a.png"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(save_image(dir.filePath("a.png"), &empty[0], &empty[1], &empty[2]));
    QFile f(dir.filePath("a.png"));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
    const QStringList all = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : all) EXPECT_FALSE(name.contains("epilune-")) << name.toStdString();
    EXPECT_TRUE(same_file(dir.filePath("a.png"), dir.path() + "/./a.png"));
    EXPECT_FALSE(same_file(dir.filePath("a.png"), dir.filePath("a.tif")));
}

TEST(rectify_parts, a_save_onto_a_full_disk_says_so_and_keeps_the_older_file)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a small disk of its own needs root to mount";
    QTemporaryDir dir;
    const QByteArray at = QFile::encodeName(dir.path());
    if (::mount("tmpfs", at.constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no small disk could be mounted: " << std::strerror(errno);
    struct unmount {
        QByteArray at;
        ~unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } guard{at};
    image_plane older[3], noise[3];
    planes_from(older, 8, 8, 1);
    planes_from(noise, 300, 300, 2);  // half a megabyte that no codec can shrink
    for (const char* name : {"out.png", "out.tif"}) {
        const QString path = dir.filePath(name);
        ASSERT_TRUE(save_image(path, &older[0], &older[1], &older[2])) << name;
        QFile before_file(path);
        ASSERT_TRUE(before_file.open(QIODevice::ReadOnly));
        const QByteArray before = before_file.readAll();
        reason why;
        EXPECT_FALSE(save_image(path, &noise[0], &noise[1], &noise[2], &why)) << name;
        EXPECT_EQ(why.id, reason_id::disk_full) << name << ": " << why.english().toStdString();
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before) << name << ": the older file must stay as it was";
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.png", "out.tif"}))
        << "no partial file is left behind";
}

TEST(rectify_parts, a_long_valid_name_is_saved)
{
    QTemporaryDir dir;
    image_plane p[3];
    planes_from(p, 4, 3, 3);
    // 251 bytes with its suffix: within the limit of 255, but not with a temporary name built on it.
    const QString name = QString(247, QChar('n')) + ".png";
    reason why;
    EXPECT_TRUE(save_image(dir.filePath(name), &p[0], &p[1], &p[2], &why)) << why.english().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    EXPECT_FALSE(save_image(dir.filePath(QString(256, QChar('n')) + ".png"), &p[0], &p[1], &p[2], &why));
    EXPECT_EQ(why.id, reason_id::name_too_long);
}

TEST(rectify_parts, a_save_without_memory_for_its_buffers_says_so)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves its own memory and ends the process when it runs out";
#endif
    // In a process of its own: the heap of this one may hold freed blocks large enough for the
    // buffers, and then nothing would be asked of the system.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir dir;
            image_plane p[3];
            planes_from(p, 3000, 2000, 4);  // 36 MB interleaved at 16 bits
            rlimit tight;
            ::getrlimit(RLIMIT_AS, &tight);
            rlim_t in_use = 0;
            std::ifstream status("/proc/self/status");
            for (std::string key; status >> key;)
                if (key == "VmSize:" && status >> in_use) in_use *= 1024;
            tight.rlim_cur = in_use + (8u << 20);
            ::setrlimit(RLIMIT_AS, &tight);
            reason why;
            const bool saved = save_image(dir.filePath("big.png"), &p[0], &p[1], &p[2], &why);
            const bool nothing_left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty();
            std::fprintf(stderr, "saved %d, why \"%s\", nothing left %d\n", saved, qPrintable(why.english()),
                         nothing_left);
            std::_Exit(!saved && why.id == reason_id::write_memory && nothing_left ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(rectify_parts, the_loop_drops_false_matches_spread_over_the_image_and_keeps_the_true_ones)
{
    // 200 points, 30 % of them matched to wrong places (rows off by 1.2 to 40 px, either way),
    // the true ones at sub-pixel positions with a little noise; the left camera is not level.
    // With the right image alone and with both images turned (whose passes start from the
    // turns of the pass before, and whose last pass is fitted from scratch).
    const cv::Matx33d turn(0.998, -0.05, 20, 0.05, 0.998, -12, 2e-5, -3e-5, 1);
    const int count = 200, width = 1200, height = 900;
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "both images turned" : "the right image alone");
        control_points points;
        points_in_a_row(&points, count);
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> ux(20, width - 20), uy(20, height - 20), ud(5, 80), off(1.2, 40);
        std::normal_distribution<double> noise(0.0, 0.15);
        std::vector<bool> is_false(count);
        for (int i = 0; i < count; ++i) {
            control_point* t = points.point(i);
            const double x = ux(gen), y = uy(gen), d = ud(gen);
            const cv::Vec3d r = turn * cv::Vec3d(x - d, y, 1);
            is_false[size_t(i)] = i % 10 < 3;
            const double wrong = is_false[size_t(i)] ? (gen() % 2 ? 1 : -1) * off(gen) : 0.0;
            const double nx = noise(gen), ny = noise(gen);
            place_match(t, x, y, r[0] / r[2] + nx, r[1] / r[2] + ny + wrong);
        }
        rectify_settings settings;
        if (both) {
            settings.model = setting::both_images;
            settings.warp_left = true;
        }
        rectify_result result;
        std::vector<rejection_step> steps;
        const bool ok = run_rejection_loop(&points, width, height, settings, true, &result, &steps);
        ASSERT_TRUE(ok) << int(result.failure) << " " << result.detail.english().toStdString();
        // One point a pass, and a last pass that drops none: the loop ends on the estimate
        // that a single pass from scratch makes of the points it keeps.
        ASSERT_EQ(int(steps.size()), count - points.used_count() + 1);
        for (size_t k = 1; k < steps.size(); ++k) EXPECT_EQ(steps[k].used, steps[k - 1].used - 1);
        control_points again = points;
        rectify_result full;
        ASSERT_TRUE(compute_rectification(&again, width, height, settings, &full));
        EXPECT_EQ(result.H1, full.H1);
        EXPECT_EQ(result.H2, full.H2);
        int false_kept = 0, true_kept = 0, top = 0, bottom = 0;
        for (int i = 0; i < count; ++i) {
            const control_point* t = points.point(i);
            if (!t->used) continue;
            (is_false[size_t(i)] ? false_kept : true_kept)++;
            (t->left_y < height / 2 ? top : bottom)++;
        }
        EXPECT_EQ(false_kept, 0);
        EXPECT_GE(true_kept, 126) << "at least 90 % of the 140 true points stay";
        EXPECT_GT(top, 30);
        EXPECT_GT(bottom, 30);
    }
}

TEST(rectify_parts, least_squares_fits_free_parameters_and_stops_a_bounded_one_at_its_bound)
{
    // Rows y = a x + b through points of slope 1 and offset 2. Free, the fit finds them; with a
    // bound on a that the true slope lies beyond, a ends at the bound and never past it.
    auto problem_with = [](double upper_a) {
        least_squares_problem<2> problem;
        problem.residuals = [](const double* q, std::vector<double>* e) {
            e->clear();
            for (int x = 0; x < 10; ++x) e->push_back(q[0] * x + q[1] - (x + 2.0));
        };
        if (upper_a > 0) {
            problem.lower[0] = -10;
            problem.upper[0] = upper_a;
        }
        return problem;
    };
    double q[2] = {0, 0};
    ASSERT_TRUE(fit_least_squares(problem_with(-1), q).ok);
    EXPECT_NEAR(q[0], 1.0, 1e-6);
    EXPECT_NEAR(q[1], 2.0, 1e-5);

    // Held at its bound, a leaves the offset to be fitted alone: within a few steps it is the
    // best for a = 0.5 (4.25, a sum of squares of 20.625; 505 at the start). Steps solved with
    // a free and cut at the bound afterwards leave the offset creeping towards it.
    double b[2] = {0, 0};
    least_squares_problem<2> short_fit = problem_with(0.5);
    short_fit.max_iterations = 8;
    short_fit.hold_at_bounds = true;
    const least_squares_result bounded = fit_least_squares(short_fit, b);
    ASSERT_TRUE(bounded.ok);
    EXPECT_EQ(b[0], 0.5);
    EXPECT_NEAR(b[1], 4.25, 1e-4);
    EXPECT_NEAR(bounded.cost, 20.625, 1e-4);
}

TEST(rectify_parts, the_normal_equations_of_eight_parameters_are_their_sums_to_the_last_bit)
{
    // The eight-parameter sums run through the vector units where the processor has them; each
    // entry must still be the sum of the same products in the same order, bit for bit, or a fit
    // would wander off the one the plain build makes.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (size_t n : {size_t(0), size_t(1), size_t(5), size_t(1403)}) {
        std::vector<double> rows(n * 8), e(n);
        for (double& v : rows) v = value(random) * std::pow(10.0, std::floor(value(random)));
        for (double& v : e) v = value(random);
        double JtJ[64] = {}, Jte[8] = {}, want_JtJ[64] = {}, want_Jte[8] = {};
        sum_normal_equations<8>(rows.data(), e.data(), n, JtJ, Jte);
        for (size_t i = 0; i < n; ++i)
            for (int a = 0; a < 8; ++a) {
                want_Jte[a] += rows[i * 8 + a] * e[i];
                for (int b = a; b < 8; ++b) want_JtJ[a * 8 + b] += rows[i * 8 + a] * rows[i * 8 + b];
            }
        for (int a = 0; a < 8; ++a) {
            EXPECT_EQ(Jte[a], want_Jte[a]) << n << " rows, entry " << a;
            for (int b = a; b < 8; ++b) EXPECT_EQ(JtJ[a * 8 + b], want_JtJ[a * 8 + b]) << n << " rows, " << a << b;
        }
    }
}

TEST(rectify_parts, a_pass_with_an_epipole_inside_the_image_does_not_end_a_loop_whose_final_estimate_is_sound)
{
    // 70 true points of a sideways pair, and 8 false ones that radiate from the image centre
    // as if the camera had moved forwards: with them the estimate puts an epipole inside the
    // image; without them the pair rectifies.
    const cv::Matx33d turn(0.999, -0.02, 6, 0.02, 0.999, -4, 1e-5, -1e-5, 1);
    const int width = 1000, height = 800, true_count = 70, false_count = 8, count = true_count + false_count;
    control_points points;
    points_in_a_row(&points, count);
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> ux(30, width - 30), uy(30, height - 30), ud(5, 40), uk(1.25, 1.45);
    for (int i = 0; i < count; ++i) {
        control_point* t = points.point(i);
        const double x = ux(gen), y = uy(gen);
        double rx, ry;
        if (i < true_count) {
            const cv::Vec3d r = turn * cv::Vec3d(x - ud(gen), y, 1);
            rx = r[0] / r[2];
            ry = r[1] / r[2];
        } else {
            const double k = uk(gen);
            rx = width / 2.0 + (x - width / 2.0) * k;
            ry = height / 2.0 + (y - height / 2.0) * k;
        }
        place_match(t, x, y, rx, ry);
    }
    rectify_settings settings;
    settings.method = 102;  // the eight-point method over all points: every false one pulls at it
    rectify_result first;
    const bool first_pass = compute_rectification(&points, width, height, settings, &first);
    rectify_result result;
    std::vector<rejection_step> steps;
    const bool ok = run_rejection_loop(&points, width, height, settings, true, &result, &steps);
    ASSERT_FALSE(first_pass) << "the fixture must start with an epipole inside the image";
    ASSERT_EQ(first.failure, rectify_failure::homographies) << first.detail.english().toStdString();
    ASSERT_TRUE(ok) << int(result.failure) << " " << result.detail.english().toStdString();
    int false_kept = 0, true_kept = 0;
    for (int i = 0; i < count; ++i)
        if (points.point(i)->used) (i < true_count ? true_kept : false_kept)++;
    EXPECT_EQ(false_kept, 0);
    // The passes with the epipole inside drop by the distance from the epipolar lines of a
    // spoilt estimate, which costs some true points too; most stay.
    EXPECT_GE(true_kept, 40);
    EXPECT_GT(steps.size(), size_t(8));
    EXPECT_LE(steps.back().largest, settings.accuracy_threshold);
}

namespace {

// 200 points of a pair whose left camera is not level, 30 % of them matched to wrong places
// (rows off by wrong_from to 40 px, either way); the true ones carry normal noise of sigma px
// on both coordinates. True for each false point.
std::vector<bool> noisy_pair(control_points* points, double sigma, double wrong_from, int width, int height)
{
    const cv::Matx33d turn(0.998, -0.05, 20, 0.05, 0.998, -12, 2e-5, -3e-5, 1);
    const int count = 200;
    points_in_a_row(points, count);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> ux(20, width - 20), uy(20, height - 20), ud(5, 80), off(wrong_from, 40);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<bool> is_false(count);
    for (int i = 0; i < count; ++i) {
        const double x = ux(gen), y = uy(gen), d = ud(gen);
        const cv::Vec3d r = turn * cv::Vec3d(x - d, y, 1);
        is_false[size_t(i)] = i % 10 < 3;
        const double wrong = is_false[size_t(i)] ? (gen() % 2 ? 1 : -1) * off(gen) : 0.0;
        const double nx = noise(gen), ny = noise(gen);
        place_match(points->point(i), x, y, r[0] / r[2] + nx, r[1] / r[2] + ny + wrong);
    }
    return is_false;
}

}  // namespace

TEST(rectify_parts, a_threshold_ceiling_follows_coarse_matches_and_comes_down_to_the_floor_for_precise_ones)
{
    const int width = 2400, height = 1800;
    struct row {
        const char* what;
        double sigma, wrong_from;
    } rows[] = {{"precise matches", 0.15, 1.2}, {"coarse matches of an enlarged photo", 1.2, 12}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // used[0]: the loop at the floor alone; used[1]: started from a ceiling of 5 px.
        std::vector<bool> used[2], is_false;
        double last_threshold[2] = {0, 0};
        for (int with_ceiling = 0; with_ceiling < 2; ++with_ceiling) {
            control_points points;
            is_false = noisy_pair(&points, r.sigma, r.wrong_from, width, height);
            rectify_settings s;
            s.threshold_ceiling = with_ceiling ? 5.0 : 0.0;
            rectify_result result;
            std::vector<rejection_step> steps;
            const bool ok = run_rejection_loop(&points, width, height, s, true, &result, &steps);
            ASSERT_TRUE(ok) << int(result.failure);
            for (int i = 0; i < points.count(); ++i) used[with_ceiling].push_back(points.point(i)->used);
            last_threshold[with_ceiling] = steps.back().threshold;
            EXPECT_EQ(result.threshold, steps.back().threshold) << "the result carries the settled threshold";
            EXPECT_EQ(result.set_threshold, 1.0);
            EXPECT_LE(steps.back().largest, steps.back().threshold);
        }
        int false_kept = 0, true_kept[2] = {0, 0};
        for (size_t i = 0; i < is_false.size(); ++i) {
            if (used[1][i] && is_false[i]) ++false_kept;
            for (int k = 0; k < 2; ++k)
                if (used[k][i] && !is_false[i]) ++true_kept[k];
        }
        EXPECT_EQ(false_kept, 0);
        EXPECT_EQ(last_threshold[0], 1.0);
        if (r.sigma < 0.5) {
            // Precise matches bring the threshold down to the floor, with the very points the
            // floor alone keeps.
            EXPECT_EQ(last_threshold[1], 1.0);
            EXPECT_EQ(used[1], used[0]);
        } else {
            // At the floor most true points of coarse matches go; from the ceiling they stay.
            EXPECT_LT(true_kept[0], 100);
            EXPECT_GE(true_kept[1], 126) << "at least 90 % of the 140 true points stay";
            EXPECT_GT(last_threshold[1], 2.0) << true_kept[0] << " " << true_kept[1];
            EXPECT_LE(last_threshold[1], 5.0);
        }
    }
}
