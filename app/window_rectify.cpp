// Rectification, the rectified images, saving the rectified right image and anaglyphs.
#include "app/rectify_dock.h"
#include "app/rectify_window.h"
#include "display/rectify_pane.h"
#include "pipeline/failure_words.h"
#include "support/control_points.h"
#include "support/gui/dialogs.h"
#include "support/image_files.h"
#include "support/pair_files.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "table/rectify_table.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// The busy cursor for the length of a scope.
struct busy_cursor {
    // Qt keeps override cursors on a stack, so one push here needs exactly one pop. The destructor
    // gives it on every way out of the scope, early returns included. A copy of this object would
    // pop twice.
    busy_cursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~busy_cursor() { QGuiApplication::restoreOverrideCursor(); }
};
}  // namespace

// The language is read from the settings at each call, so a message follows a language changed
// since the last one.
QString rectify_window::failure_words(const failure& f) const
{
    return failure_text(f, properties->item(setting::language).as_int());
}

void rectify_window::tell(const QString& text)
{
    // The time is in milliseconds: the text goes after 15 seconds, or sooner when another message
    // replaces it.
    statusBar()->showMessage(text, 15000);
}

// Fills the status bar's quality field from a verdict. A null verdict, or points that are not
// rectified at present, empties both text and tooltip, so the figures of an earlier run never
// stand beside a failed one.
void rectify_window::show_quality(const rectification_verdict* verdict)
{
    if (!quality_label) return;
    if (!verdict || !tags->rectified()) {
        quality_label->clear();
        quality_label->setToolTip(QString());
        return;
    }
    const auto px = [](double v) { return QString::number(v, 'f', 2); };
    // QString::arg() fills the lowest-numbered place still open, so the order here (matched, used,
    // total, median, largest) has to agree with the numbering in the catalogue text. The last two
    // go in together, in a single pass.
    QString text = lookup_label("Status", "Quality")
                       .arg(verdict->matched)
                       .arg(verdict->used)
                       .arg(tags->count())
                       .arg(px(verdict->used_median), px(verdict->used_largest));
    // With no unused point checked the two percentiles rest on nothing, so they are left out
    // instead of shown as numbers.
    if (verdict->unused_checked > 0)
        text += lookup_label("Status", "Unused").arg(px(verdict->unused_p50), px(verdict->unused_p95));
    if (verdict->weak) text = lookup_label("Status", "Doubtful") + text;
    quality_label->setText(text);
    // The tooltip is borrowed from the points dock, so show_result_summary() has to run before
    // this method; the other way round, the label would carry the details of the previous
    // rectification.
    quality_label->setToolTip(points_dock ? points_dock->toolTip() : QString());
}

void rectify_window::show_result_summary(const QString& summary, const QString& details)
{
    // Stored before the titles are rebuilt, because apply_dock_titles_and_fonts() composes the
    // dock's title from this member. It also lets a later rebuild, in another language for
    // instance, keep the figures.
    result_summary = summary;
    apply_dock_titles_and_fonts();
    if (points_dock) points_dock->setToolTip(details);
}

// Runs the rectification and brings the labels, the rectified images, the table and the panes into
// line with it. The flag goes to the pipeline and also decides how loudly the outcome is told:
// when it is false, a weak verdict shows only in the texts and too few used points raise no
// message.
bool rectify_window::rectify_tags(bool iterate)
{
    if (!images_shown()) {
        trace("Select two image sequences.!");
        return false;
    }
    apply_settings();  // after the pyramids and prior: the prior's features check the result
    if (const failure f = pipeline.rectify(iterate)) {
        // The table lists what the search found before the message about it opens.
        point_table->refresh_table();
        // One pass after a Used click that leaves too few points needs no message: the table
        // shows them.
        if (iterate || f.code != failure_code::too_few_used)
            dialogs::critical(this, version.getApplication(), failure_words(f));
        // The old figures and the old images belong to a rectification that no longer holds, so
        // both go before the failure is returned.
        show_quality(nullptr);
        drop_rectified_images();
        return false;
    }
    const rectification_verdict& verdict = pipeline.verdict();
    int worst = -1;
    const double largest = tags->largest_residual(worst);
    const auto px = [](double v) { return QString::number(v, 'f', 2); };
    // The short text for the dock's title: a group of figures appears only if something was
    // checked for it. px rounds to two decimals, so a largest residual of 0.456 reads 0.46.
    const QString summary =
        (verdict.weak ? lookup_label("Status", "Doubtful") : QString()) +
        lookup_label("Status", "Summary").arg(verdict.used).arg(verdict.matched).arg(px(largest)) +
        (verdict.unused_checked > 0
             ? lookup_label("Status", "SummaryUnused").arg(px(verdict.unused_p50), px(verdict.unused_p95))
             : QString()) +
        (verdict.features_checked > 0
             ? lookup_label("Status", "SummaryFeatures").arg(px(verdict.features_p50), px(verdict.features_p95))
             : QString());
    // The details for the tooltip list the unused points and the features even when none were
    // checked; their count of 0 then says so. The reason for a doubtful verdict is added on a line
    // of its own.
    show_result_summary(
        summary, lookup_label("Status", "DetailsUsed").arg(verdict.used).arg(verdict.matched).arg(px(largest)) + "\n" +
                     lookup_label("Status", "DetailsUnused")
                         .arg(verdict.unused_checked)
                         .arg(px(verdict.unused_p50), px(verdict.unused_p95)) +
                     "\n" +
                     lookup_label("Status", "DetailsFeatures")
                         .arg(verdict.features_checked)
                         .arg(px(verdict.features_p50), px(verdict.features_p95)) +
                     (verdict.weak ? "\n" + lookup_label("Status", "Doubtful") +
                                         user_text(QString::fromStdString(verdict.reason)) + (japanese() ? "。" : ".")
                                   : QString()));
    // Comes after show_result_summary(), from whose dock tooltip the label takes its own.
    show_quality(&verdict);
    tell(lookup_label("Status", "Rectified")
             .arg(verdict.used)
             .arg(verdict.matched)
             .arg(QString::number(largest, 'f', 2)));
    if (rectified_ready) {
        // Images made before follow the new homographies at once, so that what is shown and
        // what Save writes is always this rectification.
        busy_cursor busy;
        // If the new warp fails, the images at hand still follow the earlier homographies, so they
        // are dropped and not left on show.
        if (!warp_rectified_images()) drop_rectified_images();
    }
    point_table->refresh_table();
    redraw_panes();
    // After the table shows the points, so that the user sees what the warning is about.
    if (verdict.weak && iterate)
        dialogs::warning(
            this, version.getApplication(),
            doubtful_text(QString::fromStdString(verdict.reason), properties->item(setting::language).as_int()));
    return true;
}

// Rectifies with a single pass, warps both sides and switches the window to the result. The steps
// depend on one another: the warp needs the homographies, and the view is changed only once both
// textures are built.
bool rectify_window::create_rectified_images()
{
    // Lowered first and raised again only after the last step that can fail, so an early return
    // leaves the flag down and both save methods refuse to write.
    rectified_ready = false;
    busy_cursor busy;
    if (!images_shown()) return false;
    apply_settings();
    if (const failure f = pipeline.rectify(false)) {
        dialogs::critical(this, version.getApplication(), failure_words(f));
        return false;
    }
    if (!warp_rectified_images()) return false;
    set_view_mode(rectified_view);
    check_line_shown = true;
    redraw_panes();
    rectified_ready = true;
    // Follows the raised flag, as drop_rectified_images() calls it after lowering the flag.
    update_action_state();
    tell(lookup_label("Status", "Images"));
    return true;
}

// Does nothing when there are no rectified images, so failure paths can call it without asking
// first. The view is changed only if it was showing them; a user looking at the loaded pair is not
// disturbed.
void rectify_window::drop_rectified_images()
{
    if (!rectified_ready) return;
    rectified_ready = false;
    if (view_mode() == rectified_view) set_view_mode(loaded_view);
    update_action_state();
}

// Warps the pair and hands the planes to the two panes. It tells the user about a failure itself
// but leaves rectified_ready alone: its callers decide what becomes of the flag. When the right
// side fails, the left pane already holds its new texture, so false means that neither pane can be
// relied on.
bool rectify_window::warp_rectified_images()
{
    // The planes are had here, the first time the rectified images are made.
    if (const failure f = pipeline.warp(false)) {
        warn(failure_words(f));
        return false;
    }
    // Each pointer leads to three planes in a row, which the loop passes on as p[0] to p[2].
    const image_plane* sides[2] = {pipeline.rectified_left(), pipeline.rectified_right()};
    for (int side = 0; side < 2; ++side) {
        const image_plane* p = sides[side];
        if (!panes[side]->build_texture(p[0], p[1], p[2], 1)) {
            warn(lookup_label("Warning", "TextureFail"));
            return false;
        }
    }
    return true;
}

QString rectify_window::proposed_name(const QString& source, int suffix_item) const
{
    return output_name(source, properties->item(suffix_item).as_string());
}

// True means that the name is refused and the user has already been told, so a caller only has to
// stop.
bool rectify_window::is_source_photo(const QString& name)
{
    // The photos the pair was loaded from are never overwritten.
    if (!pipeline.is_pair_photo(name)) return false;
    warn(failure_words(failed_with(failure_code::source_photo, name)));
    return true;
}

// The common end of both save methods. The three planes are only read here, so the caller keeps
// them alive until this returns.
bool rectify_window::write_planes(const QString& name, const image_plane* planes)
{
    if (const failure f = pipeline.save(name, planes)) {
        warn(failure_words(f));
        return false;
    }
    trace("Rectified Image saved as " + name);
    tell(lookup_label("Status", "Saved").arg(QDir::toNativeSeparators(name)));
    return true;
}

// Asks for a name and returns an empty string when the user cancels, picks one of the pair's
// photos or declines to replace a file. Callers need not tell these apart: whatever message was
// due has been given.
QString rectify_window::ask_save_name(const char* caption_label, const QString& source, int suffix_item)
{
    // The type proposed is the source's where it can be written, and the name always carries
    // the suffix of the type shown.
    const QString filters = filter_text(image_file_filter(false));
    QString selected = dialogs::filter_for_suffix(filters, QFileInfo(source).suffix());
    // No filter matches the source's suffix, so the first one is proposed: of "A (*.a);;B (*.b)"
    // this takes "A (*.a)".
    if (selected.isEmpty()) selected = filters.section(";;", 0, 0);
    const QString proposal = dialogs::name_for_filter(proposed_name(source, suffix_item), selected, filters);
    // The window asks about replacing a file itself, after it has refused the pair's photos.
    QString name = dialogs::getSaveFileName(this, lookup_label("Operation", caption_label), proposal, filters,
                                                 &selected, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) {
        trace("Save Cancelled!");
        return name;
    }
    // A suffix the user typed stands; a name without one gets the type's.
    if (dialogs::filter_for_suffix(filters, QFileInfo(name).suffix()).isEmpty())
        name = dialogs::name_for_filter(name, selected, filters);
    // Tested after the suffix is added, since that can turn a harmless name into the name of a
    // source photo.
    if (is_source_photo(name)) return QString();
    // Only Yes goes on. No is the default button, so pressing Enter or closing the question keeps
    // the existing file.
    if (QFileInfo::exists(name) &&
        dialogs::message(QMessageBox::Question, this, version.getApplication(),
                              lookup_label("Operation", "Replace").arg(QFileInfo(name).fileName()),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return QString();
    return name;
}

bool rectify_window::save_rectified_image()
{
    QString left, right;
    // The file names are asked for last, once it is known that images are shown and rectified;
    // false from any of the three ends the save silently.
    if (!images_shown() || !rectified_ready || !dual_set->getCurrentFiles(left, right)) return false;
    const QString name = ask_save_name("Save", right, setting::rectified_name_suffix);
    if (name.isEmpty()) return false;
    // Starts after the dialogs have closed, so that the user does not answer them under a busy
    // cursor.
    busy_cursor busy;
    return write_planes(name, pipeline.rectified_right());
}

bool rectify_window::save_anaglyph()
{
    QString left, right;
    if (!images_shown() || !rectified_ready || !dual_set->getCurrentFiles(left, right)) return false;
    const QString name = ask_save_name("Anaglyph", left, setting::anaglyph_name_suffix);
    if (name.isEmpty()) return false;
    busy_cursor busy;
    // Applied after the name is chosen, right before the anaglyph is made, so that it is computed
    // with the settings as they stand.
    apply_settings();
    // These planes belong to this call: the pipeline fills them and write_planes() is done with
    // them before they go out of scope.
    image_plane out[3];
    if (const failure f = pipeline.anaglyph(out, name)) {
        warn(failure_words(f));
        return false;
    }
    return write_planes(name, out);
}
