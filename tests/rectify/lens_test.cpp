// The lens model, its estimate from matches alone, and the rectification that turns both
// cameras, on matches of a scene seen by two cameras whose geometry is known.
#include "pair_model/lens_model.h"
#include "rectify/both_homographies.h"
#include "rectify/lens_estimate.h"

#include <gtest/gtest.h>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <random>

namespace {

constexpr int kWidth = 1200, kHeight = 900;

cv::Matx33d turn(double ax, double ay, double az)
{
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(ax, ay, az), R);
    return R;
}

// Points of a scene at depths from near to far units (3 to 12 unless given) seen by a left camera at the origin and a
// right one 0.4 units to its right, each turned as given, through lenses of parameter k; a
// share of the matches is wrong (the right point anywhere in the image). Positions rounded to
// what a careful match finds (noise of 0.15 px).
std::vector<feature_pair> scene_matches(const cv::Matx33d& left_turn, const cv::Matx33d& right_turn, double k_left,
                                        double k_right, double wrong_share, int count = 400, unsigned seed = 7,
                                        double near = 3, double far = 12)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 0.15);
    const double f = 1000;
    const cv::Matx33d K(f, 0, kWidth / 2.0, 0, f, kHeight / 2.0, 0, 0, 1);
    const lens_model lens = lens_model::for_image(kWidth, kHeight, k_left, k_right);
    const cv::Vec3d baseline(0.4, 0, 0);
    std::vector<feature_pair> out;
    while (int(out.size()) < count) {
        const double depth = near + (far - near) * unit(random);
        const cv::Vec3d ray((unit(random) - 0.5) * kWidth / f, (unit(random) - 0.5) * kHeight / f, 1);
        const cv::Vec3d X = ray * depth;
        const cv::Vec3d l = K * (left_turn * X), r = K * (right_turn * (X - baseline));
        if (l[2] <= 0 || r[2] <= 0) continue;
        feature_pair m;
        // Ideal positions, then where the lens puts them in each photo.
        if (!lens.distort(0, l[0] / l[2], l[1] / l[2], &m.lx, &m.ly) ||
            !lens.distort(1, r[0] / r[2], r[1] / r[2], &m.rx, &m.ry))
            continue;
        if (m.lx < 0 || m.lx >= kWidth || m.ly < 0 || m.ly >= kHeight || m.rx < 0 || m.rx >= kWidth || m.ry < 0 ||
            m.ry >= kHeight)
            continue;
        if (unit(random) < wrong_share) {
            m.rx = unit(random) * kWidth;
            m.ry = unit(random) * kHeight;
        }
        m.lx += noise(random);
        m.ly += noise(random);
        m.rx += noise(random);
        m.ry += noise(random);
        out.push_back(m);
    }
    return out;
}

cv::Point2d mapped(const cv::Matx33d& H, double x, double y)
{
    const double w = H(2, 0) * x + H(2, 1) * y + H(2, 2);
    return {(H(0, 0) * x + H(0, 1) * y + H(0, 2)) / w, (H(1, 0) * x + H(1, 1) * y + H(1, 2)) / w};
}

// The matches' two sides, and their fundamental matrix by the eight-point method.
void split_with_fundamental(const std::vector<feature_pair>& matches, std::vector<cv::Point2d>* left,
                            std::vector<cv::Point2d>* right, cv::Matx33d* F)
{
    std::vector<cv::Point2f> lf, rf;
    for (const feature_pair& m : matches) {
        left->emplace_back(m.lx, m.ly);
        right->emplace_back(m.rx, m.ry);
        lf.emplace_back(float(m.lx), float(m.ly));
        rf.emplace_back(float(m.rx), float(m.ry));
    }
    const cv::Mat Fm = cv::findFundamentalMat(lf, rf, cv::FM_8POINT);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) (*F)(i, j) = Fm.at<double>(i, j);
}

}  // namespace

TEST(lens, undistorting_and_distorting_return_to_the_same_sample_and_corners_move_as_far_as_the_model_says)
{
    for (const double k : {-0.3, -0.1, 0.0, 0.1}) {
        const lens_model lens = lens_model::for_image(kWidth, kHeight, k, k / 2);
        for (const cv::Point2d p :
             {cv::Point2d(0, 0), cv::Point2d(17.5, 880), cv::Point2d(600, 450), cv::Point2d(1199, 3)}) {
            for (int side = 0; side < 2; ++side) {
                double ux = 0, uy = 0, x = 0, y = 0;
                ASSERT_TRUE(lens.undistort(side, p.x, p.y, &ux, &uy));
                ASSERT_TRUE(lens.distort(side, ux, uy, &x, &y));
                EXPECT_NEAR(x, p.x, 1e-9) << k;
                EXPECT_NEAR(y, p.y, 1e-9) << k;
            }
        }
        // A corner lies at r = 1: it moves by R (1 / (1 + k) - 1), outwards for barrel lenses.
        const double R = std::hypot(kWidth / 2.0, kHeight / 2.0);
        EXPECT_NEAR(lens.corner_shift(0), R * std::fabs(1 / (1 + k) - 1), 1e-9);
        EXPECT_EQ(lens.row_bend(0) > 0, k != 0);
    }
}

TEST(lens, the_estimate_finds_the_lens_of_barrel_photos_and_none_where_the_photos_are_straight)
{
    struct row {
        const char* what;
        double k_left, k_right;
        double wrong_share;
    } rows[] = {
        {"one strong barrel lens", -0.15, -0.15, 0.3},
        {"one mild barrel lens", -0.06, -0.06, 0.3},
        {"straight photos", 0, 0, 0.3},
    };
    const cv::Matx33d left = turn(0.01, -0.03, 0.02), right = turn(-0.02, 0.04, -0.01);
    for (const row& r : rows) {
        const lens_estimate e =
            estimate_lens(scene_matches(left, right, r.k_left, r.k_right, r.wrong_share), kWidth, kHeight, 3.0);
        EXPECT_NEAR(e.lens.k[0], r.k_left, 0.02) << r.what;
        EXPECT_NEAR(e.lens.k[1], r.k_right, 0.02) << r.what;
        if (r.k_left == 0) {
            EXPECT_TRUE(e.lens.none()) << r.what << ": a straight photo is left as it is";
        } else {
            EXPECT_LT(e.rms, e.rms_none) << r.what;
        }
    }
    // Too few matches tell nothing about a lens.
    EXPECT_TRUE(estimate_lens(scene_matches(left, right, -0.15, -0.15, 0.0, 30), kWidth, kHeight, 3.0).lens.none());
}

TEST(lens, turning_both_cameras_puts_the_matches_on_common_rows_and_keeps_each_image_in_its_frame)
{
    struct row {
        const char* what;
        cv::Matx33d left, right;
    } rows[] = {
        {"side by side", turn(0, 0, 0), turn(0, 0, 0)},
        {"left camera tilted and turned", turn(0.08, 0.12, 0.03), turn(0, 0, 0)},
        {"both turned towards each other", turn(0, 0.15, 0), turn(0.02, -0.15, 0.04)},
    };
    for (const row& r : rows) {
        const std::vector<feature_pair> matches = scene_matches(r.left, r.right, 0, 0, 0.0, 300);
        std::vector<cv::Point2d> left, right;
        cv::Matx33d F, H1, H2;
        split_with_fundamental(matches, &left, &right, &F);
        ASSERT_TRUE(rectify_both_images(left, right, F, kWidth, kHeight, &H1, &H2)) << r.what;
        double sum = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            const double dy = mapped(H1, left[i].x, left[i].y).y - mapped(H2, right[i].x, right[i].y).y;
            sum += dy * dy;
        }
        EXPECT_LT(std::sqrt(sum / double(left.size())), 0.35) << r.what << ": the rows must agree";
        // Each image keeps its centre where it was, and most of its samples in frame.
        for (const cv::Matx33d& H : {H1, H2}) {
            const cv::Point2d c = mapped(H, kWidth / 2.0, kHeight / 2.0);
            EXPECT_NEAR(c.x, kWidth / 2.0, 1.0) << r.what;
            int inside = 0, all = 0;
            for (int y = 0; y < kHeight; y += 30)
                for (int x = 0; x < kWidth; x += 30, ++all) {
                    const cv::Point2d p = mapped(H, x, y);
                    inside += p.x >= 0 && p.x < kWidth && p.y >= 0 && p.y < kHeight;
                }
            EXPECT_GT(double(inside) / all, 0.85) << r.what;
        }
    }
}

TEST(lens, cameras_side_by_side_before_a_flat_scene_leave_both_images_nearly_as_they_are)
{
    // A wall seen by two cameras side by side: the matches fit one homography, so their
    // fundamental matrix places the epipoles anywhere far out along the rows, a little
    // differently for every draw of the noise. The rows agree with the images as they are;
    // turning the cameras onto such an epipole swings both images for nothing.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::vector<feature_pair> matches =
            scene_matches(turn(0, 0, 0), turn(0, 0, 0), 0, 0, 0.0, 300, seed, 8.0, 8.2);
        std::vector<cv::Point2d> left, right;
        cv::Matx33d F, H1, H2;
        split_with_fundamental(matches, &left, &right, &F);
        ASSERT_TRUE(rectify_both_images(left, right, F, kWidth, kHeight, &H1, &H2)) << "seed " << seed;
        for (const cv::Matx33d& H : {H1, H2})
            for (const cv::Point2d corner :
                 {cv::Point2d(0, 0), cv::Point2d(kWidth, 0), cv::Point2d(0, kHeight), cv::Point2d(kWidth, kHeight)}) {
                const cv::Point2d p = mapped(H, corner.x, corner.y);
                EXPECT_LT(std::hypot(p.x - corner.x, p.y - corner.y), 0.02 * kWidth)
                    << "seed " << seed << ": corner (" << corner.x << ", " << corner.y << ") moved to (" << p.x << ", "
                    << p.y << ")";
            }
    }
}
