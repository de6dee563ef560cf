// The fit of a model around the rejection loop: what it keeps of a search of dropped points.
#include "rectify/model_fit.h"
#include "measure/prior.h"
#include "measure/pyramid.h"
#include "pipeline/library_settings.h"
#include "rectify/verdict.h"
#include "rectify_fixtures.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QStringList>
#include <cmath>

namespace {

QString aloe(const char* name)
{
    return QString(EPILUNE_FIXTURES) + "/../data/aloe/" + name;
}

// The fit's inputs for the pair the pipeline measured: its size, and the prior's matches (found
// on pyramids of the test's own) as the features and as the matches the lens is estimated from.
bool inputs_of(const pair_pipeline& pipeline, model_fit_inputs* in)
{
    in->width = pipeline.width();
    in->height = pipeline.height();
    pyramid_store pyramids;
    search_prior prior;
    if (!pyramids.build(pipeline.planes()) || !build_search_prior(pyramids.arrays(), in->width, in->height, &prior))
        return false;
    for (const prior_match& m : prior.matches) in->features.push_back({m.lx, m.ly, m.rx, m.ry});
    in->tolerance = prior_row_tolerance(prior);
    in->lens_matches = [features = in->features](const control_points&) { return features; };
    return true;
}

}  // namespace

// A search of dropped points that leaves the estimate unsound is undone: the points, the
// estimate, the lens and the loop's passes are those of the fit before the search.
TEST(model_fit, a_search_of_dropped_points_that_spoils_the_estimate_is_rolled_back)
{
    settings_store settings;
    settings.item(setting::control_point_count).setValue(150);
    measured_pair pair;
    ASSERT_TRUE(pair.load(aloe("aloeL.jpg"), aloe("aloeR.jpg"), settings));
    pair_pipeline& pipeline = pair.pipeline;

    rectify_settings s = rectify_settings_of(pipeline.settings().rectify);
    s.model = setting::both_images;
    model_fit_inputs in;
    ASSERT_TRUE(inputs_of(pipeline, &in));
    // First a fit with no search, to know what the rollback must come back to.
    control_points expected = pipeline.points();
    lens_state expected_lens;
    rectify_result expected_estimate;
    std::vector<rejection_step> expected_steps;
    ASSERT_TRUE(fit_model(&expected, &expected_lens, s, in, true, &expected_estimate, &expected_steps).rectified);
    ASSERT_FALSE(judge_rectification(expected, in.width, in.height, in.features, in.tolerance, false).weak)
        << "the fit before the search must be sound for the search to run";

    // The "search" throws every used point off its row by a different amount.
    int searches = 0;
    in.search_dropped = [&](control_points* fitted, double) {
        ++searches;
        for (int i = 0; i < fitted->count(); ++i) {
            control_point* p = fitted->point(i);
            if (!p->used) continue;
            p->right_y += (i * 37) % 41 - 20;
            p->sub_right_y += (i * 37) % 41 - 20;
        }
        return 1;
    };
    control_points points = pipeline.points();
    lens_state lens;
    rectify_result estimate;
    std::vector<rejection_step> steps;
    const model_fit_result fit = fit_model(&points, &lens, s, in, true, &estimate, &steps);
    ASSERT_GT(searches, 0) << "the search of dropped points never ran";
    EXPECT_TRUE(fit.rectified) << "the fit before the search stands";
    EXPECT_TRUE(fit.warp_left);
    ASSERT_EQ(points.count(), expected.count());
    for (int i = 0; i < points.count(); ++i) {
        const control_point &a = *points.point(i), &b = *expected.point(i);
        ASSERT_EQ(a.right_y, b.right_y) << "point " << i << " kept the spoiled position";
        ASSERT_EQ(a.used, b.used) << "point " << i;
        ASSERT_EQ(a.match_status, b.match_status) << "point " << i;
    }
    EXPECT_EQ(estimate.H2, expected_estimate.H2);
    EXPECT_EQ(estimate.F, expected_estimate.F);
    EXPECT_EQ(steps.size(), expected_steps.size()) << "the passes of the undone search are dropped";
    EXPECT_EQ(lens.estimate.lens.k[0], expected_lens.estimate.lens.k[0]);
    EXPECT_FALSE(judge_rectification(points, in.width, in.height, in.features, in.tolerance, false).weak);
}

// A pair that is rectified already: the automatic model stops at the right image alone and
// gives exactly what that model gives on its own, saying why.
TEST(model_fit, the_automatic_model_keeps_the_right_image_alone_where_it_is_sound_and_close)
{
    settings_store settings;
    measured_pair automatic, right_only;
    ASSERT_TRUE(automatic.load(aloe("aloeL.jpg"), aloe("aloeR.jpg"), settings));
    settings.item(setting::rectification_model).setValue(setting::right_only);
    ASSERT_TRUE(right_only.load(aloe("aloeL.jpg"), aloe("aloeR.jpg"), settings));
    ASSERT_FALSE(automatic.estimate(true));
    ASSERT_FALSE(right_only.estimate(true));

    const model_choice_figures choice = automatic.pipeline.choice();
    ASSERT_FALSE(choice.trials.empty());
    ASSERT_EQ(choice.trials.size(), 1u) << "no other model needs trying; the right image alone: held-out "
                                        << choice.trials[0].held_score << " px, "
                                        << choice.trials[0].verdict.why.english().toStdString();
    EXPECT_EQ(choice.why.id, reason_id::model_right_sound);
    EXPECT_GE(choice.trials[0].held_out, 12);
    EXPECT_STREQ(automatic.pipeline.form_name(), model_form_name(model_form::right_only));
    EXPECT_FALSE(automatic.pipeline.left_changes());
    EXPECT_EQ(automatic.pipeline.estimate().H2, right_only.pipeline.estimate().H2);
    ASSERT_EQ(automatic.points.count(), right_only.points.count());
    for (int i = 0; i < automatic.points.count(); ++i)
        ASSERT_EQ(automatic.points.point(i)->used, right_only.points.point(i)->used) << "point " << i;
    EXPECT_FALSE(choice.why.english().isEmpty());
    EXPECT_TRUE(right_only.pipeline.choice().trials.empty()) << "a fixed model tries nothing else";
}

// Books, both cameras turned: the area correlation matches much of the plain floor wrongly,
// so few matched points agree with the result, but the prior's features, nearly all on their
// rows, vouch for it. The dropped points are not searched again on rows only the features
// vouch for.
TEST(model_fit, features_vouch_for_a_pair_few_points_agree_with_but_no_search_rests_on_them)
{
    const QString books = QString(EPILUNE_FIXTURES) + "/../data/books/";
    settings_store settings;
    measured_pair pair;
    ASSERT_TRUE(pair.load(books + "left.jpg", books + "right.jpg", settings));
    pair_pipeline& pipeline = pair.pipeline;
    rectify_settings s = rectify_settings_of(pipeline.settings().rectify);
    s.model = setting::both_images;
    model_fit_inputs in;
    ASSERT_TRUE(inputs_of(pipeline, &in));
    int searches = 0;
    in.search_dropped = [&](control_points*, double) {
        ++searches;
        return 0;
    };
    control_points points = pipeline.points();
    lens_state lens;
    rectify_result estimate;
    const model_fit_result fit = fit_model(&points, &lens, s, in, true, &estimate, nullptr);
    ASSERT_TRUE(fit.rectified);
    EXPECT_TRUE(judge_rectification(points, in.width, in.height, in.features, in.tolerance, false, false).weak)
        << "the points alone must leave it doubtful for the features to vouch";
    EXPECT_FALSE(fit.verdict.weak) << fit.verdict.why.english().toStdString();
    EXPECT_TRUE(fit.verdict.features_vouch);
    EXPECT_EQ(searches, 0) << "dropped points were searched again on rows only the features vouch for";
}

// Features found on a coarse level of a large photo may lie several pixels off their rows, and
// the features' tolerance allows for it; the lens is estimated within a tighter threshold, so
// that their errors do not make a lens of a pair that has none: aloe enlarged to 50 megapixels,
// the matches its lens is estimated from.
TEST(model_fit, coarse_features_do_not_make_a_lens_of_a_pair_that_has_none)
{
    std::vector<feature_pair> matches;
    {
        QFile file(QString(EPILUNE_FIXTURES) + "/../data/lens/coarse_matches.txt");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        while (!file.atEnd()) {
            const QStringList v = QString::fromLatin1(file.readLine()).split(' ', Qt::SkipEmptyParts);
            if (v.size() == 4) matches.push_back({v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble()});
        }
    }
    ASSERT_EQ(matches.size(), 779u);
    const int width = 8640, height = 5760;
    const double tolerance = 2.0 + 8.0;  // the tolerance of features found eight times coarser
    ASSERT_FALSE(estimate_lens(matches, width, height, tolerance).lens.none())
        << "within the features' own tolerance their errors fit a lens";

    // The matches as control points (left positions whole, the right ones moved alike).
    control_points points;
    points.resize(int(matches.size()));
    for (size_t i = 0; i < matches.size(); ++i) {
        control_point* p = points.point(int(i));
        const feature_pair& m = matches[i];
        p->left_x = int(std::lround(m.lx));
        p->left_y = int(std::lround(m.ly));
        p->sub_pixel = true;
        p->sub_right_x = m.rx + (p->left_x - m.lx);
        p->sub_right_y = m.ry + (p->left_y - m.ly);
        p->right_x = int(std::lround(p->sub_right_x));
        p->right_y = int(std::lround(p->sub_right_y));
        p->match_status = control_point::Matched;
        p->used = true;
    }
    settings_store settings;
    rectify_settings s = rectify_settings_of(read_pair_settings(settings).rectify);
    s.model = setting::lens_corrected;
    model_fit_inputs in;
    in.width = width;
    in.height = height;
    in.features = matches;
    in.tolerance = tolerance;
    in.lens_matches = [&](const control_points&) { return matches; };
    lens_state lens;
    rectify_result estimate;
    ASSERT_TRUE(fit_model(&points, &lens, s, in, true, &estimate, nullptr).rectified);
    EXPECT_TRUE(lens.estimate.lens.none())
        << "a lens of k " << lens.estimate.lens.k[0] << " was made of the features' errors";
}
