// Our RANSAC gives OpenCV's fundamental matrix and inliers bit for bit.
#include "rectify/fundamental_ransac.h"

#include <gtest/gtest.h>
#include <cstring>
#include <opencv2/calib3d.hpp>
#include <random>

namespace {

// Checks ransac_fundamental against cv::findFundamentalMat on synthetic matches. Each match_set
// describes one scene, which make_matches turns into left and right points that correspond by
// index. The first test gives the same points, threshold and confidence of 0.99 to both functions
// and compares matrix and mask; the second covers input that must be refused.
struct match_set {
    const char* name;
    int count;
    double outliers;  // share of matches moved far off their epipolar lines
    bool grid;        // left points on a grid of whole pixels, rows and columns collinear
    double threshold;
};

// Matches of a scene seen by two cameras a baseline apart, the right one turned a little,
// with noise of about half a pixel and a share of false matches.
void make_matches(const match_set& set, unsigned seed, std::vector<cv::Point2f>* left, std::vector<cv::Point2f>* right)
{
    // All randomness comes from this one generator, so a set and a seed repeat the same points
    // within a build.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 0.5);
    const double f = 1500, cx = 1000, cy = 750;
    const cv::Matx33d R = [] {
        cv::Matx33d r;
        cv::Rodrigues(cv::Vec3d(0.01, -0.04, 0.02), r);
        return r;
    }();
    const cv::Vec3d t(-0.3, 0.01, 0.02);
    // Rounding the root up makes room for every match: 400 matches give side 20, with columns 90
    // and rows 65 pixels apart, so match 21 lies at (190, 165).
    const int side = int(std::ceil(std::sqrt(double(set.count))));
    for (int i = 0; i < set.count; ++i) {
        double x, y;
        if (set.grid) {
            x = 100 + (i % side) * (1800.0 / side);
            y = 100 + (i / side) * (1300.0 / side);
            x = std::round(x);
            y = std::round(y);
        } else {
            x = 2000 * unit(gen);
            y = 1500 * unit(gen);
        }
        // Depths from 3 to 23 keep the scene off a single plane, which would not determine a
        // fundamental matrix.
        const double depth = 3 + 20 * unit(gen);
        // The left pixel is projected back to its depth, moved into the right camera by R and t,
        // then projected with the same f, cx and cy.
        const cv::Vec3d X((x - cx) / f * depth, (y - cy) / f * depth, depth);
        const cv::Vec3d Y = R * X + t;
        double rx = f * Y[0] / Y[2] + cx + noise(gen), ry = f * Y[1] / Y[2] + cy + noise(gen);
        // A false match moves by up to 100 pixels across and 50 down, either way; a draw of 0.75
        // adds 50 to rx. Small draws can leave it near its line.
        if (unit(gen) < set.outliers) {
            rx += 200 * (unit(gen) - 0.5);
            ry += 100 * (unit(gen) - 0.5);
        }
        left->emplace_back(float(x), float(y));
        right->emplace_back(float(rx), float(ry));
    }
}

}  // namespace

TEST(fundamental_ransac, gives_opencvs_matrix_and_inliers_exactly)
{
    const match_set sets[] = {
        {"fifteen matches, the fewest RANSAC takes", 15, 0.0, false, 1.0},
        {"few matches, a third false", 40, 0.33, false, 1.0},
        {"many matches, most false", 600, 0.6, false, 1.0},
        {"the rejection loop's size, a fifth false", 2000, 0.2, false, 1.0},
        {"a grid of whole pixels, samples often collinear", 400, 0.3, true, 1.0},
        {"a loose threshold", 300, 0.3, false, 3.0},
        {"a threshold of zero, taken as three", 300, 0.3, false, 0.0},
    };
    for (const match_set& set : sets)
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(set.name) + ", seed " + std::to_string(seed));
            std::vector<cv::Point2f> left, right;
            make_matches(set, seed, &left, &right);
            cv::Mat expected_mask;
            const cv::Mat expected =
                cv::findFundamentalMat(left, right, expected_mask, cv::FM_RANSAC, set.threshold, 0.99);
            // An empty result would leave nothing to compare with.
            ASSERT_EQ(expected.rows, 3) << "the fixture must give OpenCV a matrix";
            cv::Mat F;
            std::vector<uchar> inliers;
            ASSERT_TRUE(ransac_fundamental(left, right, set.threshold, 0.99, &F, &inliers));
            ASSERT_EQ(F.rows, 3);
            ASSERT_EQ(F.cols, 3);
            ASSERT_EQ(F.type(), CV_64F);
            // The size and type checks above must come first, since this reads nine doubles from
            // each matrix. Comparing bytes also tells 0.0 from -0.0.
            EXPECT_EQ(std::memcmp(F.ptr<double>(), expected.ptr<double>(), 9 * sizeof(double)), 0) << F << "\n"
                                                                                                   << expected;
            ASSERT_EQ(int(inliers.size()), expected_mask.rows);
            int differ = 0;
            // The equal sizes asserted above keep the index in range for both masks.
            for (int i = 0; i < expected_mask.rows; ++i) differ += inliers[size_t(i)] != expected_mask.at<uchar>(i);
            EXPECT_EQ(differ, 0);
        }
}

TEST(fundamental_ransac, refuses_what_opencv_would_not_estimate_by_ransac)
{
    std::vector<cv::Point2f> left, right;
    make_matches({"", 14, 0, false, 1}, 1, &left, &right);
    // F and inliers start filled, so the checks below show that a refusal empties them.
    cv::Mat F = cv::Mat::eye(3, 3, CV_64F);
    std::vector<uchar> inliers(3, 1);
    EXPECT_FALSE(ransac_fundamental(left, right, 1, 0.99, &F, &inliers)) << "below 15 matches OpenCV uses LMedS";
    EXPECT_TRUE(F.empty());
    EXPECT_TRUE(inliers.empty());
    // Left grows to 16 and right stays at 14, so left alone would pass the minimum of 15.
    left.emplace_back(1.f, 2.f);
    left.emplace_back(3.f, 4.f);
    EXPECT_FALSE(ransac_fundamental(left, right, 1, 0.99, &F, &inliers)) << "left and right of different sizes";
    // Every match the same point: no sample of seven is free of collinear points.
    std::vector<cv::Point2f> same(30, cv::Point2f(5, 5));
    // Thirty matches are enough by count, so only the degenerate samples can cause this refusal.
    EXPECT_FALSE(ransac_fundamental(same, same, 1, 0.99, &F, &inliers));
    EXPECT_TRUE(cv::findFundamentalMat(same, same, cv::FM_RANSAC, 1, 0.99).empty());
}
