// The batch program's job done plainly with OpenCV, as a whole process of its own: the
// reference of the cold pipeline stages.
//   plain_pipeline full  LEFT RIGHT OUT.png   load, 100 template matches on a 10 x 10 grid,
//                                             fundamental matrix, uncalibrated rectification,
//                                             cubic warp of the right image, 16-bit PNG
//   plain_pipeline floor LEFT RIGHT OUT.png   load, the same warp and write only
//   plain_pipeline both  LEFT RIGHT OUT.png   as full, both images warped by their homographies
//                                             and written (the left one as OUT.png.left.png)
// The search of each match is as wide as the benchmark's settings of ours (template 35 x 35,
// +-720 x +-64 px); the written image has the same depth and format as ours.
#include <cstdio>
#include <cstring>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5 || (std::strcmp(argv[1], "full") != 0 && std::strcmp(argv[1], "floor") != 0 &&
                      std::strcmp(argv[1], "both") != 0)) {
        std::fprintf(stderr, "usage: plain_pipeline full|floor|both LEFT RIGHT OUT.png\n");
        return 2;
    }
    const bool both = std::strcmp(argv[1], "both") == 0;
    const bool full = both || std::strcmp(argv[1], "full") == 0;
    const cv::Mat left = cv::imread(argv[2], cv::IMREAD_COLOR), right = cv::imread(argv[3], cv::IMREAD_COLOR);
    if (left.empty() || right.empty() || left.size() != right.size()) return 1;

    cv::Mat H = (cv::Mat_<double>(3, 3) << 0.9999, -0.0021, 4.0, 0.0021, 0.9999, -3.0, 1e-8, 0, 1);
    cv::Mat H_left = cv::Mat::eye(3, 3, CV_64F), H_right = H.clone();
    if (full) {
        cv::Mat gl, gr;
        cv::cvtColor(left, gl, cv::COLOR_BGR2GRAY);
        cv::cvtColor(right, gr, cv::COLOR_BGR2GRAY);
        const int t = 17, sx = 720, sy = 64;
        const int mx = left.cols / 20, my = left.rows / 20;
        std::vector<cv::Point2f> pl, pr;
        cv::Mat result;
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i) {
                const int x = mx + (left.cols - 2 * mx) * i / 9, y = my + (left.rows - 2 * my) * j / 9;
                const cv::Rect tr(x - t, y - t, 2 * t + 1, 2 * t + 1);
                cv::Rect sr(x - t - sx, y - t - sy, 2 * (t + sx) + 1, 2 * (t + sy) + 1);
                sr &= cv::Rect(0, 0, right.cols, right.rows);
                if ((tr & cv::Rect(0, 0, left.cols, left.rows)) != tr) continue;
                cv::matchTemplate(gr(sr), gl(tr), result, cv::TM_CCOEFF_NORMED);
                double best;
                cv::Point at;
                cv::minMaxLoc(result, nullptr, &best, nullptr, &at);
                if (best < 0.7) continue;
                pl.emplace_back(float(x), float(y));
                pr.emplace_back(float(sr.x + at.x + t), float(sr.y + at.y + t));
            }
        if (pl.size() >= 8) {
            std::vector<uchar> inliers;
            const cv::Mat F = cv::findFundamentalMat(pl, pr, cv::FM_RANSAC, 1.0, 0.99, inliers);
            cv::Mat H1, H2;
            if (F.rows == 3 && cv::stereoRectifyUncalibrated(pl, pr, F, left.size(), H1, H2)) {
                H = H1.inv() * H2;
                H_left = H1;
                H_right = H2;
            }
        }
    }
    cv::Mat deep, warped;
    right.convertTo(deep, CV_16U, 257.0);
    if (both) {
        // Both cameras turned: each image through its own homography, both written.
        cv::Mat deep_left, warped_left;
        left.convertTo(deep_left, CV_16U, 257.0);
        cv::warpPerspective(deep_left, warped_left, H_left, left.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
        cv::warpPerspective(deep, warped, H_right, right.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
        return cv::imwrite(std::string(argv[4]) + ".left.png", warped_left) && cv::imwrite(argv[4], warped) ? 0 : 1;
    }
    cv::warpPerspective(deep, warped, H, right.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
    return cv::imwrite(argv[4], warped) ? 0 : 1;
}
