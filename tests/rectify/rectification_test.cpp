// Fundamental matrix, homographies and the rejection loop.
#include "rectify/rectification.h"
#include "pipeline/failure_words.h"
#include "pipeline/library_settings.h"
#include "rectify_fixtures.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

TEST(rectification, books_pair_fails_with_the_right_image_alone_saying_why_and_both_images_rectify_it_unfolded)
{
    // The hand-held books pair: the camera turned so far between the shots that the book
    // covers are foreshortened differently in the two views, and its left camera is far from
    // level. No warp of the right image alone can rectify it: the loop runs out of points and
    // the failure says why. Turning both images rectifies it within the threshold, and neither
    // homography folds the image.
    settings_store defaults;
    defaults.item(setting::rectification_model).setValue(setting::right_only);
    measured_pair pair;
    ASSERT_TRUE(pair.load(QString(EPILUNE_SAMPLE) + "/left.jpg", QString(EPILUNE_SAMPLE) + "/right.jpg", defaults));
    const failure alone = pair.estimate(true);
    EXPECT_EQ(alone.code, failure_code::needs_eight) << failure_code_name(alone.code).toStdString();
    EXPECT_EQ(alone.limit.id, reason_id::right_only_limit) << "the failure must say why the right image alone fails";
    EXPECT_FALSE(pair.pipeline.rectified()) << "a failed estimate leaves no rectification";

    pair_settings both = pair.pipeline.settings();
    both.rectify.model = setting::both_images;
    pair.pipeline.set_settings(both);
    const failure turned = pair_run(pair.pipeline).estimate_again_with_dropped(true);
    ASSERT_FALSE(turned) << failure_text(turned, setting::language_english).toStdString();
    const estimate_figures result = pair.pipeline.estimate();
    int worst = -1;
    EXPECT_LE(pair.pipeline.points().largest_residual(worst), defaults.item(setting::accuracy_threshold).as_double());
    EXPECT_TRUE(homography_keeps_image(result.H1, pair.width, pair.height)) << "the left homography folds";
    EXPECT_TRUE(homography_keeps_image(result.H2, pair.width, pair.height)) << "the right homography folds";
}

TEST(rectification, rig_sample_brings_the_chessboard_corners_to_equal_rows)
{
    // A fixed rig with strong barrel distortion: the right view sits about 12.5 px lower. The
    // chessboard's corners, found independently of the program's own matches, must come to
    // the same rows after the right homography (lens distortion leaves a few tenths of a pixel).
    const QString left = QString(EPILUNE_SAMPLE) + "/rig_left.jpg", right = QString(EPILUNE_SAMPLE) + "/rig_right.jpg";
    settings_store defaults;
    defaults.item(setting::rectification_model).setValue(setting::right_only);
    measured_pair pair;
    ASSERT_TRUE(pair.load(left, right, defaults));
    const failure estimated = pair.estimate(true);
    const estimate_figures result = pair.pipeline.estimate();
    ASSERT_FALSE(estimated) << failure_said(estimated);

    std::vector<cv::Point2f> corners[2];
    const QString files[2] = {left, right};
    for (int k = 0; k < 2; ++k) {
        const cv::Mat gray = cv::imread(files[k].toStdString(), cv::IMREAD_GRAYSCALE);
        ASSERT_TRUE(cv::findChessboardCorners(gray, cv::Size(9, 6), corners[k]));
        cv::cornerSubPix(gray, corners[k], cv::Size(5, 5), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::MAX_ITER, 30, 0.01));
    }
    double raw = 0, sum = 0, largest = 0;
    const auto& H = result.H2;
    for (size_t i = 0; i < corners[0].size(); ++i) {
        const cv::Point2f l = corners[0][i], r = corners[1][i];
        const double v = (H(1, 0) * r.x + H(1, 1) * r.y + H(1, 2)) / (H(2, 0) * r.x + H(2, 1) * r.y + H(2, 2));
        raw += r.y - l.y;
        sum += (v - l.y) * (v - l.y);
        largest = std::max(largest, std::fabs(v - l.y));
    }
    const double n = double(corners[0].size());
    EXPECT_GT(raw / n, 10.0) << "the pair is not rectified to begin with";
    EXPECT_LT(std::sqrt(sum / n), 0.6);
    EXPECT_LT(largest, 1.5);
}

TEST(rectification, as_derived_keeps_the_normalised_product_of_the_uncalibrated_homographies)
{
    // The rig sample, whose left camera is not level: the refined homography differs, the
    // derived one must be exactly H1^-1 * H2 of OpenCV's uncalibrated rectification of the
    // final points, rounded to single precision.
    const QString left = QString(EPILUNE_SAMPLE) + "/rig_left.jpg", right = QString(EPILUNE_SAMPLE) + "/rig_right.jpg";
    settings_store settings;
    settings.item(setting::rectification_model).setValue(setting::right_only);
    settings.item(setting::right_homography).setValue(1);
    const rectify_settings rs = rectify_settings_of(read_rectify_settings(settings));
    ASSERT_FALSE(rs.refine_right);
    measured_pair pair;
    ASSERT_TRUE(pair.load(left, right, settings));
    const failure estimated = pair.estimate(true);
    const estimate_figures result = pair.pipeline.estimate();
    ASSERT_FALSE(estimated) << failure_said(estimated);

    std::vector<cv::Point2f> l, r;
    for (int i = 0; i < pair.points.count(); ++i) {
        const control_point* t = pair.points.point(i);
        if (!t->used) continue;
        l.emplace_back(float(t->left_x), float(t->left_y));
        r.emplace_back(float(t->right_xf()), float(t->right_yf()));
    }
    cv::Mat mask, H1, H2;
    const cv::Mat F = cv::findFundamentalMat(l, r, mask, cv::FM_RANSAC, rs.max_distance, rs.confidence);
    ASSERT_TRUE(
        cv::stereoRectifyUncalibrated(l, r, F, cv::Size(pair.width, pair.height), H1, H2, rs.accuracy_threshold));
    const cv::Matx33d product = cv::Matx33d(H1.ptr<double>(0)).inv() * cv::Matx33d(H2.ptr<double>(0));
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(result.H1(i, k), i == k ? 1.0 : 0.0) << "the left image stays as it is";
            const double expected = double(float(product(i, k)));
            EXPECT_NEAR(result.H2(i, k), expected, 2e-7 * std::max(1.0, std::fabs(expected))) << i << "," << k;
            cv::Matx33d stored;
            ASSERT_TRUE(pair.points.homography(1, &stored));
            EXPECT_EQ(stored(i, k), result.H2(i, k)) << "stored as reported";
        }
}

TEST(rectification, readmitting_points_stops_once_the_loop_comes_back_to_points_it_ended_with)
{
    // With both images turned, the points a pass may use again are readmitted; on the rig
    // sample one comes back, another is dropped in its place, and the first set returns. The
    // loop ends there instead of going round until a count runs out.
    settings_store settings;
    settings.item(setting::rectification_model).setValue(setting::both_images);
    measured_pair pair;
    ASSERT_TRUE(
        pair.load(QString(EPILUNE_SAMPLE) + "/rig_left.jpg", QString(EPILUNE_SAMPLE) + "/rig_right.jpg", settings));
    std::vector<rejection_pass> steps;
    ASSERT_FALSE(pair.estimate(true, &steps));
    ASSERT_FALSE(steps.empty());
    EXPECT_FALSE(steps.back().dropped);
    // Passes that dropped none, by what they kept: none is repeated more than once in a run
    // of the loop (a run starts again at pass 0), and on this pair one does come round once.
    std::vector<std::pair<int, double>> seen;
    int came_back = 0;
    for (const rejection_pass& s : steps) {
        if (s.iteration == 0) seen.clear();
        if (s.dropped) continue;
        const auto same = std::count(seen.begin(), seen.end(), std::make_pair(s.used, s.average));
        EXPECT_LE(same, 1) << "pass " << s.iteration << " with " << s.used << " points came round again";
        came_back += same == 1;
        seen.emplace_back(s.used, s.average);
    }
    EXPECT_GT(came_back, 0) << "no readmission came back to points the loop ended with: the stop was not reached";
}
