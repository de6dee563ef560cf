#pragma once
// What the measuring and rectifying code hands back, in the pipeline's own terms: its results
// as the figures the front ends show and report, its failures as the pipeline's failure. The
// figures are copies, made when asked for. Only the pipeline's steps include this header.
#include "measure/prior.h"
#include "pipeline/failure.h"
#include "pipeline/pair_figures.h"
#include "rectify/model_fit.h"

// An estimate's failure (none where it rectified; none either where it was cancelled).
failure failure_of(const rectify_result& r);

verdict_figures figures_of(const rectification_verdict& v);
rejection_pass figures_of(const rejection_step& s);
estimate_figures figures_of(const rectify_result& r);
// Not attempted where p is null.
prior_figures figures_of(const search_prior* p);
partner_prediction figures_of(const prior_prediction& made);
model_choice_figures figures_of(const model_choice& choice);
lens_figures figures_of(const lens_estimate& e);
