// Rectification, the rectified images, saving the rectified right image and anaglyphs.
#include "app/rectify_window.h"
#include "display/rectify_pane.h"
#include "measure/prior.h"
#include "rectify/anaglyph.h"
#include "rectify/rectification.h"
#include "rectify/verdict.h"
#include "support/gui/zevq_dialogs.h"
#include "support/zevq_fringe_tag.h"
#include "support/zevq_image_dual_set.h"
#include "support/zevq_image_io.h"
#include "support/zevq_image_op.h"
#include "support/zevq_properties.h"
#include "table/rectify_table.h"

#include "app/rectify_dock.h"

#include <QDebug>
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
    busy_cursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~busy_cursor() { QGuiApplication::restoreOverrideCursor(); }
};
}  // namespace

bool rectify_window::compute_rectification(double H1[3][3], double H2[3][3])
{
    rectify_result result;
    const bool ok = ::compute_rectification(tags, loaded_planes[0].cols, loaded_planes[0].rows,
                                            read_rectify_settings(*properties), &result);
    report_rectification(result, false);
    if (ok) {
        std::copy(&result.H1[0][0], &result.H1[0][0] + 9, &H1[0][0]);
        std::copy(&result.H2[0][0], &result.H2[0][0] + 9, &H2[0][0]);
    }
    return ok;
}

void rectify_window::report_rectification(const rectify_result& result, bool iterating, const QString& why_not)
{
    const QString title = version.getApplication();
    const QString detail = user_text(QString::fromStdString(result.detail));
    const QString why = why_not.isEmpty() ? QString() : "\n\n" + why_not;
    switch (result.failure) {
        case rectify_failure::none:
        case rectify_failure::singular:
        case rectify_failure::no_residual:
            break;
        case rectify_failure::too_few_tags:
            zevq_dialogs::critical(this, title, lookup_label("Warning", "NoEnoughPoint"));
            break;
        case rectify_failure::too_few_used:
            if (iterating)
                zevq_dialogs::critical(
                    this, title,
                    lookup_label("Warning", "NoEnoughPoint") + "\n" + lookup_label("Warning", "NoRectif") + why);
            break;
        case rectify_failure::needs_seven:
        case rectify_failure::needs_eight: {
            const QString text =
                lookup_label("Warning", result.failure == rectify_failure::needs_seven ? "Seven" : "Eight");
            zevq_dialogs::critical(this, title, text + why);
            qDebug().noquote() << text;
            break;
        }
        case rectify_failure::unknown_method:
        case rectify_failure::fundamental:
            zevq_dialogs::critical(
                nullptr, title,
                lookup_label("Warning", "MatFail") + "\n" + lookup_label("Warning", "MethodFail") + "\n\n" + detail + why);
            break;
        case rectify_failure::homographies:
            zevq_dialogs::critical(nullptr, title,
                                   lookup_label("Warning", "RectifyFail") + "\n" +
                                       lookup_label("Warning", "MethodFail") + "\n\n" + detail + why);
            break;
    }
}

void rectify_window::tell(const QString& text)
{
    statusBar()->showMessage(text, 15000);
}

void rectify_window::show_quality(const rectification_verdict* verdict)
{
    if (!quality_label) return;
    if (!verdict || tags->rectifyState != 3) {
        quality_label->clear();
        quality_label->setToolTip(QString());
        return;
    }
    // The used points' residuals: their rows after rectification, the median of an even
    // count being the mean of the two middle ones.
    std::vector<double> residuals;
    for (int i = 0; i < tags->getTags(); ++i) {
        const zevq_FringeTag* t = tags->getNthTag(i);
        if (t->used)
            residuals.push_back(std::fabs(tags->getRectifyDisparity(t->leftX, t->leftY, t->rightXf(), t->rightYf()).y));
    }
    std::sort(residuals.begin(), residuals.end());
    const size_t n = residuals.size();
    const double median = n == 0 ? 0.0 : (residuals[(n - 1) / 2] + residuals[n / 2]) / 2;
    const double largest = n == 0 ? 0.0 : residuals.back();
    const auto px = [](double v) { return QString::number(v, 'f', 2); };
    QString text = lookup_label("Status", "Quality")
                       .arg(verdict->matched)
                       .arg(verdict->used)
                       .arg(tags->getTags())
                       .arg(px(median), px(largest));
    if (verdict->unused_checked > 0)
        text += lookup_label("Status", "Unused").arg(px(verdict->unused_p50), px(verdict->unused_p95));
    if (verdict->weak) text = lookup_label("Status", "Doubtful") + text;
    quality_label->setText(text);
    quality_label->setToolTip(points_dock ? points_dock->toolTip() : QString());
}

void rectify_window::show_result_summary(const QString& summary, const QString& details)
{
    result_summary = summary;
    apply_dock_titles_and_fonts();
    if (points_dock) points_dock->setToolTip(details);
}

bool rectify_window::rectify_tags(bool iterate)
{
    if (!images_shown()) {
        qDebug() << "Select two image sequences.!";
        return false;
    }
    rectify_result result;
    const bool ok = ::rectify_tags(tags, loaded_planes[0].cols, loaded_planes[0].rows,
                                   read_rectify_settings(*properties), iterate, &result, nullptr);
    std::vector<feature_pair> features;
    if (prior)
        for (const auto& m : prior->matches) features.push_back({m.lx, m.ly, m.rx, m.ry});
    QString why_not;
    if (!ok && prior) {
        why_not = user_text(QString::fromStdString(right_only_limit(features, loaded_planes[0].cols,
                                                                     loaded_planes[0].rows, prior_row_tolerance(*prior))));
        if (!why_not.isEmpty()) {
            why_not[0] = why_not[0].toUpper();
            why_not += japanese() ? "。" : ".";
        }
    }
    // The table lists what the search found before the message about it opens.
    if (!ok) point_table->refresh_table();
    report_rectification(result, iterate, why_not);
    if (!ok) {
        show_quality(nullptr);
        drop_rectified_images();
        return false;
    }
    const rectification_verdict verdict = judge_rectification(*tags, loaded_planes[0].cols, loaded_planes[0].rows,
                                                              features, prior ? prior_row_tolerance(*prior) : 3.0);
    int worst = -1;
    const double largest = tags->getMaxRectifyDisparity(worst);
    const auto px = [](double v) { return QString::number(v, 'f', 2); };
    const QString summary =
        (verdict.weak ? lookup_label("Status", "Doubtful") : QString()) +
        lookup_label("Status", "Summary").arg(verdict.used).arg(verdict.matched).arg(px(largest)) +
        (verdict.unused_checked > 0
             ? lookup_label("Status", "SummaryUnused").arg(px(verdict.unused_p50), px(verdict.unused_p95))
             : QString()) +
        (verdict.features_checked > 0
             ? lookup_label("Status", "SummaryFeatures").arg(px(verdict.features_p50), px(verdict.features_p95))
             : QString());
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
    show_quality(&verdict);
    tell(lookup_label("Status", "Rectified")
             .arg(verdict.used)
             .arg(verdict.matched)
             .arg(QString::number(largest, 'f', 2)));
    if (rectified_ready) {
        // Images made before follow the new homographies at once, so that what is shown and
        // what Save writes is always this rectification.
        busy_cursor busy;
        if (!warp_rectified_images()) drop_rectified_images();
    }
    point_table->refresh_table();
    redraw_panes();
    // After the table shows the points, so that the user sees what the warning is about.
    if (verdict.weak && iterate)
        zevq_dialogs::warning(this, version.getApplication(),
                              lookup_label("Warning", "Doubtful") + user_text(QString::fromStdString(verdict.reason)) +
                                  (japanese() ? "。" : "."));
    return true;
}

bool rectify_window::create_rectified_images()
{
    rectified_ready = false;
    busy_cursor busy;
    if (!images_shown()) return false;
    if (tags->getUsedTags() < 7) {
        zevq_dialogs::critical(this, version.getApplication(),
                               lookup_label("Warning", "NoEnoughPoint") + "\n" + lookup_label("Warning", "NoRectif"));
        return false;
    }
    double H1[3][3], H2[3][3];
    if (!compute_rectification(H1, H2)) return false;
    if (!warp_rectified_images()) return false;
    set_view_mode(2);
    check_line_shown = true;
    redraw_panes();
    rectified_ready = true;
    update_action_state();
    tell(lookup_label("Status", "Images"));
    return true;
}

void rectify_window::drop_rectified_images()
{
    if (!rectified_ready) return;
    rectified_ready = false;
    if (view_mode() == 2) set_view_mode(1);
    update_action_state();
}

bool rectify_window::warp_rectified_images()
{
    // The planes are had here, the first time the rectified images are made.
    for (int k = 0; k < 6; ++k)
        if (!rectified_planes[k].Alloc(loaded_planes[0].rows, loaded_planes[0].cols)) {
            for (auto& plane : rectified_planes) plane.free();
            zevq_dialogs::warning(this, version.getApplication(),
                                  lookup_label("Warning", "AlignFail") + "\n\n" +
                                      user_text(QStringLiteral("There is not enough memory for this image.")));
            return false;
        }
    zevq_ImageOpProjective warps[2];
    for (int side = 0; side < 2; ++side) {
        double M[3][3], Minv[3][3];
        zevq_ImageOpProjective& warp = warps[side];
        warp.Init();
        const bool have = tags->ReturnRectify(side, M) && tags->ReturnInvRectify(side, Minv);
        warp.storeIn(&loaded_planes[side * 3]);
        warp.storeOut(&rectified_planes[side * 3]);
        if (have) {
            warp.setTransform(M);
            warp.setInvTransform(Minv);
        }
        warp.procOption = false;
        if (!have || !warp.Proc()) {
            zevq_dialogs::warning(this, version.getApplication(), lookup_label("Warning", "AlignFail"));
            return false;
        }
    }
    for (int side = 0; side < 2; ++side) {
        const zevq_ImageMatrix* p = &rectified_planes[side * 3];
        if (!panes[side]->build_texture(p[0], p[1], p[2], 1)) {
            zevq_dialogs::warning(this, version.getApplication(), lookup_label("Warning", "TextureFail"));
            return false;
        }
    }
    return true;
}

QString rectify_window::proposed_name(const QString& source, int suffix_item) const
{
    const QFileInfo info(source);
    return info.absolutePath() + "/" + info.completeBaseName() + properties->item(suffix_item).getString() + "." +
           info.suffix();
}

bool rectify_window::is_source_photo(const QString& name)
{
    // The photos the pair was loaded from are never overwritten.
    QString left, right;
    dual_set->getCurrentFiles(left, right);
    if (!sameFile_ZI(name, left) && !sameFile_ZI(name, right)) return false;
    zevq_dialogs::warning(
        this, version.getApplication(),
        lookup_label("Warning", "SaveFailed") + name + "\n\n" + lookup_label("Warning", "SourcePhoto"));
    return true;
}

bool rectify_window::write_planes(const QString& name, const zevq_ImageMatrix* planes)
{
    if (is_source_photo(name)) return false;
    QString why;
    if (!zevSaveImage_ZI(name, &planes[0], &planes[1], &planes[2], &why)) {
        zevq_dialogs::warning(this, version.getApplication(),
                              lookup_label("Warning", "SaveFailed") + name + "\n\n" + user_text(why));
        return false;
    }
    qDebug().noquote() << "Rectified Image saved as " + name;
    tell(lookup_label("Status", "Saved").arg(QDir::toNativeSeparators(name)));
    return true;
}

QString rectify_window::ask_save_name(const char* caption_label, const QString& source, int suffix_item)
{
    // The type proposed is the source's where it can be written, and the name always carries
    // the suffix of the type shown.
    const QString filters = filter_text(imageFileFilter_ZI(false));
    QString selected = zevq_dialogs::filter_for_suffix(filters, QFileInfo(source).suffix());
    if (selected.isEmpty()) selected = filters.section(";;", 0, 0);
    const QString proposal = zevq_dialogs::name_for_filter(proposed_name(source, suffix_item), selected, filters);
    // The window asks about replacing a file itself, after it has refused the pair's photos.
    QString name = zevq_dialogs::getSaveFileName(this, lookup_label("Operation", caption_label), proposal, filters,
                                                 &selected, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) {
        qDebug() << "Save Cancelled!";
        return name;
    }
    // A suffix the user typed stands; a name without one gets the type's.
    if (zevq_dialogs::filter_for_suffix(filters, QFileInfo(name).suffix()).isEmpty())
        name = zevq_dialogs::name_for_filter(name, selected, filters);
    if (is_source_photo(name)) return QString();
    if (QFileInfo::exists(name) &&
        zevq_dialogs::message(QMessageBox::Question, this, version.getApplication(),
                              lookup_label("Operation", "Replace").arg(QFileInfo(name).fileName()),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return QString();
    return name;
}

bool rectify_window::save_rectified_image()
{
    QString left, right;
    if (!images_shown() || !rectified_ready || !dual_set->getCurrentFiles(left, right)) return false;
    const QString name = ask_save_name("Save", right, env::rectified_name_suffix);
    if (name.isEmpty()) return false;
    busy_cursor busy;
    return write_planes(name, &rectified_planes[3]);
}

bool rectify_window::save_anaglyph()
{
    QString left, right;
    if (!images_shown() || !rectified_ready || !dual_set->getCurrentFiles(left, right)) return false;
    const QString name = ask_save_name("Anaglyph", left, env::anaglyph_name_suffix);
    if (name.isEmpty()) return false;
    busy_cursor busy;
    const int kind = properties->item(env::anaglyph_kind).getInteger();
    if (!anaglyph_kind_known(kind)) {
        zevq_dialogs::warning(
            this, version.getApplication(),
            lookup_label("Warning", "SaveFailed") + name + "\n\n" + lookup_label("Warning", "AnaglyphKind").arg(kind));
        return false;
    }
    zevq_ImageMatrix out[3];
    const int rows = std::max(rectified_planes[0].rows, rectified_planes[3].rows);
    const int cols = std::max(rectified_planes[0].cols, rectified_planes[3].cols);
    for (auto& plane : out)
        if (!plane.Alloc(rows, cols)) {
            zevq_dialogs::warning(
                this, version.getApplication(),
                lookup_label("Warning", "SaveFailed") + name + "\n\n" + lookup_label("Warning", "AnaglyphMemory"));
            return false;
        }
    compose_anaglyph(kind, &rectified_planes[0], &rectified_planes[3], out);
    return write_planes(name, out);
}
