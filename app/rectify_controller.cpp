// Rectification, the rectified images, saving the rectified right image and anaglyphs.
#include "app/rectify_controller.h"

#include "app/pair_controller.h"
#include "app/window_host.h"
#include "display/rectify_pane.h"
#include "gui/dialogs.h"
#include "pair_model/control_points.h"
#include "photo_files/image_files.h"
#include "photo_files/stereo_file.h"
#include "pipeline/failure_words.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "pipeline/stereo_output.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "support/version_record.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <iterator>

namespace {

QString px(double v)
{
    return QString::number(v, 'f', 2);
}
}  // namespace

rectify_controller::rectify_controller(window_host& host, pair_controller& pair, pair_pipeline& pipeline,
                                       settings_store& settings, const version_record& version)
    : host(host), pair(pair), pipeline(pipeline), settings(settings), version(version)
{
}

void rectify_controller::forget()
{
    ready = false;
    stale = false;
    show_figures(nullptr);
}

void rectify_controller::mark_outdated()
{
    if (!pipeline.rectified()) return;
    stale = true;
    refresh_figures();
}

void rectify_controller::refresh_figures()
{
    const verdict_figures verdict = pipeline.verdict();
    show_figures(pipeline.rectified() ? &verdict : nullptr);
}

bool rectify_controller::save_anyway()
{
    return !stale || dialogs::message(QMessageBox::Question, host.dialog_parent(), host.application_name(),
                                      host.lookup_label("Operation", "SaveOutdated"),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void rectify_controller::show_figures(const verdict_figures* verdict)
{
    if (!verdict) {
        host.show_figures(QString(), QString(), QString());
        return;
    }
    const control_points& points = pipeline.points();
    const estimate_figures estimate = pipeline.estimate();
    int worst = -1;
    const double largest = points.largest_residual(worst);
    const QString summary =
        (verdict->weak ? host.lookup_label("Status", "Doubtful") : QString()) +
        host.lookup_label("Status", "Summary").arg(verdict->used).arg(verdict->matched).arg(px(largest)) +
        (verdict->unused_checked > 0
             ? host.lookup_label("Status", "SummaryUnused").arg(px(verdict->unused_p50), px(verdict->unused_p95))
             : QString()) +
        (verdict->features_checked > 0
             ? host.lookup_label("Status", "SummaryFeatures").arg(px(verdict->features_p50), px(verdict->features_p95))
             : QString());
    const QString model = host.lookup_label("Status", QString::fromLatin1(pipeline.form_name()));
    const reason chosen = pipeline.choice().why;
    const QString details =
        (chosen ? host.lookup_label("Status", "DetailsModelChosen").arg(model, host.user_text(chosen))
                : host.lookup_label("Status", "DetailsModel").arg(model)) +
        "\n" + host.lookup_label("Status", "DetailsUsed").arg(verdict->used).arg(verdict->matched).arg(px(largest)) +
        "\n" +
        host.lookup_label("Status", "DetailsUnused")
            .arg(verdict->unused_checked)
            .arg(px(verdict->unused_p50), px(verdict->unused_p95)) +
        "\n" +
        host.lookup_label("Status", "DetailsFeatures")
            .arg(verdict->features_checked)
            .arg(px(verdict->features_p50), px(verdict->features_p95)) +
        (estimate.threshold > estimate.set_threshold
             ? "\n" + host.lookup_label("Status", "DetailsThreshold")
                          .arg(px(estimate.threshold), px(estimate.set_threshold))
             : QString()) +
        (verdict->weak ? "\n" + host.lookup_label("Status", "Doubtful") + host.user_text(verdict->why) +
                             (host.japanese() ? "。" : ".")
                       : QString());
    // The quality label: points matched, used and in all, the used points' residual (median
    // and largest), and the check on the matched points not used.
    QString quality = host.lookup_label("Status", "QualityModel").arg(model) +
                      host.lookup_label("Status", "Quality")
                          .arg(verdict->matched)
                          .arg(verdict->used)
                          .arg(points.count())
                          .arg(px(verdict->used_median), px(verdict->used_largest));
    if (verdict->unused_checked > 0)
        quality += host.lookup_label("Status", "Unused").arg(px(verdict->unused_p50), px(verdict->unused_p95));
    if (verdict->weak) quality = host.lookup_label("Status", "Doubtful") + quality;
    if (stale) quality = host.lookup_label("Status", "Outdated") + quality;
    host.show_figures(stale ? host.lookup_label("Status", "Outdated") + summary : summary, details, quality);
}

bool rectify_controller::show_estimate(const failure& estimated, bool iterate, const failure* warped)
{
    if (const failure& f = estimated) {
        // The table lists what the search found before the message about it opens.
        host.refresh_table();
        // One pass after a Used click that leaves too few points needs no message: the table
        // shows them.
        show_figures(nullptr);
        drop_images();
        // A message that names the model that rectifies such a pair offers it, and the pair is
        // rectified again under it at once.
        const int named = model_named_by(f.limit) >= 0 ? model_named_by(f.limit) : model_named_by(f.detail);
        if (named >= 0) return offer_model(QMessageBox::Critical, host.failure_words(f), named, iterate);
        if (iterate || f.code != failure_code::too_few_used)
            dialogs::critical(host.dialog_parent(), host.application_name(), host.failure_words(f));
        return false;
    }
    const verdict_figures verdict = pipeline.verdict();
    stale = false;
    show_figures(&verdict);
    // Images shown before were made again for the new homographies, so that what is shown and
    // what Save writes is always this rectification.
    if (warped) {
        if (*warped)
            host.warn(host.failure_words(*warped));
        else if (build_textures())
            show_rectified_view();
    }
    int worst = -1;
    const double largest = pipeline.points().largest_residual(worst);
    host.tell(host.lookup_label("Status", "Rectified").arg(verdict.used).arg(verdict.matched).arg(px(largest)));
    host.refresh_table();
    host.redraw_panes();
    // After the table shows the points, so that the user sees what the warning is about.
    if (verdict.weak && iterate) {
        const QString words = doubtful_text(verdict.why, settings.item(setting::language).as_int());
        const int named = model_named_by(verdict.why);
        if (named >= 0)
            offer_model(QMessageBox::Warning, words, named, iterate);
        else
            dialogs::warning(host.dialog_parent(), host.application_name(), words);
    }
    return true;
}

int rectify_controller::model_named_by(const reason& why) const
{
    int model = -1;
    switch (why.id) {
        case reason_id::right_only_limit:
        case reason_id::no_right_only_homography:
            model = setting::both_images;
            break;
        case reason_id::lens_bends_rows:
            model = setting::lens_corrected;
            break;
        default:
            break;
    }
    // The model in use already is no way out, nor another one where the automatic model has
    // tried them all.
    const int in_use = settings.item(setting::rectification_model).as_int();
    return model == in_use || in_use == setting::automatic ? -1 : model;
}

bool rectify_controller::offer_model(QMessageBox::Icon icon, const QString& words, int model, bool iterate)
{
    if (!estimate_again) {
        dialogs::message(icon, host.dialog_parent(), host.application_name(), words, QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    QString name;
    for (const auto& c : settings.item(setting::rectification_model).choices)
        if (c.first == model) name = host.lookup_label("Status", c.second);
    const QString action = model == setting::both_images ? host.lookup_label("Operation", "RectifyBoth")
                                                         : host.lookup_label("Operation", "RectifyWith").arg(name);
    if (dialogs::message_with_action(icon, host.dialog_parent(), host.application_name(), words, action) !=
        QMessageBox::Yes)
        return false;
    // As the button says: the model is the settings' from now on.
    settings.item(setting::rectification_model).setValue(model);
    settings.save_stored(version.company, version.application);
    return estimate_again(iterate);
}

bool rectify_controller::show_images(const failure& warped)
{
    ready = false;
    if (warped) {
        host.warn(host.failure_words(warped));
        return false;
    }
    if (!build_textures()) return false;
    show_rectified_view();
    return true;
}

void rectify_controller::show_rectified_view()
{
    pair.set_view_mode(rectified_view);
    pair.show_check_line(true);
    host.redraw_panes();
    ready = true;
    host.update_action_state();
    host.tell(host.lookup_label("Status", "Images"));
}

void rectify_controller::drop_images()
{
    // The rectified planes a full resolution would go up from are about to be made again.
    for (short kind : {pane_left, pane_right})
        if (rectify_pane* pane = host.pane(kind)) pane->cancel_upload(1);
    if (!ready) return;
    ready = false;
    if (pair.view_mode() == rectified_view) pair.set_view_mode(loaded_view);
    host.update_action_state();
}

bool rectify_controller::build_textures()
{
    const image_plane* sides[2] = {pipeline.rectified_left(), pipeline.rectified_right()};
    const short panes[2] = {pane_left, pane_right};
    // As the loaded pair: a preview at once, the full resolution in parts once the view needs it.
    const int preview = preview_step(sides[1][0].cols, sides[1][0].rows);
    for (int side = 0; side < 2; ++side) {
        const image_plane* p = sides[side];
        if (!host.pane(panes[side])->build_texture(p[0], p[1], p[2], 1, preview)) {
            host.warn(host.lookup_label("Warning", "TextureFail"));
            return false;
        }
    }
    return true;
}

QString rectify_controller::proposed_name(const QString& source, int suffix_item) const
{
    return output_name(source, settings.item(suffix_item).as_string());
}

bool rectify_controller::is_source_photo(const QString& name)
{
    // The photos the pair was loaded from are never overwritten.
    if (!pipeline.is_pair_photo(name)) return false;
    host.warn(host.failure_words(failed_with(failure_code::source_photo, name)));
    return true;
}

bool rectify_controller::write_output(const output_plan& plan, const QString& name, std::function<void()> then)
{
    const auto finished = [this, name, then](const failure& f) {
        if (f) {
            // A warp that failed took the rectified images with it.
            if (!pipeline.warped()) drop_images();
            host.warn(host.failure_words(f));
            return;
        }
        saved(name);
        if (then) then();
    };
    if (write_in_background) return write_in_background(plan, finished);
    finished(pair_run(pipeline).write(plan));
    return true;
}

void rectify_controller::saved(const QString& name)
{
    trace("Rectified Image saved as " + name);
    host.tell(host.lookup_label("Status", "Saved").arg(QDir::toNativeSeparators(name)));
}

namespace {
// Where the save dialog of each kind of output ("rectified", "anaglyph") remembers the folder
// and the type last written.
QString memory_key(const char* kind, const char* what)
{
    return QStringLiteral("SaveDialog/%1_%2").arg(QLatin1String(kind), QLatin1String(what));
}
}  // namespace

QString rectify_controller::ask_save_name(const char* caption_label, const QString& source, int suffix_item,
                                          const char* kind)
{
    // The type proposed is the one last written for this kind of output, else the source's
    // where it can be written; the name always carries the suffix of the type shown, in the
    // folder last written to (else the source's).
    const QSettings memory(version.company, version.application);
    const QString filters = host.filter_text(image_file_filter(false, settings.item(setting::output_depth).as_int()));
    QString selected = dialogs::filter_for_suffix(filters, memory.value(memory_key(kind, "type")).toString());
    if (selected.isEmpty()) selected = dialogs::filter_for_suffix(filters, QFileInfo(source).suffix());
    if (selected.isEmpty()) selected = filters.section(";;", 0, 0);
    return ask_name(caption_label, proposed_name(source, suffix_item), filters, &selected, kind);
}

QString rectify_controller::ask_name(const char* caption_label, QString proposal, const QString& filters,
                                     QString* selected, const char* kind)
{
    const QSettings memory(version.company, version.application);
    const QString folder = memory.value(memory_key(kind, "folder")).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        proposal = QDir(folder).filePath(QFileInfo(proposal).fileName());
    proposal = dialogs::name_for_filter(proposal, *selected, filters);
    // The window asks about replacing a file itself, after it has refused the pair's photos.
    QString name = dialogs::getSaveFileName(host.dialog_parent(), host.lookup_label("Operation", caption_label),
                                            proposal, filters, selected, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) {
        trace("Save Cancelled!");
        return name;
    }
    // A suffix the user typed stands; a name without one gets the type's.
    if (dialogs::filter_for_suffix(filters, QFileInfo(name).suffix()).isEmpty())
        name = dialogs::name_for_filter(name, *selected, filters);
    if (is_source_photo(name)) return QString();
    if (QFileInfo::exists(name) &&
        dialogs::message(QMessageBox::Question, host.dialog_parent(), host.application_name(),
                         host.lookup_label("Operation", "Replace").arg(QFileInfo(name).fileName()),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return QString();
    return name;
}

void rectify_controller::remember_save(const char* kind, const QString& name)
{
    QSettings memory(version.company, version.application);
    const QFileInfo written(name);
    memory.setValue(memory_key(kind, "folder"), written.absolutePath());
    memory.setValue(memory_key(kind, "type"), written.suffix().toLower());
}

bool rectify_controller::save_right_image()
{
    QString left, right;
    if (!pair.images_shown() || !ready || !pair.current_files(left, right) || !save_anyway()) return false;
    const QString name = ask_save_name("Save", right, setting::rectified_name_suffix, "rectified");
    if (name.isEmpty()) return false;
    pair.apply_settings();
    output_plan right_image;
    right_image.output = name;
    return write_output(right_image, name, [this, name, left] {
        remember_save("rectified", name);
        // Where the rectification warps the left image too, the pair is not whole without it: it
        // is proposed where and as the right one was just written.
        if (!pipeline.left_changes()) return;
        remember_save("rectified_left", name);
        const QString left_name =
            ask_save_name("SaveLeft", left, setting::rectified_left_name_suffix, "rectified_left");
        if (left_name.isEmpty()) return;
        output_plan left_image;
        left_image.rectified_left = left_name;
        write_output(left_image, left_name, [this, left_name] { remember_save("rectified_left", left_name); });
    });
}

bool rectify_controller::write_anaglyph(const QString& name, std::function<void()> then)
{
    output_plan anaglyph;
    anaglyph.anaglyph = name;
    return write_output(anaglyph, name, std::move(then));
}

bool rectify_controller::save_anaglyph()
{
    QString left, right;
    if (!pair.images_shown() || !ready || !pair.current_files(left, right) || !save_anyway()) return false;
    const QString name = ask_save_name("Anaglyph", left, setting::anaglyph_name_suffix, "anaglyph");
    if (name.isEmpty()) return false;
    pair.apply_settings();
    return write_anaglyph(name, [this, name] { remember_save("anaglyph", name); });
}

namespace {
// The types of the Save Stereo Pair dialog, by the layout name each writes ("anaglyph" for
// the anaglyph).
struct stereo_type {
    const char* name;
    const char* filter;
};
const stereo_type stereo_types[] = {
    {"parallel", "Side by side, parallel (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp)"},
    {"cross", "Side by side, cross-eyed (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp)"},
    {"half-parallel", "Side by side, half width (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp)"},
    {"over-under", "Over and under (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp)"},
    {"mpo", "MPO (*.mpo)"},
    {"jps", "JPS, cross-eyed (*.jps)"},
    {"right", "Rectified right image (*.png *.tif *.tiff *.jpg *.jpeg *.bmp *.webp)"},
    {"anaglyph", "Anaglyph (*.png *.tif *.tiff *.jpg *.jpeg *.bmp *.webp)"},
};
}  // namespace

QString stereo_pair_filter()
{
    QStringList entries;
    for (const auto& type : stereo_types) entries << QLatin1String(type.filter);
    return entries.join(";;");
}

bool rectify_controller::save_stereo_pair()
{
    QString left, right;
    if (!pair.images_shown() || !ready || !pair.current_files(left, right) || !save_anyway()) return false;
    const QStringList filters = host.filter_text(stereo_pair_filter()).split(";;");
    const auto type_of_filter = [&](const QString& filter) { return std::max(0, int(filters.indexOf(filter))); };
    // The type last written, else an MPO or JPS file's own, else both views side by side.
    const QSettings memory(version.company, version.application);
    int type = 0;
    const QString last = memory.value(memory_key("stereo", "layout")).toString();
    for (int i = 0; i < int(std::size(stereo_types)); ++i)
        if (last == QLatin1String(stereo_types[i].name) ||
            (last.isEmpty() && one_file_kind_of(left) != one_file_kind::side_by_side &&
             QFileInfo(left).suffix().toLower() == QLatin1String(stereo_types[i].name)))
            type = i;
    QString selected = filters[type];
    // Each type is named as its own save names it: an anaglyph with the anaglyph suffix, the
    // rectified right image after the right photo, both views with the stereo suffix.
    const auto name_of_type = [&](int t) {
        const QLatin1String kind(stereo_types[t].name);
        if (kind == QLatin1String("anaglyph")) return proposed_name(left, setting::anaglyph_name_suffix);
        if (kind == QLatin1String("right")) return proposed_name(right, setting::rectified_name_suffix);
        return proposed_name(left, setting::stereo_name_suffix);
    };
    QString proposal = name_of_type(type);
    const QString last_suffix = memory.value(memory_key("stereo", "type")).toString();
    if (dialogs::filter_suffixes(selected).contains(last_suffix)) {
        const QFileInfo info(proposal);
        proposal = QDir(info.path()).filePath(info.completeBaseName() + "." + last_suffix);
    }
    QString name = ask_name("StereoPair", proposal, filters.join(";;"), &selected, "stereo");
    if (name.isEmpty()) return false;
    // The type chosen, unless the name's suffix belongs to another one only (a typed .mpo).
    const QString suffix = QFileInfo(name).suffix().toLower();
    const int proposed_type = type;
    type = type_of_filter(selected);
    if (!dialogs::filter_suffixes(filters[type]).contains(suffix))
        type = type_of_filter(dialogs::filter_for_suffix(filters.join(";;"), suffix));
    // Another type chosen under the proposed name: the name that type proposes, where no file
    // has it (the dialog asked about overwriting the name it was given, not that one).
    if (type != proposed_type &&
        QFileInfo(name).completeBaseName() == QFileInfo(name_of_type(proposed_type)).completeBaseName()) {
        const QString renamed =
            QDir(QFileInfo(name).path()).filePath(QFileInfo(name_of_type(type)).completeBaseName() + "." + suffix);
        if (!QFileInfo::exists(renamed)) name = renamed;
    }
    pair.apply_settings();
    const QString type_name = QLatin1String(stereo_types[type].name);
    const auto remember = [this, name, type_name] {
        remember_save("stereo", name);
        QSettings(version.company, version.application).setValue(memory_key("stereo", "layout"), type_name);
    };
    if (type_name == QLatin1String("anaglyph")) return write_anaglyph(name, remember);
    stereo_layout layout = stereo_layout::right;
    if (!stereo_layout_from_name(type_name, &layout)) return false;
    output_plan stereo;
    stereo.layout = layout;
    stereo.output = name;
    return write_output(stereo, name, remember);
}
