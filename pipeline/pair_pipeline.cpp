/*
 * Carries one stereo pair from its files to the images written, handing its planes to the
 * measuring and rectifying code and turning what comes back into failure values and figures.
 * Loading fills six planes, prepare_search derives the pyramids and the prior from them, and
 * matching reads both to fill the control points. rectify fits a model to those points, and warp
 * resamples the photos through the homographies stored in the points. A width of 0 means that no
 * pair is held, and prepared_ decides whether points may be searched. Starting a pair forgets the
 * measurement, and rectify and warp each begin by dropping the rectified planes, so old planes do
 * not stand beside a new estimate.
 */
#include "pipeline/pair_pipeline.h"

#include "measure/dropped_search.h"
#include "measure/matching.h"
#include "measure/point_layout.h"
#include "measure/prior.h"
#include "measure/pyramid.h"
#include "photo_files/image_files.h"
#include "photo_files/image_pair.h"
#include "photo_files/photo_exif.h"
#include "photo_files/stereo_file.h"
#include "pipeline/library_figures.h"
#include "pipeline/library_settings.h"
#include "rectify/anaglyph.h"
#include "rectify/model_fit.h"
#include "rectify/projective_warp.h"
#include "rectify/rectified_frame.h"
#include "rectify/rejection_loop.h"
#include "rectify/verdict.h"
#include "support/file_names.h"
#include "support/settings_store.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <opencv2/core.hpp>
#include <string>

namespace {

// The measuring settings for a width x height pair (settings_for_image).
measure_settings measuring(const pair_settings& settings, int width, int height)
{
    // Worked out afresh from the current settings at every call, so settings changed between two
    // steps take effect at the next one without anything to invalidate.
    return settings_for_image(measure_settings_of(settings.measure), width, height);
}

}  // namespace

// The header only declares this type, which keeps the measuring and rectifying types out of it.
// The prior has three states: null (not tried), held but invalid (tried and not made) and valid.
// Code that wants to use the prior for a search or a fit goes through valid_prior(), which folds
// the first two into null.
struct pair_pipeline::state {
    pyramid_store pyramids;
    std::shared_ptr<search_prior> prior;  // null when not attempted
    rectify_result estimate;
    rectification_verdict verdict;
    model_form form = model_form::right_only;
    model_choice choice;
    // The lens of the pair, with the matches and the tolerance it was estimated from.
    lens_state lens;

    // The prior when it was made; null without one (not asked for, or not made).
    const search_prior* valid_prior() const { return prior && prior->valid ? prior.get() : nullptr; }
    // The prior's matches as the verdict takes them, and how far off their rows they may lie.
    std::vector<feature_pair> features() const;
    // (level: in px of that pyramid level; full resolution by default.)
    double feature_tolerance(int level = 0) const;
    // The matches the lens is estimated from: the prior's candidates and the matched points.
    std::vector<feature_pair> lens_matches(const control_points& points) const;
};

pair_pipeline::pair_pipeline() : state_(std::make_unique<state>()) {}

// Defaulted here and not in the header because unique_ptr needs the complete type of state to
// destroy it.
pair_pipeline::~pair_pipeline() = default;

// Runs a step and turns what it throws into a failure value. The order of the handlers matters:
// bad_alloc and cv::Exception both derive from std::exception, so the general handler has to come
// last or it would take them as library failures.
failure pair_pipeline::guarded(const std::function<failure()>& step)
{
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return failure(failure_code::memory);
    } catch (const cv::Exception& e) {
        // OpenCV reports an allocation that did not fit as an exception of its own, so this case
        // is joined with bad_alloc and callers see one memory code for both.
        if (e.code == cv::Error::StsNoMem) return failure(failure_code::memory);
        failure f(failure_code::library);
        f.detail = reason(reason_id::library_words, {QString::fromStdString(e.what()).trimmed()});
        return f;
    } catch (const std::exception& e) {
        failure f(failure_code::library);
        f.detail = reason(reason_id::library_words, {QString::fromLocal8Bit(e.what())});
        return f;
    }
}

// The pyramids, the prior and prepared_ are left alone, so points can be laid out and searched
// again on the same pair without another prepare_search.
void pair_pipeline::forget_measurement()
{
    points_.init();
    state_->estimate = rectify_result();
    state_->verdict = rectification_verdict();
    state_->form = model_form::right_only;
    state_->choice = model_choice();
    state_->lens = lens_state();
    drop_rectified();
}

void pair_pipeline::readmit_dropped_points()
{
    for (int i = 0; i < points_.count(); ++i) {
        control_point* t = points_.point(i);
        // Only points marked Outlier come back. A point that is Matched but has its used mark off
        // keeps it off, so a choice made by hand is not undone here.
        if (t->match_status != control_point::Outlier) continue;
        t->match_status = control_point::Matched;
        t->used = true;
    }
}

void pair_pipeline::drop_rectified()
{
    for (auto& plane : rectified_) plane.free();
    warped_ = left_warped_ = false;
}

// Resets the fields that describe a pair but leaves planes_ and the pyramids as they are.
// accept_planes relies on this, as its planes are filled before the call, and take_pair reads into
// memory that may already be there. With the width at 0, has_pair() is false until the caller sets
// the new size.
void pair_pipeline::start_pair(const QString& left, const QString& right)
{
    forget_measurement();
    prepared_ = false;
    state_->prior.reset();
    prior_failure_ = reason();
    width_ = height_ = 0;
    left_file_ = left;
    right_file_ = right;
    exif_[0].clear();
    exif_[1].clear();
    one_file_ = views_swapped_ = false;
    left_released_ = false;
    // The judgement belongs to the samples of the pair before, so it goes back to not judged.
    photos_8_bit_ = -1;
}

bool pair_pipeline::photos_8_bit() const
{
    // Judged once over all six planes and then remembered. Whatever frees a loaded plane of a pair
    // still held has to call this first, since the samples cannot be judged afterwards.
    if (photos_8_bit_ < 0) photos_8_bit_ = planes_hold_8_bit_samples(planes_, 6) ? 1 : 0;
    return photos_8_bit_ == 1;
}

void pair_pipeline::release_search()
{
    // Cleared together with the levels: match_point and match_points check this mark before they
    // touch the pyramid arrays.
    prepared_ = false;
    state_->pyramids.release();
    // The search's working buffers were had on many threads: what they freed goes back too.
    trim_heap();
}

void pair_pipeline::release_left_photo()
{
    // left_changes() guards the case where the rectified left image is an output of its own, which
    // must not be given up here.
    if (!has_pair() || left_released_ || left_changes()) return;
    photos_8_bit();
    left_released_ = true;
    for (int k = 0; k < 3; ++k) planes_[k].free();
    // As the left image is unchanged by the rectification, a warped copy of it is freed too. With
    // left_warped_ false, rectified_left() then leads to the loaded planes, which are empty by
    // now.
    if (left_warped_)
        for (int k = 0; k < 3; ++k) rectified_[k].free();
    left_warped_ = false;
}

void pair_pipeline::clear()
{
    start_pair(QString(), QString());
    for (auto& plane : planes_) plane.free();
    for (auto& plane : spare_) plane.free();
    spare_exif_[0].clear();
    spare_exif_[1].clear();
    state_->pyramids.release();
}

// All four ways of loading end here. A plain load forgets the old pair before reading; a replacing
// load reads into the spare planes and touches the held pair only once the read has succeeded. In
// both, the size is set last, so a failed plain load leaves the width at 0 and thus no pair.
failure pair_pipeline::take_pair(const QString& left, const QString& right, bool one_file, bool swapped, bool replacing)
{
    if (!replacing) start_pair(left, right);
    image_plane* into = replacing ? spare_ : planes_;
    QByteArray* exif = replacing ? spare_exif_ : exif_;
    one_file_order order;
    const failure read = guarded([&] {
        pair_load_failure why;
        const bool ok = one_file ? load_one_file_planes(left, settings_.stereo.cross_eyed_input, swapped, into, exif,
                                                        &why, settings_.stereo.half_width_input, &order)
                                 : load_pair_planes(left, right, into, &why);
        if (!ok) return failed_with(failure_code::load, why.file, why.why);
        // For one stereo file the loader is handed the exif arrays itself; for two photos they are
        // read here, after the planes were loaded.
        if (!one_file) {
            exif[0] = read_photo_exif(left);
            exif[1] = read_photo_exif(right);
        }
        return failure();
    });
    if (read) return read;
    if (replacing) {
        // Must come before the swaps and the assignments below: start_pair clears exif_, the size
        // and the one-file marks, and would wipe the new values if it ran after them.
        start_pair(left, right);
        // Swapping hands the old pair's planes to spare_, where the next replacing load decodes
        // into them.
        for (int k = 0; k < 6; ++k) planes_[k].swap(spare_[k]);
        for (int side = 0; side < 2; ++side) exif_[side].swap(spare_exif_[side]);
    }
    one_file_ = one_file;
    // Two separate photos say by their names which is left, so the order counts as told; one file
    // counts as told only if the loader reported it.
    order_told_ = !one_file || order.told;
    views_swapped_ = swapped;
    width_ = planes_[0].cols;
    height_ = planes_[0].rows;
    return failure();
}

failure pair_pipeline::load(const QString& left, const QString& right)
{
    return take_pair(left, right, false, false, false);
}

failure pair_pipeline::load_replacing(const QString& left, const QString& right)
{
    return take_pair(left, right, false, false, true);
}

failure pair_pipeline::load_one_file(const QString& path, bool swapped)
{
    return take_pair(path, path, true, swapped, false);
}

failure pair_pipeline::load_one_file_replacing(const QString& path, bool swapped)
{
    return take_pair(path, path, true, swapped, true);
}

failure pair_pipeline::accept_planes(const QString& left, const QString& right)
{
    start_pair(left, right);
    const int w = planes_[0].cols, h = planes_[0].rows;
    // Each plane is held to the size of the first. An empty first plane fails at once through the
    // test for less than 1, even if all six are equally empty.
    for (const auto& plane : planes_)
        if (plane.cols != w || plane.rows != h || w < 1 || h < 1)
            return failed_with(failure_code::load, left, reason_id::image_empty);
    width_ = w;
    height_ = h;
    return failure();
}

// The product taken off is 24 bytes a pixel: for 4000 x 3000 it is 288,000,000 bytes. What remains
// is shown in units of 1024 x 1024 bytes, rounded up so that the message does not understate the
// need.
failure pair_pipeline::no_memory_for_pyramids() const
{
    // The planes are had already: what did not fit is the rest of the pair's need.
    const double pyramids = pair_memory_need(width_, height_) - 2.0 * 2 * 3 * 2.0 * double(width_) * double(height_);
    // The pyramids are the pair's: both photos are named (one stereo file once).
    return failed_with(
        failure_code::pyramid_memory,
        one_file_ || right_file_ == left_file_ ? left_file_ : left_file_ + " + " + right_file_,
        reason(reason_id::pyramid_memory_needed, {QString::number(width_), QString::number(height_),
                                                  QString::number(std::ceil(pyramids / (1024.0 * 1024.0)), 'f', 0)}));
}

failure pair_pipeline::prepare_search()
{
    if (!has_pair()) return failure(failure_code::too_few_points);
    return guarded([&] {
        // Cleared first and set again only at the very end, so a return or an exception in between
        // leaves the search unprepared.
        prepared_ = false;
        state_->prior.reset();
        prior_failure_ = reason();
        prior_ms_ = 0;
        const bool with_prior = settings_.measure.search_prior != 0;
        // Without a prior this is 0, so the build below makes levels 0 to 3 in one go and the
        // second build is skipped. With a level of 2, levels 2 and 3 are built first, the prior is
        // found on them, and levels 0 and 1 follow.
        const int coarse = with_prior ? search_prior_level(width_, height_) : 0;
        if (!state_->pyramids.build(planes_, coarse, 3, photos_8_bit())) return no_memory_for_pyramids();
        if (with_prior) {
            QElapsedTimer clock;
            clock.start();
            make_prior();
            // Called before the finer levels are built, so that the memory the prior's features
            // used is available for them.
            trim_heap();
            prior_ms_ = double(clock.nsecsElapsed()) / 1e6;
        }
        if (coarse > 0 && !state_->pyramids.build(planes_, 0, coarse - 1, photos_8_bit()))
            return no_memory_for_pyramids();
        prepared_ = true;
        return failure();
    });
}

void pair_pipeline::make_prior()
{
    auto made = std::make_shared<search_prior>();
    reason why;
    build_search_prior(state_->pyramids.arrays(), width_, height_, made.get(), &why);
    prior_failure_ = why;
    // Stored even when the prior is invalid: a non-null pointer records that it was tried, which
    // keeps ensure_prior from trying again. It is assigned last, so an exception while building
    // leaves it null.
    state_->prior = made;
}

void pair_pipeline::ensure_prior()
{
    if (settings_.measure.search_prior == 0 || !prepared_ || state_->prior) return;
    // The returned failure is dropped on purpose of the interface: this method returns nothing,
    // and without a prior the search still works. An exception must not get past it all the same.
    guarded([&] {
        make_prior();
        return failure();
    });
}

failure pair_pipeline::lay_out_one(int x, int y)
{
    points_.init();
    points_.resize(1);
    // The grid's rows and columns are kept in step with the single point, 1 x 1 = 1.
    points_.grid_rows = points_.grid_columns = 1;
    create_point(points_.point(0), x, y, planes_, measuring(settings_, width_, height_));
    return failure();
}

failure pair_pipeline::lay_out()
{
    return guarded([&] {
        // The old points go before the new layout is tried, so a failure here does not bring them
        // back.
        points_.init();
        if (!lay_out_points(&points_, planes_, measuring(settings_, width_, height_)))
            return failure(failure_code::too_few_points);
        return failure();
    });
}

// There are three outcomes. A searched point gives *searched true and no failure; a point that
// cannot be searched gives false and no failure; an error gives a failure. *searched is set to
// false first so that it holds a value on the early return as well.
failure pair_pipeline::match_point(control_point* point, bool* searched) const
{
    if (searched) *searched = false;
    if (!prepared_) return failure(failure_code::out_of_order);
    reason error;
    // The search only reads the levels; the arrays it takes carry no const.
    const bool ok = ::match_control_point(state_->pyramids.arrays(), measuring(settings_, width_, height_), point,
                                          state_->valid_prior(), &error);
    if (searched) *searched = ok;
    if (error) return failed_with(failure_code::search, QString(), error);
    return failure();
}

failure pair_pipeline::match_points(const match_callbacks& callbacks)
{
    if (!prepared_) return failure(failure_code::out_of_order);
    point_search_hooks hooks;
    hooks.progress = callbacks.progress;
    hooks.cancelled = callbacks.cancelled;
    hooks.searched = callbacks.searched;
    hooks.hold = callbacks.hold;
    // The points are searched in place in points_, so on an error or a cancel the results found so
    // far are already there.
    const reason error = match_control_points(state_->pyramids.arrays(), measuring(settings_, width_, height_),
                                              &points_, state_->valid_prior(), hooks);
    return error ? failed_with(failure_code::search, QString(), error) : failure();
}

int pair_pipeline::pyramid_level_width(int level, int image) const
{
    if (level < 0 || level > 3 || image < 0 || image > 1) return 0;
    // The levels lie in pairs, left before right: the right image of level 2 is at 2 * 2 + 1 = 5.
    // The range check above keeps the index within 0 to 7.
    const level_sums& sums = state_->pyramids.sums[level * 2 + image];
    return sums.empty() ? 0 : sums.cols;
}

prior_figures pair_pipeline::prior() const
{
    return figures_of(state_->prior.get());
}

partner_prediction pair_pipeline::predicted_partner(double x, double y) const
{
    const search_prior* p = state_->valid_prior();
    return p ? figures_of(predict_partner(*p, x, y)) : partner_prediction();
}

// Takes the prior's matches, those consistent with one epipolar geometry, whereas lens_matches
// takes its wider candidates.
std::vector<feature_pair> pair_pipeline::state::features() const
{
    std::vector<feature_pair> out;
    if (const search_prior* p = valid_prior())
        for (const auto& m : p->matches) out.push_back({m.lx, m.ly, m.rx, m.ry});
    return out;
}

double pair_pipeline::state::feature_tolerance(int level) const
{
    // Without a prior there are no features to hold to it; the value is that of a prior found
    // at full resolution.
    const search_prior* p = valid_prior();
    return prior_row_tolerance(p ? *p : search_prior(), level);
}

// Points marked Outlier are included and the used mark is not looked at, so what the rejection
// loop dropped still counts for the lens. Right positions are taken with their fractions.
std::vector<feature_pair> pair_pipeline::state::lens_matches(const control_points& points) const
{
    std::vector<feature_pair> out;
    if (const search_prior* p = valid_prior())
        for (const auto& m : p->candidates) out.push_back({m.lx, m.ly, m.rx, m.ry});
    for (int i = 0; i < points.count(); ++i) {
        const control_point* t = points.point(i);
        if (t->match_status == control_point::Matched || t->match_status == control_point::Outlier)
            out.push_back({double(t->left_x), double(t->left_y), t->right_xf(), t->right_yf()});
    }
    return out;
}

// The points carry the result: the fit works on points_ directly, and warp later reads the
// homographies from there, not from the estimate. The lens state is not cleared here, unlike the
// verdict and the choice; it is handed to the fit as the last run left it and lasts until
// forget_measurement.
failure pair_pipeline::rectify(bool iterate, std::vector<rejection_pass>* steps, const std::function<bool()>& cancelled)
{
    drop_rectified();
    state& st = *state_;
    st.verdict = rectification_verdict();
    st.choice = model_choice();
    return guarded([&] {
        st.estimate = rectify_result();
        model_fit_inputs in;
        in.width = width_;
        in.height = height_;
        in.features = st.features();
        in.tolerance = st.feature_tolerance();
        const int work_level = measuring(settings_, width_, height_).work_level;
        // Pixels of full resolution per pixel of the working level: level 0 gives 1, level 2 gives
        // 4.
        in.work_scale = double(1 << work_level);
        in.work_tolerance = st.feature_tolerance(work_level);
        in.lens_matches = [&st](const control_points& points) { return st.lens_matches(points); };
        in.search_dropped = [this](control_points* points, double threshold) {
            // After release_search there are no levels to search, so the fit is told that no
            // dropped point was found again and goes on with the points it has.
            if (!prepared_) return 0;
            return search_dropped_again(points, state_->pyramids.arrays(), measuring(settings_, width_, height_),
                                        state_->valid_prior(), width_, height_, threshold);
        };
        const rectify_settings s = settings_for_pair_size(rectify_settings_of(settings_.rectify), width_, height_);
        in.cancelled = cancelled;
        // The passes of this fit alone (the fit restores what it undoes), added to the caller's.
        std::vector<rejection_step> passes;
        const model_fit_result fit =
            fit_model(&points_, &st.lens, s, in, iterate, &st.estimate, steps ? &passes : nullptr);
        if (steps)
            for (const rejection_step& pass : passes) steps->push_back(figures_of(pass));
        // A stopped fit has put the points back as the search left them.
        if (fit.cancelled) {
            // The verdict and the choice were emptied at the start, so with the form reset as well
            // nothing of the stopped fit is reported. The empty failure means that callers have to
            // look at rectified() to tell a stop from a success.
            st.form = model_form::right_only;
            return failure();
        }
        st.form = fit.form;
        st.choice = fit.choice;
        if (!fit.rectified) {
            // The features are corrected with the lens the fit applied before the limit is judged,
            // so that rows bent by the lens are not taken for a limit of the pair.
            failure f = failure_of(st.estimate);
            // The loop may have run out of points only because the pair admits no rectification
            // of the right image alone: that is what the user needs to hear.
            if (!fit.warp_left)
                f.limit = right_only_limit(corrected_features(in.features, fit.applied), width_, height_, in.tolerance);
            return f;
        }
        st.verdict = fit.verdict;
        // Where both cameras are turned, the rectified plane is scaled and shifted into the frame
        // the settings ask for (the same for both, so the rows stay together). A left photo
        // whose lens alone is corrected keeps its place and size, as the right one does.
        if (fit.warp_left)
            apply_frame(&points_, width_, height_, frame_kind_of(settings_.frame), &st.estimate.H1, &st.estimate.H2);
        return failure();
    });
}

estimate_figures pair_pipeline::estimate() const
{
    return figures_of(state_->estimate);
}

verdict_figures pair_pipeline::verdict() const
{
    return figures_of(state_->verdict);
}

const char* pair_pipeline::form_name() const
{
    return model_form_name(state_->form);
}

model_choice_figures pair_pipeline::choice() const
{
    return figures_of(state_->choice);
}

lens_figures pair_pipeline::lens() const
{
    return figures_of(state_->lens.estimate);
}

double pair_pipeline::lens_parting() const
{
    return lens_row_parting(state_->lens.estimate.lens, points_, state_->features(), width_, height_);
}

bool pair_pipeline::left_changes() const
{
    cv::Matx33d H;
    // Without a stored homography there is nothing that could change the image, so the answer is
    // false.
    if (!points_.homography(0, &H)) return false;
    // The comparison is exact: any difference from the identity, however small, makes the left
    // image count as changed.
    return points_.lens().bends(0) || H != cv::Matx33d::eye();
}

// Works one photo at a time: allocate its three rectified planes, resample, then free the photo if
// asked. As the left photo goes before the right one's output is allocated, fewer planes are held
// at once. The marks are set only after both sides have succeeded; any failure drops what was
// made.
failure pair_pipeline::warp(bool left_too, bool release_photos)
{
    drop_rectified();
    // The depth "as the photos" is judged while both are here.
    if (release_photos) photos_8_bit();
    const failure f = guarded([&] {
        // Widened here and not by the caller: if the rectification changes the left image, leaving
        // it out would pair a rectified right image with an unrectified left one whose rows do not
        // match.
        left_too = left_too || left_changes();
        for (int side = left_too ? 0 : 1; side < 2; ++side) {
            // Catches a photo already given back by an earlier warp or by release_left_photo.
            if (planes_[side * 3].empty()) return failure(failure_code::out_of_order);
            for (int k = 0; k < 3; ++k)
                if (!rectified_[side * 3 + k].alloc(height_, width_)) return failure(failure_code::warp_memory);
            cv::Matx33d M, Minv;
            // Both directions are required; points without a stored rectification end here.
            if (!points_.homography(side, &M) || !points_.inverse_homography(side, &Minv))
                return failure(failure_code::warp);
            projective_warp warp;
            warp.init();
            warp.set_input(&planes_[side * 3]);
            warp.set_output(&rectified_[side * 3]);
            warp.set_transform(M);
            warp.set_inverse_transform(Minv);
            warp.set_lens(points_.lens(), side);
            if (!warp.run()) return failure(failure_code::warp);
            if (release_photos) {
                for (int k = 0; k < 3; ++k) planes_[side * 3 + k].free();
                if (side == 0) left_released_ = true;
            }
        }
        return failure();
    });
    if (f) {
        drop_rectified();
        // An exception for lack of memory gets the same code as a plane that could not be
        // allocated, so callers see one failure for both.
        return f.code == failure_code::memory ? failure(failure_code::warp_memory) : f;
    }
    warped_ = true;
    left_warped_ = left_too;
    return f;
}

const image_plane* pair_pipeline::rectified_left() const
{
    // Either pointer leads to three planes, red, green and blue, since the left image comes first
    // in both arrays.
    return left_warped_ ? rectified_ : planes_;
}

failure pair_pipeline::anaglyph(image_plane out[3], const QString& name) const
{
    const int kind = settings_.anaglyph_kind;
    // The kind comes from the settings as a plain number, so it is checked before anything is
    // allocated, and the unknown number is handed back in the failure.
    if (!anaglyph_kind_known(kind)) {
        failure f = failed_with(failure_code::anaglyph_kind, name);
        f.kind = kind;
        return f;
    }
    if (rectified_right()[0].empty()) return failure(failure_code::warp);
    for (int k = 0; k < 3; ++k)
        if (!out[k].alloc(height_, width_)) return failed_with(failure_code::anaglyph_memory, name);
    compose_anaglyph(kind, rectified_left(), rectified_right(), out);
    return failure();
}

bool pair_pipeline::is_pair_photo(const QString& name) const
{
    // Compares files, not the text of their names, through same_file.
    return same_file(name, left_file_) || same_file(name, right_file_);
}

bool pair_pipeline::views_look_reversed() const
{
    // Only where the file does not say which view is the left one: its views were taken in
    // the convention's or the settings' order.
    return !order_told_ && state_->prior && prior_views_look_reversed(*state_->prior);
}

encode_options pair_pipeline::output_options() const
{
    encode_options o;
    o.jpeg_quality = settings_.stereo.jpeg_quality;
    o.jpeg_full_chroma = settings_.stereo.jpeg_full_chroma;
    o.bits = settings_.stereo.output_depth == setting::depth_8 ? 8 : 16;
    // Overrides the line above, which gives 16 bits to every depth setting but the fixed 8. The
    // judgement is a remembered one, so this still works after the photos were given back.
    if (settings_.stereo.output_depth == setting::depth_as_photo) o.bits = photos_8_bit() ? 8 : 16;
    return o;
}

// The test against the pair's photos comes before save_image is called, so a refused name is not
// opened for writing. planes must lead to three planes in the order red, green, blue, as
// rectified_left() and rectified_right() do.
failure pair_pipeline::save(const QString& name, const image_plane* planes, const QByteArray& exif) const
{
    // The photos the pair was loaded from are never overwritten.
    if (is_pair_photo(name)) return failed_with(failure_code::source_photo, name);
    reason why;
    if (!save_image(name, &planes[0], &planes[1], &planes[2], &why, exif, output_options()))
        return failed_with(failure_code::save, name, why);
    return failure();
}
