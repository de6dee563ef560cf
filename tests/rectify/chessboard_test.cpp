// The thirteen pairs of a fixed chessboard rig with strong barrel distortion, rectified with
// the default settings and judged on the board corners that OpenCV finds on its own: a pair
// either ends sound with its corners on common rows, or is failed or called doubtful, never
// shown as sound while it is not.
#include "rectify/rectification.h"
#include "rectify/verdict.h"
#include "rectify_fixtures.h"

#include <gtest/gtest.h>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

TEST(chessboard, rig_pairs_end_sound_with_the_board_on_common_rows_or_are_called_doubtful)
{
    const std::string data = std::string(EPILUNE_FIXTURES) + "/../data/chessboard/";
    const char* pairs[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "11", "12", "13", "14"};
    const settings_store defaults;
    int sound = 0;
    double pooled = 0;
    int corners_pooled = 0;
    for (const char* id : pairs) {
        const std::string left = data + "left" + id + ".jpg", right = data + "right" + id + ".jpg";
        measured_pair pair;
        ASSERT_TRUE(pair.load(QString::fromStdString(left), QString::fromStdString(right), defaults)) << id;
        const bool ok = !pair.pipeline.rectify(true);
        const rectify_result& result = pair.pipeline.estimate();
        if (!ok || pair.pipeline.verdict().weak) continue;

        std::vector<cv::Point2f> corners[2];
        const std::string files[2] = {left, right};
        for (int k = 0; k < 2; ++k) {
            const cv::Mat gray = cv::imread(files[k], cv::IMREAD_GRAYSCALE);
            ASSERT_TRUE(cv::findChessboardCorners(gray, cv::Size(9, 6), corners[k])) << id;
            cv::cornerSubPix(gray, corners[k], cv::Size(5, 5), cv::Size(-1, -1),
                             cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::MAX_ITER, 30, 0.01));
        }
        const auto& H = result.H2;
        double sum = 0;
        for (size_t i = 0; i < corners[0].size(); ++i) {
            const cv::Point2f l = corners[0][i], r = corners[1][i];
            const double v = (H[1][0] * r.x + H[1][1] * r.y + H[1][2]) / (H[2][0] * r.x + H[2][1] * r.y + H[2][2]);
            sum += (v - l.y) * (v - l.y);
        }
        const double rms = std::sqrt(sum / double(corners[0].size()));
        std::printf("pair %s: board corners %.2f px rms\n", id, rms);
        EXPECT_LT(rms, 3.0) << "pair " << id << " is called sound but its board is off its rows";
        ++sound;
        pooled += sum;
        corners_pooled += int(corners[0].size());
    }
    ASSERT_GT(corners_pooled, 0);
    const double rms = std::sqrt(pooled / corners_pooled);
    std::printf("%d of 13 pairs sound, board corners pooled %.2f px rms\n", sound, rms);
    EXPECT_GE(sound, 10) << "most pairs of the rig must rectify soundly";
    EXPECT_LT(rms, 1.3);
}
