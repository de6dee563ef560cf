// The verdict on a stored rectification: where the used points lie, how many of the matched
// points stayed, and the rows of the matched points that were not used.
#include "rectify/verdict.h"
#include "support/zevq_fringe_tag.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct point {
    int x, y;
    int dy;  // right row - left row
    bool used;
    int status;
};

void fill(zevq_FringesTag* set, const std::vector<point>& points)
{
    set->init();
    set->Resize(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        zevq_FringeTag* t = set->getNthTag(int(i));
        t->leftX = t->rightX = points[i].x;
        t->leftY = points[i].y;
        t->rightY = points[i].y + points[i].dy;
        t->used = points[i].used;
        t->matchStatus = int16_t(points[i].status);
    }
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    set->storeRectification(I, I);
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
    const row rows[] = {
        {"spread", spread(), false, ""},
        {"all in the left half", left_only, true, "right half"},
        {"a small patch in the middle", small, true, "cover only"},
        {"9 of 69 matched points kept", few_kept, true, "only 9 of 69"},
    };
    for (const auto& r : rows) {
        zevq_FringesTag set;
        fill(&set, r.points);
        const rectification_verdict v = judge_rectification(set, 300, 300);
        EXPECT_EQ(v.weak, r.weak) << r.what << ": " << v.reason;
        EXPECT_NE(v.reason.find(r.reason_part), std::string::npos) << r.what << ": " << v.reason;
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
    zevq_FringesTag set;
    fill(&set, p);
    const rectification_verdict v = judge_rectification(set, 300, 300);
    EXPECT_EQ(v.used, 9);
    EXPECT_EQ(v.matched, 19);
    EXPECT_EQ(v.unused_checked, 10);
    EXPECT_DOUBLE_EQ(v.unused_p50, 6.0) << "the middle of 1..10 (upper)";
    EXPECT_DOUBLE_EQ(v.unused_p95, 10.0);
    EXPECT_NEAR(v.hull_share, 240.0 * 240.0 / (300.0 * 300.0), 1e-9);
    EXPECT_FALSE(v.weak) << v.reason;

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
        EXPECT_EQ(f.weak, r.weak) << r.count << " features " << r.dy << " px off: " << f.reason;
    }

    set.clearRectification();
    EXPECT_FALSE(judge_rectification(set, 300, 300).weak) << "nothing to judge without a rectification";
}
