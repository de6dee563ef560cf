// Correlation matching: the fast search against a direct evaluation of every candidate,
// and the behaviour of the search on known cases.
#include "measure/matching.h"
#include "../common/address_space.h"
#include "measure_fixtures.h"
#include "pair_model/control_points.h"
#include "support/arithmetic.h"
#include "support/correlation.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <random>

namespace {

// The search written out plainly: every candidate copied, tested and correlated.
bool direct_match_at_level(const pyramid_arrays& p, const measure_settings& s, int level, int x, int y,
                           level_search* out, bool reduced)
{
    // The centre of the search comes in through out, where the result also goes, so it is saved
    // before anything is written there.
    const int rx0 = out->rx, ry0 = out->ry;
    if (level < 0 || level > 3) return false;
    real_plane left[3];
    real_plane right[3];
    const int count = s.match_gray ? 1 : 3;
    for (int k = 0; k < count; ++k) {
        // Plane 3 is the gray one, planes 0 to 2 are the colours. The last argument picks the
        // image, 0 for left and 1 for right.
        left[k] = pyramid_plane(p, s.match_gray ? 3 : k, level, 0);
        right[k] = pyramid_plane(p, s.match_gray ? 3 : k, level, 1);
    }
    int sx = s.search_range_x, sy = s.search_range_y;
    // A reduced search takes an eighth of the range, rounded up, in cells of the given level: 6
    // becomes 1, 24 becomes 3, 64 becomes 8. A range of 0 stays 0, and the search then fails
    // instead of trying only the start.
    if (reduced) {
        sx = int(std::ceil(sx * 0.125));
        sy = int(std::ceil(sy * 0.125));
        if (sx < 1 || sy < 1) return false;
    }
    int t = s.template_half_size;
    // The template halves with each level and rounds up, so it never reaches 0 from a positive
    // setting: 5 gives 3 at level 1, and 12 gives 2 at level 3.
    if (level > 0) t = int(std::ceil(t * std::pow(0.5, level)));
    if (t < 1) return false;
    sample_matrix<double> templ[3];
    // A template that does not fit fails the whole search, whereas a candidate that does not fit
    // is only skipped further down.
    for (int k = 0; k < count; ++k)
        if (!copy_window(left[k], x, y, t, &templ[k])) return false;
    // A template without texture is a result and not a failure: status 2 at the unchanged start
    // position, with true returned.
    if (!has_texture(count, s.min_window_std_dev, templ)) {
        *out = level_search{rx0, ry0, 2, 0.0, false};
        return true;
    }
    // Starts far below the correlations, so that the first candidate measured becomes the best one
    // even when it correlates badly.
    double best = -10000;
    int bdx = 0, bdy = 0;
    bool any = false;
    // The order of the loops is part of the result. With the strict comparison below, the first of
    // several equal candidates wins, which is the one with the smallest dx and then the smallest
    // dy.
    for (int dx = -sx; dx <= sx; ++dx)
        for (int dy = -sy; dy <= sy; ++dy) {
            sample_matrix<double> cand[3];
            bool inside = true;
            for (int k = 0; k < count; ++k) inside = inside && copy_window(right[k], rx0 + dx, ry0 + dy, t, &cand[k]);
            // Candidates partly outside the right image or without texture drop out one by one;
            // the others still compete.
            if (!inside || !has_texture(count, s.min_window_std_dev, cand)) continue;
            double v[3], m = 0;
            for (int k = 0; k < count; ++k) image_correlation(templ[k], cand[k], false, &v[k]);
            // One score in m stands for all the channels compared, and a negative return drops the
            // candidate.
            if (largest_value(count, v, m) < 0) continue;
            if (m > best) {
                best = m;
                bdx = dx;
                bdy = dy;
                any = true;
            }
        }
    // With no candidate left the answer is the same as for a template without texture: status 2 at
    // the start position.
    if (!any) {
        *out = level_search{rx0, ry0, 2, 0.0, false};
        return true;
    }
    // Only a minimum strictly above the best rejects it, so equality gives status 4. A rejected
    // best (status 3) still reports its position and correlation.
    const short status = s.min_correlation > best ? 3 : 4;
    *out = level_search{rx0 + bdx, ry0 + bdy, status, best, status == 4};
    return true;
}

// The range is the same both ways, so a range of 5 means 11 x 11 candidates. The pyramid search is
// off until a test turns it on.
measure_settings settings_for(int t, int range, double min_std, double min_corr)
{
    measure_settings s;
    s.template_half_size = t;
    s.search_range_x = range;
    s.search_range_y = range;
    s.min_window_std_dev = min_std;
    s.min_correlation = min_corr;
    s.pyramid_search = false;
    return s;
}

// Runs both searches from the same start. Position, status and acceptance must agree exactly,
// while the correlation may differ by rounding. When both refuse to search there is nothing more
// to compare. The ASSERT leaves only this helper, so the calling test goes on with its next case.
void expect_same(const pyramid_arrays& p, const measure_settings& s, int level, int x, int y, int rx, int ry,
                 bool reduced, const char* what)
{
    level_search fast, direct;
    fast.rx = direct.rx = rx;
    fast.ry = direct.ry = ry;
    const bool ok_fast = match_at_level(p, s, level, x, y, &fast, reduced);
    const bool ok_direct = direct_match_at_level(p, s, level, x, y, &direct, reduced);
    ASSERT_EQ(ok_fast, ok_direct) << what;
    if (!ok_fast) return;
    EXPECT_EQ(fast.rx, direct.rx) << what << " at (" << x << "," << y << ") level " << level;
    EXPECT_EQ(fast.ry, direct.ry) << what << " at (" << x << "," << y << ") level " << level;
    EXPECT_EQ(fast.status, direct.status) << what;
    EXPECT_EQ(fast.accepted, direct.accepted) << what;
    EXPECT_NEAR(fast.correlation, direct.correlation, 1e-9) << what;
}

// The same seed gives the same image. The upper bound of the fill is exclusive, so values run from
// 0 to 255. GaussianBlur needs an odd kernel, hence blur | 1; a blur of 0 or 1 leaves the raw
// noise.
cv::Mat noise(int w, int h, unsigned seed, int blur)
{
    cv::Mat m(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    if (blur > 1) cv::GaussianBlur(m, m, cv::Size(blur | 1, blur | 1), 0);
    return m;
}

// Moves the content by dx to the right and dy down. Whole-pixel shifts with nearest-neighbour
// sampling copy the pixels unchanged, which is what lets a test expect a correlation of 1. The
// uncovered strip is filled by reflection.
cv::Mat shifted(const cv::Mat& m, int dx, int dy)
{
    cv::Mat out;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::warpAffine(m, out, shift, m.size(), cv::INTER_NEAREST, cv::BORDER_REFLECT);
    return out;
}

}  // namespace

TEST(matching, fast_search_equals_the_direct_evaluation)
{
    test_pair random_pair, real_pair, tie_pair;
    ASSERT_TRUE(random_pair.set(noise(160, 120, 7, 5), noise(160, 120, 8, 5)));
    ASSERT_TRUE(real_pair.load(std::string(EPILUNE_SAMPLE) + "/left.jpg", std::string(EPILUNE_SAMPLE) + "/right.jpg"));
    // A periodic pattern gives candidates of exactly equal correlation.
    cv::Mat tile = noise(8, 8, 3, 0), periodic;
    // 30 tiles down and 40 across make 320 x 240 pixels with a period of 8. A range of 9 then
    // holds the offsets -8, 0 and 8 each way, nine equal candidates, and the direct search settles
    // on (-8, -8). A fast search that visits candidates in another order must still return that
    // one.
    cv::repeat(tile, 30, 40, periodic);
    ASSERT_TRUE(tie_pair.set(periodic, periodic));

    // The two border rows start where the window itself does not fit: half size 4 around x = 158
    // reaches column 162 of an image 160 wide. Such a start is no candidate, but others in the
    // range are.
    struct row {
        test_pair* pair;
        const char* what;
        int t, range;
        double min_std, min_corr;
        bool gray;
        int x, y, rx, ry;
    } rows[] = {
        {&random_pair, "random colour", 5, 6, 300, 0.5, false, 60, 50, 62, 49},
        {&random_pair, "random grey", 4, 5, 300, 0.5, true, 80, 60, 80, 60},
        {&random_pair, "at the border", 5, 8, 300, 0.5, false, 6, 6, 3, 4},
        {&random_pair, "past the right border", 4, 9, 300, 0.5, false, 150, 100, 158, 115},
        {&random_pair, "high texture threshold", 5, 6, 4000, 0.5, false, 60, 50, 60, 50},
        {&real_pair, "books colour", 12, 24, 300, 0.7, false, 300, 250, 290, 252},
        {&real_pair, "books grey", 8, 16, 300, 0.7, true, 150, 300, 150, 300},
        {&real_pair, "books dark corner", 6, 10, 100, 0.7, false, 30, 420, 30, 420},
        {&tie_pair, "periodic ties", 5, 9, 300, 0.5, false, 60, 40, 60, 40},
    };
    for (const auto& r : rows) {
        measure_settings s = settings_for(r.t, r.range, r.min_std, r.min_corr);
        s.match_gray = r.gray;
        expect_same(r.pair->pyramids.arrays(), s, 0, r.x, r.y, r.rx, r.ry, false, r.what);
        // The same case at level 1 with halved positions and the reduced range: half size 5 and
        // range 6 become 3 and 1.
        expect_same(r.pair->pyramids.arrays(), s, 1, r.x / 2, r.y / 2, r.rx / 2, r.ry / 2, true, r.what);
    }

    // Many random positions on the real pair, also with a large search (the float screen).
    std::mt19937 gen(11);
    // A position too near the border makes both searches return false, which expect_same counts as
    // agreement. The standard library is free in how it maps the generator to a range, so the
    // positions may differ between platforms.
    std::uniform_int_distribution<int> px(0, 611), py(0, 458);
    measure_settings wide = settings_for(10, 40, 300, 0.7), wider = settings_for(12, 48, 300, 0.7);
    for (int i = 0; i < 12; ++i) {
        const int x = px(gen), y = py(gen);
        expect_same(real_pair.pyramids.arrays(), i % 2 ? wide : wider, 0, x, y, x - 8, y + 2, false, "books random");
    }
    // A range of 80 holds 21 multiples of the period each way, so 441 candidates tie here.
    measure_settings ties = settings_for(8, 80, 300, 0.5);
    expect_same(tie_pair.pyramids.arrays(), ties, 0, 160, 120, 160, 120, false, "periodic ties, wide");
}

TEST(matching, known_shift_is_found_exactly_in_both_modes)
{
    const cv::Mat left = cv::imread(std::string(EPILUNE_SAMPLE) + "/left.jpg", cv::IMREAD_COLOR);
    test_pair pair;
    ASSERT_TRUE(pair.set(left, shifted(left, -13, 5)));  // right content = left moved left 13, down 5
    measure_settings s = settings_for(12, 32, 300, 0.7);
    // Neither -13 nor 5 is a multiple of 8, so level 3 can only come near the shift, and the finer
    // levels have to bring it to the exact pixel.
    for (bool pyramid : {false, true}) {
        s.pyramid_search = pyramid;
        control_point point;
        point.left_x = point.right_x = 300;
        point.left_y = point.right_y = 220;
        point.set_level_positions();
        ASSERT_TRUE(match_control_point(pair.pyramids.arrays(), s, &point)) << "pyramid " << pyramid;
        EXPECT_EQ(point.disparity_x, -13) << "pyramid " << pyramid;
        EXPECT_EQ(point.disparity_y, 5) << "pyramid " << pyramid;
        EXPECT_EQ(point.match_status, 4);
        EXPECT_TRUE(point.used);
        EXPECT_NEAR(point.correlation, 1.0, 1e-9);
    }
}

TEST(matching, statuses_for_flat_weak_and_boundary_cases)
{
    cv::Mat grey(100, 100, CV_8UC3, cv::Scalar(90, 90, 90));
    test_pair flat;
    ASSERT_TRUE(flat.set(grey, grey));
    measure_settings s = settings_for(5, 6, 300, 0.7);
    control_point point;
    point.left_x = point.right_x = 50;
    point.left_y = point.right_y = 47;
    point.set_level_positions();
    ASSERT_TRUE(match_control_point(flat.pyramids.arrays(), s, &point));
    EXPECT_EQ(point.match_status, 2);
    EXPECT_EQ(point.correlation, 0.0);
    EXPECT_FALSE(point.used);
    EXPECT_EQ(point.right_x, 50) << "single mode keeps the position";
    s.pyramid_search = true;
    // The point still carries the result of the single-mode search, so it is reset and its
    // positions are set again.
    point.init();
    point.left_x = point.right_x = 50;
    point.left_y = point.right_y = 47;
    point.set_level_positions();
    ASSERT_TRUE(match_control_point(flat.pyramids.arrays(), s, &point));
    EXPECT_EQ(point.match_status, 2);
    // Without texture nothing moves the point, yet it does not return to 50: level 3 starts at
    // cell 7, and 7 x 8 = 56. In the same way 47 gives cell 6 and then 48.
    EXPECT_EQ(point.right_x, 56) << "8 x ceil(50 / 8)";
    EXPECT_EQ(point.right_y, 48) << "8 x ceil(47 / 8)";

    // Unrelated textures: a weak best; min_correlation equal to the best accepts.
    test_pair unrelated;
    ASSERT_TRUE(unrelated.set(noise(100, 100, 1, 3), noise(100, 100, 2, 3)));
    measure_settings weak = settings_for(5, 4, 300, 0.99);
    level_search r;
    r.rx = 50;
    r.ry = 50;
    ASSERT_TRUE(match_at_level(unrelated.pyramids.arrays(), weak, 0, 50, 50, &r, false));
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.accepted);
    // The second search must arrive at the very same double as the first, since a last bit lower
    // would turn status 4 into 3.
    weak.min_correlation = r.correlation;
    level_search again;
    again.rx = 50;
    again.ry = 50;
    ASSERT_TRUE(match_at_level(unrelated.pyramids.arrays(), weak, 0, 50, 50, &again, false));
    EXPECT_EQ(again.status, 4) << "a best equal to the minimum is accepted";

    // Range 0: single mode tries only dx = 0; pyramid mode cannot search.
    measure_settings zero = settings_for(5, 0, 300, 0.0);
    level_search z;
    z.rx = 50;
    z.ry = 50;
    // The position is the start whatever the correlation turns out to be, so the status is not
    // checked.
    ASSERT_TRUE(match_at_level(unrelated.pyramids.arrays(), zero, 0, 50, 50, &z, false));
    EXPECT_EQ(z.rx, 50);
    EXPECT_EQ(z.ry, 50);
    // An eighth of 0 is still 0, which the reduced search refuses.
    zero.pyramid_search = true;
    control_point failing;
    failing.left_x = failing.right_x = 50;
    failing.left_y = failing.right_y = 50;
    failing.set_level_positions();
    failing.match_status = 1;
    EXPECT_FALSE(match_control_point(unrelated.pyramids.arrays(), zero, &failing));
    EXPECT_EQ(failing.match_status, 1) << "a failed search leaves the tag unchanged";

    // A template that does not fit fails the search.
    level_search edge;
    // Half size 5 around (2, 2) would begin at -3 in both directions.
    edge.rx = 2;
    edge.ry = 2;
    EXPECT_FALSE(match_at_level(unrelated.pyramids.arrays(), s, 0, 2, 2, &edge, false));
}

TEST(matching, pyramid_levels_refine_twice_the_coarser_result)
{
    const cv::Mat left = cv::imread(std::string(EPILUNE_SAMPLE) + "/left.jpg", cv::IMREAD_COLOR);
    test_pair pair;
    ASSERT_TRUE(pair.set(left, shifted(left, -40, 0)));
    // An eighth of 64 is 8 cells at level 3, enough for the 5 cells that 40 pixels make there.
    measure_settings s = settings_for(12, 64, 300, 0.7);
    level_search coarse;
    coarse.rx = int(std::ceil(320 / 8.0));
    coarse.ry = int(std::ceil(200 / 8.0));
    ASSERT_TRUE(match_at_level(pair.pyramids.arrays(), s, 3, 40, 25, &coarse, true));
    EXPECT_EQ(coarse.rx, 35) << "-40 px is -5 at level 3";
    level_search fine;
    // One cell of level 3 spans two of level 2, so the coarse result is doubled to start the finer
    // search: 35 becomes 70, which is 80 - 40 / 4.
    fine.rx = 2 * coarse.rx;
    fine.ry = 2 * coarse.ry;
    ASSERT_TRUE(match_at_level(pair.pyramids.arrays(), s, 2, 80, 50, &fine, true));
    EXPECT_NEAR(fine.rx, 70, 1);
    level_search whole;
    whole.rx = 320;
    whole.ry = 200;
    ASSERT_TRUE(match_coarse_to_fine(pair.pyramids.arrays(), s, 320, 200, &whole));
    EXPECT_EQ(whole.rx, 280);
    EXPECT_EQ(whole.ry, 200);
}

TEST(matching, a_search_without_memory_for_its_ranges_fails_with_a_reason_and_leaves_the_point)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves its own memory and ends the process when it runs out";
#endif
    // In a process of its own: the heap of this one may hold freed blocks large enough for the
    // search's buffers, and then nothing would be asked of the system.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the lowered limit never touches the other tests.
    // Its outcome comes back only as the exit code, 0 when all conditions hold; the line on stderr
    // shows which one did not. The range of 5000 reaches past the whole 1500 x 1500 image, while
    // the limit leaves 64 MiB above what is in use.
    EXPECT_EXIT(
        {
            test_pair pair;
            pair.set(noise(1500, 1500, 5, 3), noise(1500, 1500, 6, 3));
            measure_settings wide = settings_for(10, 5000, 0, 0.5);
            control_point point;
            point.left_x = point.right_x = 750;
            point.left_y = point.right_y = 750;
            point.set_level_positions();
            point.match_status = 1;
            // Once without a limit, so that every worker thread exists before it.
            control_point warm = point;
            measure_settings narrow = wide;
            narrow.search_range_x = narrow.search_range_y = 20;
            const bool warmed = match_control_point(pair.pyramids.arrays(), narrow, &warm);
            rlimit tight;
            ::getrlimit(RLIMIT_AS, &tight);
            tight.rlim_cur = address_space_in_use() + (64u << 20);  // the whole-image search needs some 300 MB
            ::setrlimit(RLIMIT_AS, &tight);
            reason error;
            const bool matched = match_control_point(pair.pyramids.arrays(), wide, &point, nullptr, &error);
            std::fprintf(stderr, "warmed %d, matched %d, error \"%s\", status %d\n", warmed, matched,
                         error.english().toLocal8Bit().constData(), point.match_status);
            std::_Exit(warmed && !matched && error.id == reason_id::search_memory &&
                               point.match_status == control_point::NotSearched && point.right_x == 750
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "");
}
