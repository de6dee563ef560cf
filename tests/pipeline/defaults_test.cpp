// The default measuring settings on real pairs: most control points match, at their true
// disparity where the ground truth is known.
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

struct measured {
    int total = 0, matched = 0, near_truth = 0, with_truth = 0;
};

// The pair measured as the programs measure it: through the pair pipeline, with the defaults.
measured measure_pair(const QString& left, const QString& right, const cv::Mat& truth)
{
    pair_pipeline pipeline;
    measured m;
    const settings_store defaults;
    pipeline.set_settings(read_pair_settings(defaults));
    pair_run run(pipeline);
    if (run.open(pair_source::two_photos(left, right)) || run.measure()) return m;
    const pair_measure_settings& s = pipeline.settings().measure;
    const control_points& points = pipeline.points();
    m.total = points.count();
    for (int i = 0; i < points.count(); ++i) {
        const control_point* point = points.point(i);
        if (point->match_status != control_point::Matched) continue;
        ++m.matched;
        if (truth.empty()) continue;
        // Only where the true disparity is one value over the whole template: a template
        // across a depth edge has no single right answer.
        const int t = s.template_half_size;
        int lo = 1000, hi = -1;
        for (int y = std::max(0, point->left_y - t); y <= std::min(truth.rows - 1, point->left_y + t); ++y)
            for (int x = std::max(0, point->left_x - t); x <= std::min(truth.cols - 1, point->left_x + t); ++x) {
                const int v = truth.at<unsigned char>(y, x);
                if (v == 0) continue;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        const int d = truth.at<unsigned char>(point->left_y, point->left_x);
        if (d == 0 || hi - lo > 2) continue;
        ++m.with_truth;
        if (std::abs(point->right_x - (point->left_x - d)) <= 1 && std::abs(point->right_y - point->left_y) <= 1)
            ++m.near_truth;
    }
    return m;
}

}  // namespace

TEST(defaults, real_pairs_measure_out_of_the_box)
{
    const QString data = QString(EPILUNE_FIXTURES) + "/../data/aloe/";
    const cv::Mat truth = cv::imread((data + "aloeGT.png").toStdString(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(truth.empty());
    const measured aloe = measure_pair(data + "aloeL.jpg", data + "aloeR.jpg", truth);
    std::printf("aloe: %d of %d matched, %d of %d on smooth known disparity within 1 px\n", aloe.matched, aloe.total,
                aloe.near_truth, aloe.with_truth);
    EXPECT_GT(aloe.matched, aloe.total * 7 / 10) << "most aloe points should match";
    EXPECT_GE(aloe.near_truth * 100, aloe.with_truth * 85) << "matched aloe points should sit at their true disparity";

    const measured books =
        measure_pair(QString(EPILUNE_SAMPLE) + "/left.jpg", QString(EPILUNE_SAMPLE) + "/right.jpg", cv::Mat());
    std::printf("books: %d of %d matched\n", books.matched, books.total);
    // The books photos are dim: their points must still pass the texture test and find a
    // partner above the correlation threshold (many of those partners are wrong, as the views
    // differ strongly in perspective; rectification deals with that).
    EXPECT_GT(books.matched, books.total / 2) << "dim photos should still measure";
}
