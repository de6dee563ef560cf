// Rectification accuracy on the aloe pair, whose true disparities are known: the right image
// is warped with known homographies, and after measuring and rectifying with the default
// settings a left pixel and its true partner must land on the same row.
#include "../common/bgr_planes.h"
#include "rectify/rectification.h"
#include "rectify_fixtures.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

struct warp_case {
    const char* what;
    cv::Matx33d W;           // right image warp
    int search_range_x = 0;  // 0: the default
};

cv::Matx33d about_centre(const cv::Matx33d& M, double cx, double cy)
{
    const cv::Matx33d T(1, 0, cx, 0, 1, cy, 0, 0, 1), Ti(1, 0, -cx, 0, 1, -cy, 0, 0, 1);
    return T * M * Ti;
}

cv::Matx33d rotation(double degrees)
{
    const double a = degrees * CV_PI / 180;
    return cv::Matx33d(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
}

// |row after rectification - row of the left pixel| for every 7th pixel with a known disparity,
// sorted, in pixels of the original pair: the true partner (x - d, y) goes through the right
// image's warp W, an enlargement by scale (p' = scale * p + (scale - 1) / 2, as cv::resize
// places samples) and the right homography H2.
std::vector<double> sorted_row_residuals(const cv::Mat& truth, const cv::Matx33d& W, double scale,
                                         const cv::Matx33d& H2)
{
    const double offset = (scale - 1) / 2;
    std::vector<double> residuals;
    for (int y = 20; y < truth.rows - 20; y += 7)
        for (int x = 20; x < truth.cols - 20; x += 7) {
            const int d = truth.at<unsigned char>(y, x);
            if (d == 0) continue;
            const cv::Vec3d q = W * cv::Vec3d(x - d, y, 1);
            const cv::Vec3d r = H2 * cv::Vec3d(scale * q[0] + offset * q[2], scale * q[1] + offset * q[2], q[2]);
            residuals.push_back(std::fabs(r[1] / r[2] - (scale * y + offset)) / scale);
        }
    std::sort(residuals.begin(), residuals.end());
    return residuals;
}

}  // namespace

TEST(accuracy, warped_aloe_pairs_come_back_to_equal_rows)
{
    const std::string data = std::string(EPILUNE_FIXTURES) + "/../data/aloe/";
    const cv::Mat left = cv::imread(data + "aloeL.jpg", cv::IMREAD_COLOR),
                  right = cv::imread(data + "aloeR.jpg", cv::IMREAD_COLOR);
    const cv::Mat truth = cv::imread(data + "aloeGT.png", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(left.empty() || right.empty() || truth.empty());
    const double cx = left.cols / 2.0, cy = left.rows / 2.0;
    const warp_case cases[] = {
        {"unwarped", cv::Matx33d::eye()},
        {"rotation 0.5", about_centre(rotation(0.5), cx, cy)},
        {"rotation 2", about_centre(rotation(2), cx, cy)},
        {"rotation 5", about_centre(rotation(5), cx, cy)},
        {"shift 12", cv::Matx33d(1, 0, 0, 0, 1, 12, 0, 0, 1)},
        {"scale 1.02", about_centre(cv::Matx33d(1.02, 0, 0, 0, 1.02, 0, 0, 0, 1), cx, cy)},
        {"perspective", about_centre(cv::Matx33d(1, 0.01, 0, -0.005, 1, 0, 2e-6, 1e-5, 1), cx, cy)},
        // A wider search finds more wrong partners; those kept lie in the middle of the image
        // (at the sides the turn moves rows beyond the vertical range), and the rows must still
        // hold at the sides.
        {"rotation 5, wider search", about_centre(rotation(5), cx, cy), 320},
        // Beyond the search ranges: the partners are found through the matched features.
        {"rotation 10", about_centre(rotation(10), cx, cy)},
        {"scale 1.1", about_centre(cv::Matx33d(1.1, 0, 0, 0, 1.1, 0, 0, 0, 1), cx, cy)},
        {"shift 250 down", cv::Matx33d(1, 0, 0, 0, 1, 250, 0, 0, 1)},
    };
    for (const auto& c : cases) {
        settings_store defaults;
        if (c.search_range_x > 0) defaults.item(setting::search_range_x).setValue(c.search_range_x);
        cv::Mat warped;
        cv::warpPerspective(right, warped, cv::Mat(c.W), right.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
        measured_pair pair;
        planes_from_bgr(&pair.planes[0], left);
        planes_from_bgr(&pair.planes[3], warped);
        ASSERT_TRUE(pair.measure(defaults)) << c.what;
        const failure estimated = pair.estimate(true);
        const estimate_figures result = pair.pipeline.estimate();
        ASSERT_FALSE(estimated) << c.what << ": failure " << failure_said(estimated);
        const std::vector<double> residuals = sorted_row_residuals(truth, c.W, 1.0, result.H2);
        const double median = residuals[residuals.size() / 2], p95 = residuals[residuals.size() * 95 / 100];
        std::printf("%-24s median %.3f px, 95th percentile %.3f px\n", c.what, median, p95);
        EXPECT_LE(median, 0.5) << c.what;
        EXPECT_LE(p95, 1.0) << c.what;
        if (std::string(c.what) == "unwarped") {
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(result.H2(r, k), r == k ? 1.0 : 0.0, k == 2 && r < 2 ? 3.0 : 0.01)
                        << "the right homography of a rectified pair should be close to the identity";
        }
    }
}

TEST(accuracy, aloe_enlarged_to_20_megapixels_rectifies_with_the_defaults)
{
    // The pixel settings must hold for large photos too: the pair enlarged 4 times (5128 x 4440).
    const std::string data = std::string(EPILUNE_FIXTURES) + "/../data/aloe/";
    cv::Mat left = cv::imread(data + "aloeL.jpg", cv::IMREAD_COLOR),
            right = cv::imread(data + "aloeR.jpg", cv::IMREAD_COLOR);
    const cv::Mat truth = cv::imread(data + "aloeGT.png", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(left.empty() || right.empty() || truth.empty());
    cv::resize(left, left, cv::Size(), 4, 4, cv::INTER_CUBIC);
    cv::resize(right, right, cv::Size(), 4, 4, cv::INTER_CUBIC);
    settings_store defaults;
    measured_pair pair;
    planes_from_bgr(&pair.planes[0], left);
    planes_from_bgr(&pair.planes[3], right);
    left.release();
    right.release();
    ASSERT_TRUE(pair.measure(defaults));
    const failure estimated = pair.estimate(true);
    const estimate_figures result = pair.pipeline.estimate();
    ASSERT_FALSE(estimated) << "failure " << failure_said(estimated);
    const std::vector<double> residuals = sorted_row_residuals(truth, cv::Matx33d::eye(), 4.0, result.H2);
    const double median = residuals[residuals.size() / 2], p95 = residuals[residuals.size() * 95 / 100];
    std::printf("enlarged 4x: median %.3f px, 95th percentile %.3f px (in original pixels)\n", median, p95);
    EXPECT_LE(median, 0.5);
    EXPECT_LE(p95, 1.0);
}

TEST(accuracy, both_images_turned_follow_a_right_photo_zoomed_or_stretched_as_well_as_the_right_image_alone)
{
    // Two hand-held shots rarely share their focal length exactly: the right photo a little
    // larger (and turned), or stretched. Turning both cameras must leave their rows as close
    // as warping the right image alone does, on aloe's true partners (rms, original pixels).
    const std::string data = std::string(EPILUNE_FIXTURES) + "/../data/aloe/";
    const cv::Mat left = cv::imread(data + "aloeL.jpg", cv::IMREAD_COLOR),
                  right = cv::imread(data + "aloeR.jpg", cv::IMREAD_COLOR);
    const cv::Mat truth = cv::imread(data + "aloeGT.png", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(left.empty() || right.empty() || truth.empty());
    const double cx = left.cols / 2.0, cy = left.rows / 2.0;
    const warp_case cases[] = {
        {"1 % larger, turned 3 degrees",
         about_centre(cv::Matx33d(1.01, 0, 0, 0, 1.01, 0, 0, 0, 1) * rotation(3), cx, cy)},
        {"stretched 1.5 % vertically", about_centre(cv::Matx33d(1, 0, 0, 0, 1.015, 0, 0, 0, 1), cx, cy)},
    };
    for (const auto& c : cases) {
        cv::Mat warped;
        cv::warpPerspective(right, warped, cv::Mat(c.W), right.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
        double rms[2] = {0, 0};
        const int models[2] = {setting::right_only, setting::both_images};
        for (int m = 0; m < 2; ++m) {
            settings_store settings;
            settings.item(setting::rectification_model).setValue(models[m]);
            measured_pair pair;
            planes_from_bgr(&pair.planes[0], left);
            planes_from_bgr(&pair.planes[3], warped);
            ASSERT_TRUE(pair.measure(settings)) << c.what;
            ASSERT_FALSE(pair.estimate(true)) << c.what << ", model " << models[m];
            const estimate_figures estimate = pair.pipeline.estimate();
            const cv::Matx33d &H1 = estimate.H1, &H2 = estimate.H2;
            double sum = 0;
            int n = 0;
            for (int y = 20; y < truth.rows - 20; y += 7)
                for (int x = 20; x < truth.cols - 20; x += 7) {
                    const int d = truth.at<unsigned char>(y, x);
                    if (d == 0) continue;
                    const cv::Vec3d l = H1 * cv::Vec3d(x, y, 1), r = H2 * (c.W * cv::Vec3d(x - d, y, 1));
                    const double dy = r[1] / r[2] - l[1] / l[2];
                    sum += dy * dy;
                    ++n;
                }
            rms[m] = std::sqrt(sum / n);
        }
        std::printf("%-30s right image only %.3f px rms, both images %.3f px rms\n", c.what, rms[0], rms[1]);
        EXPECT_LE(rms[1], rms[0] + 0.1) << c.what;
    }
}
