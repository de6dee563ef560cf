// The verdict on a stored rectification: where the used points lie, how many of the matched
// points stayed, and the rows of the matched points that were not used.
#include "rectify/verdict.h"
#include "pair_model/control_points.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct point {
    int x, y;
    int dy;  // right row - left row
    bool used;
    int status;
    bool refound = false;  // found again on the row the estimate gave
};

// dx: right column - left column of every point.
void fill(control_points* set, const std::vector<point>& points, int dx = 0)
{
    set->init();
    set->resize(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        control_point* t = set->point(int(i));
        t->left_x = points[i].x;
        t->right_x = points[i].x + dx;
        t->left_y = points[i].y;
        t->right_y = points[i].y + points[i].dy;
        t->used = points[i].used;
        t->match_status = int16_t(points[i].status);
        t->refound = points[i].refound;
    }
    set->store_rectification(cv::Matx33d::eye(), cv::Matx33d::eye());
}

// A 3 x 3 grid of used points over a 300 x 300 image.
std::vector<point> spread()
{
    std::vector<point> p;
    for (int y : {30, 150, 270})
        for (int x : {30, 150, 270}) p.push_back({x, y, 0, true, 4});
    return p;
}

}  // namespace

TEST(verdict, weak_where_the_points_used_do_not_hold_the_whole_image)
{
    struct row {
        const char* what;
        std::vector<point> points;
        bool weak;
        const char* reason_part;
    };
    std::vector<point> left_only, small, few_kept = spread();
    for (int y : {30, 150, 270})
        for (int x : {20, 60, 100}) left_only.push_back({x, y, 0, true, 4});
    for (int y : {140, 150, 160})
        for (int x : {140, 150, 160}) small.push_back({x, y, 0, true, 4});
    for (int i = 0; i < 60; ++i) few_kept.push_back({10 + 4 * i, 200, 9, false, 5});
    // Points found again on the rows an estimate gave lie on them by construction: they
    // neither cover the image nor count as kept.
    std::vector<point> few_kept_refound = few_kept, small_refound = small;
    for (auto& p : few_kept_refound)
        if (!p.used) p = {p.x, p.y, 0, true, 4, true};
    for (int y : {20, 280})
        for (int x : {20, 150, 280}) small_refound.push_back({x, y, 0, true, 4, true});
    const row rows[] = {
        {"spread", spread(), false, ""},
        {"all in the left half", left_only, true, "right half"},
        {"a small patch in the middle", small, true, "cover only"},
        {"9 of 69 matched points kept", few_kept, true, "only 9 of 69"},
        {"9 of 69 kept, the other 60 found again on their rows", few_kept_refound, true, "only 9 of 69"},
        {"a small patch, and points over the image found again", small_refound, true, "cover only"},
    };
    for (const auto& r : rows) {
        control_points set;
        fill(&set, r.points);
        const rectification_verdict v = judge_rectification(set, 300, 300);
        EXPECT_EQ(v.weak, r.weak) << r.what << ": " << v.why.english().toStdString();
        EXPECT_NE(v.why.english().toStdString().find(r.reason_part), std::string::npos)
            << r.what << ": " << v.why.english().toStdString();
    }
}

TEST(verdict, unused_matched_points_are_the_independent_check)
{
    std::vector<point> p = spread();
    // Matched but dropped: rows off by 1 .. 10 px; never searched, weak or flat: not counted.
    for (int i = 1; i <= 10; ++i) p.push_back({20 * i, 100, i, false, i % 2 ? 4 : 5});
    p.push_back({50, 50, 99, false, 1});
    p.push_back({60, 60, 99, false, 3});
    p.push_back({70, 70, 99, false, 2});
    control_points set;
    fill(&set, p);
    const rectification_verdict v = judge_rectification(set, 300, 300);
    EXPECT_EQ(v.used, 9);
    EXPECT_EQ(v.matched, 19);
    EXPECT_EQ(v.unused_checked, 10);
    EXPECT_DOUBLE_EQ(v.unused_p50, 6.0) << "the middle of 1..10 (upper)";
    EXPECT_DOUBLE_EQ(v.unused_p95, 10.0);
    EXPECT_NEAR(v.hull_share, 240.0 * 240.0 / (300.0 * 300.0), 1e-9);
    EXPECT_FALSE(v.weak) << v.why.english().toStdString();

    // Independent feature matches: rows within the tolerance keep it sound, rows far off do not,
    // and a handful of them decides nothing.
    struct row {
        int count, dy;
        bool weak;
    } rows[] = {{20, 1, false}, {20, 5, true}, {11, 5, false}};
    for (const auto& r : rows) {
        std::vector<feature_pair> features;
        for (int i = 0; i < r.count; ++i) features.push_back({10.0 * i, 20.0, 10.0 * i + 4, 20.0 + r.dy});
        const rectification_verdict f = judge_rectification(set, 300, 300, features, 3.0);
        EXPECT_EQ(f.features_checked, r.count);
        EXPECT_DOUBLE_EQ(f.features_p50, r.dy);
        EXPECT_EQ(f.weak, r.weak) << r.count << " features " << r.dy << " px off: " << f.why.english().toStdString();
    }

    set.clear_rectification();
    EXPECT_FALSE(judge_rectification(set, 300, 300).weak) << "nothing to judge without a rectification";
}

TEST(verdict, a_pair_no_warp_of_the_right_image_can_rectify_is_told_apart)
{
    // 60 features over a 600 x 400 pair at depths that do not follow the position in the image
    // (disparity 0 .. 100 px). Level cameras, and a right image that is only turned, can be
    // brought level by a homography of the right image; a left camera that is tilted against
    // the baseline puts points of different depth on different rows, which none can.
    struct row {
        const char* what;
        int count;
        double turn_degrees, row_per_disparity;
        bool told;
    } rows[] = {
        {"level cameras", 60, 0, 0, false},
        {"right image turned 10 degrees", 60, 10, 0, false},
        {"left camera tilted", 60, 0, 0.3, true},
        {"tilted, but too few features to tell", 11, 0, 0.3, false},
    };
    for (const auto& r : rows) {
        std::vector<feature_pair> features;
        const double c = std::cos(r.turn_degrees * M_PI / 180), s = std::sin(r.turn_degrees * M_PI / 180);
        for (int i = 0; i < r.count; ++i) {
            const double x = 40 + (i % 10) * 55, y = 30 + (i / 10) * 60, d = (i * 37) % 101;
            // The right camera's point before it is turned about the image centre.
            const double u = x - d - 300, v = y - r.row_per_disparity * d - 200;
            features.push_back({x, y, 300 + c * u - s * v, 200 + s * u + c * v});
        }
        const double floor = right_only_row_floor(features, 600, 400);
        const reason why = right_only_limit(features, 600, 400, 3.0);
        EXPECT_EQ(!why.empty(), r.told) << r.what << ": floor " << floor << " px";
        if (r.count < 12) {
            EXPECT_EQ(floor, -1) << r.what;
        } else if (r.told) {
            EXPECT_GT(floor, 3.0) << r.what;
        } else {
            EXPECT_LT(floor, 0.5) << r.what;
        }
    }
}

TEST(verdict, a_doubtful_result_of_such_a_pair_gives_that_reason)
{
    std::vector<point> p;
    for (int y : {140, 150, 160})
        for (int x : {140, 150, 160}) p.push_back({x, y, 0, true, 4});
    control_points set;
    fill(&set, p);
    std::vector<feature_pair> features;
    for (int i = 0; i < 40; ++i) {
        const double x = 20 + (i % 8) * 35, y = 20 + (i / 8) * 60, d = (i * 37) % 101;
        features.push_back({x, y, x - d, y - 0.3 * d});
    }
    const rectification_verdict v = judge_rectification(set, 300, 300, features, 3.0);
    EXPECT_TRUE(v.weak);
    EXPECT_EQ(v.why.id, reason_id::right_only_limit) << v.why.english().toStdString();
    const rectification_verdict level = judge_rectification(set, 300, 300, {}, 3.0);
    EXPECT_EQ(level.why.id, reason_id::small_coverage)
        << "the pair's own reason otherwise: " << level.why.english().toStdString();
}

TEST(verdict, features_on_their_rows_over_the_image_count_as_coverage)
{
    // Nine used points in the middle of a 300 x 300 pair cover 0.4 % of it; features matched
    // apart from them over the whole image vouch for the rows there only where they are many
    // and most lie on their rows.
    std::vector<point> p;
    for (int y : {140, 150, 160})
        for (int x : {140, 150, 160}) p.push_back({x, y, 0, true, 4});
    control_points set;
    fill(&set, p);
    struct row {
        const char* what;
        int count, off_rows;  // features, and of them those 2 px off their rows (every other one)
        bool weak;
    } rows[] = {
        {"30 features on their rows", 30, 0, false},
        {"30 features, 10 off their rows", 30, 10, false},
        {"30 features, 15 off their rows", 30, 15, true},
        {"20 features on their rows: too few", 20, 0, true},
    };
    for (const auto& r : rows) {
        std::vector<feature_pair> features;
        for (int i = 0; i < r.count; ++i) {
            const double x = 10 + (i % 6) * 55, y = 10 + (i / 6) * 55;
            const bool off = i % 2 == 1 && i / 2 < r.off_rows;
            features.push_back({x, y, x - 5, y + (off ? 2.0 : 0.0)});
        }
        const rectification_verdict v = judge_rectification(set, 300, 300, features, 3.0);
        EXPECT_EQ(v.weak, r.weak) << r.what << ": " << v.why.english().toStdString();
        if (r.weak) {
            EXPECT_EQ(v.why.id, reason_id::small_coverage) << r.what;
            EXPECT_EQ(v.features_on_rows, 0) << r.what;
        } else {
            EXPECT_GT(v.covered_share, 0.5) << r.what;
            EXPECT_LT(v.hull_share, 0.01) << r.what << ": the used points' own share is kept apart";
        }
    }
}

TEST(verdict, the_coverage_is_judged_against_the_part_both_photos_show)
{
    // Used points on a square patch of a 300 x 300 pair. Where the scene lies 90 px further
    // left in the right photo, the right photo shows the left image's columns from 90 on only
    // (70 %), and nothing could be matched left of them; the coverage is judged against that
    // part, but never against less than half of the image.
    struct row {
        const char* what;
        int side, dx;
        bool weak;
        reason_id why;
        const char* share;  // the share the reason names
    } rows[] = {
        {"19 % of a pair both photos show whole", 130, 0, true, reason_id::small_coverage, "19"},
        {"19 % of the image, 27 % of the common part", 130, -90, false, reason_id::none, ""},
        {"11 % of the image, 16 % of the common part", 100, -90, true, reason_id::small_common_coverage, "16"},
        {"11 % of the image, the common part taken as half of it", 100, -240, true, reason_id::small_common_coverage,
         "22"},
    };
    for (const auto& r : rows) {
        std::vector<point> p;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) p.push_back({100 + i * r.side / 2, 90 + j * r.side / 2, 0, true, 4});
        control_points set;
        fill(&set, p, r.dx);
        const rectification_verdict v = judge_rectification(set, 300, 300);
        EXPECT_EQ(v.weak, r.weak) << r.what << ": " << v.why.english().toStdString();
        EXPECT_EQ(v.why.id, r.why) << r.what << ": " << v.why.english().toStdString();
        if (r.weak) {
            EXPECT_EQ(v.why.values.value(0).toStdString(), r.share) << r.what;
        }
    }
    control_points set;
    fill(&set, spread(), -90);
    EXPECT_NEAR(judge_rectification(set, 300, 300).common_share, 45.0 / 64, 1e-9) << "grid columns from 90 px on";
}

TEST(verdict, features_nearly_all_on_their_rows_vouch_for_a_result_few_points_agree_with)
{
    // 9 points used of 69 matched, the other 60 far off their rows, as where the area
    // correlation matched much of a plain floor wrongly: doubtful on the points alone, but not
    // where nine in ten of many independent features lie on their rows, unless vouching is
    // not asked for.
    std::vector<point> p = spread();
    for (int i = 0; i < 60; ++i) p.push_back({10 + 4 * i, 200, 9, false, 5});
    control_points set;
    fill(&set, p);
    struct row {
        const char* what;
        int count, off_rows;  // features, and of them those 2 px off their rows
        bool may_vouch, weak;
    } rows[] = {
        {"no features", 0, 0, true, true},
        {"30 features on their rows", 30, 0, true, false},
        {"27 of 30 on their rows", 30, 3, true, false},
        {"24 of 30 on their rows", 30, 6, true, true},
        {"20 features on their rows: too few", 20, 0, true, true},
        {"30 on their rows, vouching not asked for", 30, 0, false, true},
    };
    for (const auto& r : rows) {
        std::vector<feature_pair> features;
        for (int i = 0; i < r.count; ++i) {
            const double x = 10 + (i % 6) * 55, y = 10 + (i / 6) * 55;
            features.push_back({x, y, x - 5, y + (i < r.off_rows ? 2.0 : 0.0)});
        }
        const rectification_verdict v = judge_rectification(set, 300, 300, features, 3.0, true, r.may_vouch);
        EXPECT_EQ(v.weak, r.weak) << r.what << ": " << v.why.english().toStdString();
        EXPECT_EQ(v.features_vouch, !r.weak) << r.what;
        if (r.weak) {
            EXPECT_EQ(v.why.id, reason_id::few_agree) << r.what << ": " << v.why.english().toStdString();
        }
    }
}
