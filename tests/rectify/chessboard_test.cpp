// The thirteen pairs of a fixed chessboard rig with strong barrel distortion, judged on the
// board corners that OpenCV finds on its own. With the right image alone warped (the default),
// no homography can follow the bent rows: a pair is failed or called doubtful unless its board
// lies on common rows anyway. With the lens corrected, most pairs end sound with their board
// corners on common rows; none is shown as sound while it is not.
#include "rectify/rectification.h"
#include "rectify/verdict.h"
#include "rectify_fixtures.h"

#include <gtest/gtest.h>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

struct board_rows {
    double rms = 0, largest = 0;
};

// The rows of the board corners found in the two photos, after the pair's rectification
// (its lens correction and both homographies).
board_rows board_after(const pair_pipeline& pipeline, const std::string& left, const std::string& right)
{
    std::vector<cv::Point2f> corners[2];
    const std::string files[2] = {left, right};
    for (int k = 0; k < 2; ++k) {
        const cv::Mat gray = cv::imread(files[k], cv::IMREAD_GRAYSCALE);
        EXPECT_TRUE(cv::findChessboardCorners(gray, cv::Size(9, 6), corners[k])) << files[k];
        cv::cornerSubPix(gray, corners[k], cv::Size(5, 5), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::MAX_ITER, 30, 0.01));
    }
    board_rows b;
    double sum = 0;
    for (size_t i = 0; i < corners[0].size(); ++i) {
        const cv::Point2f l = corners[0][i], r = corners[1][i];
        const double dy = pipeline.points().rectified_disparity(l.x, l.y, r.x, r.y).y;
        sum += dy * dy;
        b.largest = std::max(b.largest, std::fabs(dy));
    }
    b.rms = corners[0].empty() ? INFINITY : std::sqrt(sum / double(corners[0].size()));
    return b;
}

}  // namespace

TEST(chessboard, bent_rows_are_doubtful_with_the_right_image_alone_and_lie_on_common_rows_with_the_lens_corrected)
{
    const std::string data = std::string(EPILUNE_FIXTURES) + "/../data/chessboard/";
    const char* pairs[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "11", "12", "13", "14"};
    settings_store settings;
    int sound_right_only = 0, sound_lens = 0;
    double pooled = 0;
    for (const char* id : pairs) {
        const std::string left = data + "left" + id + ".jpg", right = data + "right" + id + ".jpg";
        settings.item(setting::rectification_model).setValue(setting::right_only);
        measured_pair pair;
        ASSERT_TRUE(pair.load(QString::fromStdString(left), QString::fromStdString(right), settings)) << id;
        if (!pair.estimate(true) && !pair.pipeline.verdict().weak) {
            const board_rows b = board_after(pair.pipeline, left, right);
            std::printf("pair %s, right image only: sound, board %.2f px rms, %.2f px at most\n", id, b.rms, b.largest);
            EXPECT_LT(b.largest, 3.0) << "pair " << id << " is called sound but its board drifts off its rows";
            ++sound_right_only;
        }

        pair.pipeline.readmit_dropped_points();
        settings.item(setting::rectification_model).setValue(setting::lens_corrected);
        pair.pipeline.set_settings(read_pair_settings(settings));
        if (pair.estimate(true) || pair.pipeline.verdict().weak) {
            std::printf("pair %s, lens corrected: %s\n", id,
                        pair.pipeline.verdict().why.english().toUtf8().constData());
            continue;
        }
        const board_rows b = board_after(pair.pipeline, left, right);
        const lens_model& lens = pair.pipeline.points().lens();
        std::printf("pair %s, lens corrected (k %.3f, %.3f): board %.2f px rms, %.2f px at most\n", id, lens.k[0],
                    lens.k[1], b.rms, b.largest);
        EXPECT_LT(b.rms, 1.05) << "pair " << id << " is called sound but its board is off its rows";
        ++sound_lens;
        pooled += b.rms * b.rms;
    }
    std::printf("sound: %d with the right image alone, %d with the lens corrected (board %.2f px rms pooled)\n",
                sound_right_only, sound_lens, std::sqrt(pooled / std::max(1, sound_lens)));
    EXPECT_LE(sound_right_only, 2) << "a homography of the right image cannot follow the bent rows of most pairs";
    EXPECT_GE(sound_lens, 9) << "with the lens corrected most pairs of the rig must rectify soundly";
    EXPECT_LT(std::sqrt(pooled / std::max(1, sound_lens)), 0.6);
}

TEST(chessboard, points_dropped_as_another_square_are_found_again_on_their_rows)
{
    // The rig sample with the lens corrected: about half of the matched points took a
    // neighbouring square of the board (or a like patch) for their partner. Once the pair is
    // rectified, those searched again on their rows are used, and the board stays on its rows.
    const std::string data = std::string(EPILUNE_SAMPLE) + "/";
    const std::string left = data + "rig_left.jpg", right = data + "rig_right.jpg";
    settings_store settings;
    settings.item(setting::rectification_model).setValue(setting::lens_corrected);
    measured_pair pair;
    ASSERT_TRUE(pair.load(QString::fromStdString(left), QString::fromStdString(right), settings));
    ASSERT_FALSE(pair.estimate(true));
    const verdict_figures v = pair.pipeline.verdict();
    EXPECT_FALSE(v.weak) << v.why.english().toStdString();
    int refound = 0;
    for (int i = 0; i < pair.points.count(); ++i)
        refound += pair.points.point(i)->refound && pair.points.point(i)->used;
    EXPECT_EQ(refound, v.refound);
    EXPECT_GE(refound, 10);
    EXPECT_LT(v.matched - v.used, 0.4 * v.matched) << v.used << " of " << v.matched << " used";
    const board_rows b = board_after(pair.pipeline, left, right);
    EXPECT_LT(b.rms, 0.4);

    // With the right image alone the rows are not searched again.
    settings.item(setting::rectification_model).setValue(setting::right_only);
    measured_pair plain;
    ASSERT_TRUE(plain.load(QString::fromStdString(left), QString::fromStdString(right), settings));
    plain.estimate(true);
    for (int i = 0; i < plain.points.count(); ++i) EXPECT_FALSE(plain.points.point(i)->refound);
}

TEST(chessboard, the_automatic_model_rectifies_the_rig_soundly_and_leaves_chance_fits_doubtful)
{
    // The rig's pairs under the default model: each is rectified by the simplest model whose
    // rows agree as well as the best's. Pairs 02 and 05, whose matches fit only by chance,
    // stay doubtful whatever model is tried; most of the others end sound with the lens
    // corrected, and the sample pair (07) has its board on common rows.
    const std::string data = std::string(EPILUNE_FIXTURES) + "/../data/chessboard/";
    const char* pairs[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "11", "12", "13", "14"};
    const settings_store defaults;
    ASSERT_EQ(defaults.item(setting::rectification_model).as_int(), setting::automatic);
    int sound = 0;
    double pooled = 0;
    for (const char* id : pairs) {
        const std::string left = data + "left" + id + ".jpg", right = data + "right" + id + ".jpg";
        measured_pair pair;
        ASSERT_TRUE(pair.load(QString::fromStdString(left), QString::fromStdString(right), defaults)) << id;
        const bool ok = !pair.estimate(true) && !pair.pipeline.verdict().weak;
        const model_choice_figures choice = pair.pipeline.choice();
        ASSERT_FALSE(choice.trials.empty()) << id << ": the automatic model tried none";
        const board_rows rows = board_after(pair.pipeline, left, right);
        std::printf("pair %s, automatic: %s, %s, board %.2f px rms, %.2f px at most\n", id, ok ? "sound" : "doubtful",
                    pair.pipeline.form_name(), rows.rms, rows.largest);
        if (std::string(id) == "02" || std::string(id) == "05") {
            EXPECT_FALSE(ok) << "pair " << id << " fits only by chance and must stay doubtful";
            continue;
        }
        if (!ok) continue;
        ++sound;
        pooled += rows.rms * rows.rms;
        EXPECT_LT(rows.rms, 1.0) << "pair " << id << " is called sound but its board is off its rows";
        if (std::string(id) == "07") {
            EXPECT_FALSE(pair.pipeline.points().lens().none()) << "the rig's bent rows need the lens corrected";
            EXPECT_LT(rows.rms, 0.5) << "the sample pair's board is off its rows";
            EXPECT_LT(rows.largest, 1.0);
        }
    }
    EXPECT_EQ(sound, 11) << "every pair of the rig but the two chance fits must rectify soundly with the defaults";
    EXPECT_LT(std::sqrt(pooled / std::max(1, sound)), 0.55) << "board rows pooled over the sound pairs";
}
