#pragma once
// The rectification of a pair under its model, with the lens of the pair: which lens is
// applied, whether the left image is turned too, the rejection loop, and (where both images
// are turned) the search of dropped points on the rows of a sound estimate, kept only where
// it leaves the estimate sound. The lens is estimated whatever the model (where it bends rows,
// a rectification that does not correct it is doubtful) and kept between fits while the
// matches it rests on stay the same.
#include "rectify/estimate.h"
#include "rectify/lens_estimate.h"
#include "rectify/rejection_loop.h"
#include "rectify/verdict.h"

#include <functional>
#include <vector>

class control_points;

// What a fit takes of the pair besides its control points.
struct model_fit_inputs {
    int width = 0, height = 0;
    // The prior's matches (the verdict's check, and what the estimate of both images rests on
    // too), and how far off their rows they may lie (px).
    std::vector<feature_pair> features;
    double tolerance = 0;
    // How many full-resolution px one px of the level the control points were searched on is
    // (1 where they were searched at full resolution), and the features' tolerance in px of that
    // level (0: tolerance).
    double work_scale = 1;
    double work_tolerance = 0;
    // The matches the lens is estimated from, as the given control points now are.
    std::function<std::vector<feature_pair>(const control_points& points)> lens_matches;
    // Searches the dropped points of *points again on the rows of the rectification set in
    // them, within the threshold (px); how many were found again. Null: none is searched.
    std::function<int(control_points* points, double threshold)> search_dropped;
    // Asked before each pass of the rejection loop; true stops the fit (null: never).
    std::function<bool()> cancelled;
};

// The lens of a pair and the matches it was estimated from, kept between fits.
struct lens_state {
    lens_estimate estimate;
    std::vector<feature_pair> matches;
    double tolerance = -1;
};

// How a fit treats the pair: its lens corrected or not, the left image turned too or kept as
// it is. In the order the automatic choice tries them, the simplest first.
enum class model_form { right_only, right_only_lens, both_images, both_lens };
// The form's name in English, as the settings name the fixed models.
const char* model_form_name(model_form form);
// The form a fixed rectification_model asks for (automatic has none: right_only).
model_form form_of_model(int model);
inline bool form_turns_left(model_form f)
{
    return f == model_form::both_images || f == model_form::both_lens;
}
inline bool form_corrects_lens(model_form f)
{
    return f == model_form::right_only_lens || f == model_form::both_lens;
}

// One model as the automatic choice tried it. Held-out rows: |row difference| after the
// rectification of features the fit did not rest on (px); -1 where too few were held out.
// The score the models are compared by is their root mean square, each clipped at the
// features' tolerance: the rows over the whole image count, a false match no more than any
// point off by the tolerance.
struct model_trial {
    model_form form = model_form::right_only;
    bool rectified = false;
    rectify_failure failure = rectify_failure::none;  // where not rectified
    rectification_verdict verdict;                    // where rectified
    int held_out = 0;
    double held_p50 = -1, held_p95 = -1, held_score = -1;
    bool sound() const { return rectified && !verdict.weak; }
};

// Why the automatic choice took its model.
enum class choice_why {
    fixed,           // not automatic: the settings' model
    right_sound,     // the right image alone is sound and so close on its rows that no model can be clearly better
    within_margin,   // the simplest sound model whose held-out rows (score and median) are within the margins of the
                     // best's
    simplest_sound,  // the simplest sound model (too few held-out features to compare)
    only_sound,      // the only sound model
    none_sound,      // no model is sound: the one whose held-out rows agree best (or the simplest rectified)
    none_rectified   // no model rectified the pair: the right image alone's failure
};

struct model_choice {
    choice_why why = choice_why::fixed;
    double margin = 0;                // px, the margin within the best's held-out score
    double median_margin = 0;         // px, the margin within the best's held-out median
    std::vector<model_trial> trials;  // in the order tried
};

// Why the automatic choice took its model, in words of the words table; none for a fixed model.
reason choice_reason(const model_choice& choice);

struct model_fit_result {
    bool rectified = false;  // false: the estimate says why (its failure)
    bool warp_left = false;  // the left image is turned too
    lens_model applied;      // the lens the rectification applies (none but with the lens corrected)
    model_form form = model_form::right_only;
    rectification_verdict verdict;  // where rectified
    model_choice choice;
    // The fit was stopped through the inputs' cancelled: nothing else here holds (fit_model
    // has put the points, the lens and the steps back as they were, with no rectification).
    bool cancelled = false;
};

// Fits the rectification of the settings' model to *points (their rectification, lens and
// used marks set as the fit leaves them) with settings' threshold ceiling already set;
// iterate: with the rejection loop (its passes into *steps). *lens is estimated afresh where
// its matches changed. A search of dropped points that leaves the estimate failed or weak is
// undone: points, estimate, lens and steps are then as the first fit left them. The verdict
// is judged (a model that leaves the lens uncorrected where it bends rows is weak).
//
// With the automatic model, the forms are fitted from the same points in turn, simplest
// first, each judged by its verdict and by the rows of a share of the features that no fit
// rests on; the simplest sound form whose held-out rows are within a margin of the best's is
// kept (points, estimate, lens and steps as its fit left them).
//
// inputs.cancelled is asked before each pass; a fit it stops leaves the points (without a
// rectification), the lens and the steps as they were before it, and an empty estimate.
model_fit_result fit_model(control_points* points, lens_state* lens, const rectify_settings& settings,
                           const model_fit_inputs& inputs, bool iterate, rectify_result* estimate,
                           std::vector<rejection_step>* steps);

// How far the lens moves the rows of partners apart between the photos (px): a homography of
// the right image follows the lens at one depth only. Measured over a grid of the image at the
// disparities of the used control points and the features (nearly all of them up to the
// largest); 0 without a lens.
double lens_row_parting(const lens_model& lens, const control_points& points, const std::vector<feature_pair>& features,
                        int width, int height);

// The features at their positions with the lens corrected (those it cannot map left out).
std::vector<feature_pair> corrected_features(const std::vector<feature_pair>& features, const lens_model& lens);
