#include "rectify/verdict.h"

#include "support/zevq_fringe_tag.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

rectification_verdict judge_rectification(const zevq_FringesTag& tags, int width, int height)
{
    rectification_verdict v;
    if (tags.rectifyState != 3 || width < 1 || height < 1) return v;
    std::vector<cv::Point2f> used;
    std::vector<double> unused_rows;
    int halves[4] = {0, 0, 0, 0};  // left, right, top, bottom
    for (int i = 0; i < tags.getTags(); ++i) {
        const zevq_FringeTag* t = tags.getNthTag(i);
        const bool matched = t->matchStatus == zevq_FringeTag::Matched || t->matchStatus == zevq_FringeTag::Outlier;
        if (matched) ++v.matched;
        if (t->used) {
            used.emplace_back(float(t->leftX), float(t->leftY));
            ++halves[t->leftX < width / 2.0 ? 0 : 1];
            ++halves[t->leftY < height / 2.0 ? 2 : 3];
        } else if (matched) {
            unused_rows.push_back(
                std::fabs(tags.getRectifyDisparity(t->leftX, t->leftY, t->rightXf(), t->rightYf()).y));
        }
    }
    v.used = int(used.size());
    if (used.size() >= 3) {
        std::vector<cv::Point2f> hull;
        cv::convexHull(used, hull);
        v.hull_share = cv::contourArea(hull) / (double(width) * height);
    }
    v.unused_checked = int(unused_rows.size());
    if (!unused_rows.empty()) {
        std::sort(unused_rows.begin(), unused_rows.end());
        v.unused_p50 = unused_rows[unused_rows.size() / 2];
        v.unused_p95 = unused_rows[std::min(unused_rows.size() - 1, unused_rows.size() * 95 / 100)];
    }
    const char* half_names[4] = {"left", "right", "top", "bottom"};
    for (int k = 0; k < 4 && v.reason.empty(); ++k)
        if (halves[k] == 0)
            v.reason = std::string("no point used lies in the ") + half_names[k] +
                       " half of the image, so the rows there are not checked";
    if (v.reason.empty() && v.hull_share < verdict_least_hull_share)
        v.reason = "the points used cover only " + std::to_string(int(std::lround(v.hull_share * 100))) +
                   "% of the image, so the rows elsewhere are not checked";
    if (v.reason.empty() && v.matched > 0 && v.used < verdict_least_kept_share * v.matched)
        v.reason = "only " + std::to_string(v.used) + " of " + std::to_string(v.matched) +
                   " matched points agree with the result, so it may rest on a few chance matches";
    v.weak = !v.reason.empty();
    return v;
}
