// The search prior on real photos: the partners it predicts against the aloe pair's true
// disparities, sub-pixel positions against a known fractional shift, and the fall-back when
// the features agree on nothing.
#include "measure/prior.h"
#include "measure/grid.h"
#include "measure/matching.h"
#include "measure_fixtures.h"
#include "pair_model/control_points.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// Measures how well the search prior predicts and refines matches. The aloe photos are warped by
// known transforms, the prior is built from the pyramids of each pair, and its predictions are
// compared with the true partners. Noise moved by a known fraction of a pixel then tests the full
// path from prior to refined tag position. The last tests cover images without features, where
// matching must still run with an invalid prior, and the scaling of pixel settings with image
// size.
std::string aloe(const char* name)
{
    return std::string(EPILUNE_FIXTURES) + "/../data/aloe/" + name;
}

cv::Matx33d about_centre(const cv::Matx33d& M, double cx, double cy)
{
    // The product applies from right to left: the centre moves to the origin, M acts, and the
    // centre moves back. The point (cx, cy) therefore maps to itself.
    return cv::Matx33d(1, 0, cx, 0, 1, cy, 0, 0, 1) * M * cv::Matx33d(1, 0, -cx, 0, 1, -cy, 0, 0, 1);
}

cv::Matx33d turn(double degrees)
{
    const double a = degrees * CV_PI / 180;
    // Image y points down, so a positive angle turns the picture clockwise on the screen.
    return cv::Matx33d(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
}

measure_settings defaults_with_prior()
{
    measure_settings s;
    s.template_half_size = 12;
    s.min_window_std_dev = 300;
    s.min_correlation = 0.65;
    s.search_range_x = 160;
    s.search_range_y = 24;
    s.pyramid_search = true;
    s.search_prior = 1;
    return s;
}

}  // namespace

TEST(prior, predicts_true_partners_of_turned_scaled_and_shifted_views)
{
    const cv::Mat left = cv::imread(aloe("aloeL.jpg"), cv::IMREAD_COLOR),
                  right = cv::imread(aloe("aloeR.jpg"), cv::IMREAD_COLOR),
                  truth = cv::imread(aloe("aloeGT.png"), cv::IMREAD_GRAYSCALE);
    // imread returns an empty matrix for a file it cannot read, so a missing photo stops the test
    // here and not in a later OpenCV call.
    ASSERT_FALSE(left.empty() || right.empty() || truth.empty());
    const double cx = left.cols / 2.0, cy = left.rows / 2.0;
    struct row {
        const char* what;
        cv::Matx33d W;  // warp of the right image
    } rows[] = {
        {"turned 10 degrees", about_centre(turn(10), cx, cy)},
        {"scaled 1.1", about_centre(cv::Matx33d(1.1, 0, 0, 0, 1.1, 0, 0, 0, 1), cx, cy)},
        {"shifted 250 px down", cv::Matx33d(1, 0, 0, 0, 1, 250, 0, 0, 1)},
    };
    for (const auto& r : rows) {
        cv::Mat warped;
        // warpPerspective inverts the matrix it is given, so W maps a point of the original right
        // image to its place in the warped one. The truth below relies on this direction.
        cv::warpPerspective(right, warped, cv::Mat(r.W), right.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
        test_pair pair;
        ASSERT_TRUE(pair.set(left, warped)) << r.what;
        search_prior prior;
        reason why;
        ASSERT_TRUE(build_search_prior(pair.pyramids.arrays(), left.cols, left.rows, &prior, &why))
            << r.what << ": " << why.english().toStdString();
        std::vector<double> errors, deviation;
        for (int y = 60; y < truth.rows - 60; y += 50)
            for (int x = 60; x < truth.cols - 60; x += 50) {
                const int d = truth.at<unsigned char>(y, x);
                // A disparity of 0 gives no partner to compare with, so the point is left out.
                if (d == 0) continue;
                // The partner in the unwarped right image lies d pixels to the left, and W carries
                // it on. With x = 300, d = 40 and the 250-pixel shift it ends at (260, y + 250).
                const cv::Vec3d t = r.W * cv::Vec3d(x - d, y, 1);
                if (t[0] / t[2] < 0 || t[1] / t[2] < 0 || t[0] / t[2] >= left.cols || t[1] / t[2] >= left.rows)
                    continue;  // the partner left the right image
                const prior_prediction p = predict_partner(prior, x, y);
                ASSERT_TRUE(p.valid) << r.what;
                errors.push_back(std::hypot(p.x - t[0] / t[2], p.y - t[1] / t[2]));
                deviation.push_back(mapping_deviation(p));
            }
        // Besides making the median meaningful, this ensures that the index computations below do
        // not run on an empty list.
        ASSERT_GT(errors.size(), 100u) << r.what;
        std::sort(errors.begin(), errors.end());
        std::sort(deviation.begin(), deviation.end());
        std::printf("%-20s prediction error median %.2f, 75th percentile %.2f px\n", r.what, errors[errors.size() / 2],
                    errors[errors.size() * 3 / 4]);
        // Where the depth jumps between the leaves the local mapping mixes two depths; the search
        // around the left position covers those points.
        EXPECT_LE(errors[errors.size() / 2], 1.5) << r.what << ": median distance of the prediction from the truth";
        // A turn by 10 degrees brings terms of sin 10 = 0.17 into the mapping, which a prior that
        // predicts a mere shift would lack.
        if (std::string(r.what) == "turned 10 degrees") {
            EXPECT_GT(deviation[deviation.size() / 2], 0.1) << "the local mapping should carry the turn";
        }
    }
}

TEST(prior, a_point_found_through_the_prior_gets_its_fractional_position)
{
    // A textured image and the same image moved by a fraction of a pixel: the whole-pixel
    // search is off by up to half a pixel, the refined position by much less.
    cv::Mat noise(240, 320, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
    const double shifts[][2] = {{-17.3, 2.6}, {6.45, -3.2}, {30.0, 0.0}};
    for (const auto& s : shifts) {
        cv::Mat moved;
        cv::warpAffine(noise, moved, cv::Matx23d(1, 0, s[0], 0, 1, s[1]), noise.size(), cv::INTER_CUBIC,
                       cv::BORDER_REFLECT);
        test_pair pair;
        ASSERT_TRUE(pair.set(noise, moved));
        search_prior prior;
        ASSERT_TRUE(build_search_prior(pair.pyramids.arrays(), noise.cols, noise.rows, &prior));
        for (const int x : {120, 160, 200}) {
            control_point point;
            point.left_x = point.right_x = x;
            point.left_y = point.right_y = 120;
            point.set_level_positions();
            ASSERT_TRUE(match_control_point(pair.pyramids.arrays(), defaults_with_prior(), &point, &prior));
            ASSERT_EQ(point.match_status, control_point::Matched) << "shift " << s[0] << "," << s[1];
            EXPECT_TRUE(point.used);
            EXPECT_TRUE(point.sub_pixel);
            EXPECT_NEAR(point.right_xf(), x + s[0], 0.12) << "shift " << s[0];
            EXPECT_NEAR(point.right_yf(), 120 + s[1], 0.12) << "shift " << s[1];
            EXPECT_EQ(point.right_x, int(std::lround(point.right_xf())))
                << "the whole-pixel position is the rounded one";
        }
    }
}

TEST(prior, no_prior_on_featureless_images_and_the_search_runs_as_designed)
{
    cv::Mat grey(120, 160, CV_8UC3, cv::Scalar(90, 90, 90));
    test_pair pair;
    ASSERT_TRUE(pair.set(grey, grey));
    search_prior prior;
    reason why;
    EXPECT_FALSE(build_search_prior(pair.pyramids.arrays(), 160, 120, &prior, &why));
    EXPECT_FALSE(prior.valid);
    EXPECT_EQ(why.id, reason_id::prior_few_features) << why.english().toStdString();
    EXPECT_FALSE(predict_partner(prior, 50, 50).valid);
    control_point point;
    point.left_x = point.right_x = 80;
    point.left_y = point.right_y = 60;
    point.set_level_positions();
    ASSERT_TRUE(match_control_point(pair.pyramids.arrays(), defaults_with_prior(), &point, &prior));
    EXPECT_EQ(point.match_status, control_point::NoTexture);
    EXPECT_FALSE(point.used);
    EXPECT_FALSE(point.sub_pixel);
}

TEST(prior, pixel_settings_follow_the_image)
{
    measure_settings s = defaults_with_prior();
    s.interest_search_radius = 20;
    // The work level is the pyramid level nearest 1.3 megapixels; the guided template follows
    // the long side beyond 2500 px, the interest radius the work level (or, on full resolution,
    // the long side too).
    struct row {
        int prior, width, height, work_level, template_half, radius;
    } rows[] = {
        {1, 640, 480, 0, 12, 20},     // small photos keep the settings
        {1, 1820, 1365, 0, 12, 20},   // 2.5 megapixels: nearer 1.3 than 5.2
        {1, 1920, 1440, 1, 12, 40},   // 2.8: searched at half the size
        {1, 2500, 1800, 1, 12, 40},   // up to a long side of 2500 px the guided template stays
        {1, 6000, 4000, 2, 29, 80},   // 24 megapixels: a quarter; the guided template 2.4 times
        {1, 8640, 5760, 3, 41, 160},  // 50 megapixels: an eighth, the coarsest level
        {1, 4000, 8660, 2, 42, 80},   // a 35-megapixel portrait: a quarter
        {1, 20000, 500, 0, 96, 160},  // a panorama's strip: no level keeps 256 rows
        {0, 6000, 4000, 2, 0, 20},    // without a prior: searched on its level, the radius as set
    };
    for (const auto& r : rows) {
        s.search_prior = r.prior;
        const measure_settings out = settings_for_image(s, r.width, r.height);
        EXPECT_EQ(out.work_level, r.work_level) << r.width << "x" << r.height;
        EXPECT_EQ(out.guided_template_half_size, r.template_half) << r.width << "x" << r.height;
        EXPECT_EQ(out.template_half_size, s.template_half_size) << "the template is the one set, at the work level";
        EXPECT_EQ(out.interest_search_radius, r.radius) << r.width << "x" << r.height;
        EXPECT_EQ(out.search_range_x, s.search_range_x);
    }
    // Without the pyramid search there is no level but full resolution.
    s.pyramid_search = false;
    EXPECT_EQ(settings_for_image(s, 6000, 4000).work_level, 0);
}

TEST(prior, the_template_covers_the_same_scene_down_to_the_work_level_and_refines_below_it)
{
    measure_settings s = defaults_with_prior();  // half size 12
    struct row {
        int work_level, level, template_half;
    } rows[] = {
        {0, 0, 12}, {0, 1, 6},  {0, 2, 3},  {0, 3, 2},  // full resolution: halved with each level
        {1, 1, 12}, {1, 2, 6},  {1, 3, 3},              // the set one at the work level
        {1, 0, 24},                                     // below it twice as large in its px
        {2, 2, 12}, {2, 1, 24}, {2, 0, 24},             // but never more than twice the set one
        {3, 3, 12}, {3, 0, 24},
    };
    for (const auto& r : rows) {
        s.work_level = r.work_level;
        EXPECT_EQ(template_at_level(s, r.level), r.template_half)
            << "work level " << r.work_level << ", level " << r.level;
    }
}
