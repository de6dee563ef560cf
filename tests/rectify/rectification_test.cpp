// Fundamental matrix, homographies and the rejection loop.
#include "rectify/rectification.h"
#include "rectify_fixtures.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(rectification, books_pair_ends_either_rectified_or_with_a_stated_failure)
{
    // The hand-held books pair: its left camera is far from level (vertical disparities of
    // -30 to +70 px), so a right-only rectification may not reach the threshold. Whatever
    // happens, it ends cleanly: a rectification within the threshold, or a failure code.
    const zevq_Properties defaults;
    measured_pair pair;
    ASSERT_TRUE(pair.load(QString(EPILUNE_SAMPLE) + "/left.jpg", QString(EPILUNE_SAMPLE) + "/right.jpg", defaults));
    rectify_result result;
    std::vector<rejection_step> steps;
    testing::internal::CaptureStdout();
    const bool ok = rectify_tags(&pair.tags, pair.width, pair.height, read_rectify_settings(defaults), true, &result, &steps);
    testing::internal::GetCapturedStdout();
    if (ok) {
        ASSERT_FALSE(steps.empty());
        EXPECT_LE(steps.back().largest, defaults.item(env::accuracy_threshold).getDouble());
        EXPECT_TRUE(homography_keeps_image(result.H2, pair.width, pair.height));
    } else {
        EXPECT_NE(result.failure, rectify_failure::none);
    }
}
