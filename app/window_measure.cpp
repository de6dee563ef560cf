// Measuring control points: the grid, the paced search, the single-point probe.
#include "app/point_search.h"
#include "app/rectify_window.h"
#include "display/rectify_pane.h"
#include "app/rectify_progress_dialog.h"
#include "support/control_points.h"
#include "support/gui/dialogs.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "support/view_geometry.h"
#include "table/rectify_table.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <cstdio>

const search_prior* rectify_window::pair_prior()
{
    if (!images_shown()) return nullptr;
    finish_pyramids();  // brings the prior when it was made beside them
    if (pipeline.settings().measure.search_prior != 0 && !pipeline.prior_attempt()) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        pipeline.ensure_prior();
        if (pipeline.prior_attempt() && !pipeline.prior()) trace("*** No search prior: " + pipeline.prior_failure());
        QGuiApplication::restoreOverrideCursor();
    }
    return pipeline.prior();
}

bool rectify_window::measure_control_points(bool rectify_after)
{
    if (!images_shown()) {
        trace("Select two image sequences.!");
        return false;
    }
    trace("*** Rectification : Matching Grids ****");
    // A search still running reads the pipeline: it ends before anything there changes.
    end_search();
    apply_settings();
    pair_prior();
    const failure laid = pipeline.lay_out();
    tags->showTags = true;
    if (laid) return false;
    point_table->refresh_table();
    redraw_panes();
    return start_tag_search(rectify_after);
}

bool rectify_window::match_tag(control_point* tag)
{
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    pair_prior();
    bool searched = false;
    const failure f = pipeline.match_point(tag, &searched);
    QGuiApplication::restoreOverrideCursor();
    if (f) {
        warn(failure_words(f));
        return false;
    }
    return searched;
}

void rectify_window::end_search()
{
    if (!search_thread) return;
    // What the ended search already queued arrives with its own generation and is passed
    // over; other calls queued to the window stay.
    disconnect(search_thread, nullptr, this, nullptr);
    delete search_thread;
    search_thread = nullptr;
    search_paused = false;
    if (progress_dialog) progress_dialog->hide();
    update_action_state();
}

bool rectify_window::start_tag_search(bool rectify_after)
{
    end_search();
    const quint64 generation = ++search_generation;
    search_redrawn.invalidate();
    std::vector<control_point> points;
    for (int i = 0; i < tags->count(); ++i) points.push_back(*tags->point(i));
    search_thread = new point_search(&pipeline, std::move(points));
    connect(search_thread, &point_search::pointSearched, this,
            [this, generation](int index, const control_point& point, bool searched) {
                if (generation == search_generation) point_searched(index, point, searched);
            });
    connect(search_thread, &point_search::searchFailed, this, [this, generation](const failure& why) {
        if (generation == search_generation) warn(failure_words(why));
    });
    connect(search_thread, &point_search::searchCompleted, this, [this, generation](bool canceled) {
        if (generation == search_generation) searchThreadCompleted(canceled);
    });
    search_thread->rectify_after = rectify_after;
    if (!progress_dialog) {
        progress_dialog = new rectify_progress_dialog;
        connect(progress_dialog, SIGNAL(stopPressed()), this, SLOT(searchThreadStopPressed()));
    }
    progress_dialog->show();
    progress_dialog->raise();
    progress_dialog->activateWindow();
    progress_dialog->tags = tags;
    progress_dialog->language = properties->item(setting::language).as_int();
    progress_dialog->start_progress();
    // The worker starts from the event loop, once whatever asked for the search has returned.
    point_search* search = search_thread;
    QMetaObject::invokeMethod(search, [search] { search->start(QThread::InheritPriority); }, Qt::QueuedConnection);
    update_action_state();
    return true;
}

void rectify_window::point_searched(int index, const control_point& point, bool searched)
{
    if (!search_thread || index < 0 || index >= tags->count()) return;
    *tags->point(index) = point;
    if (!searched) {
        trace(QString("ERROR! Failed to Match Tag %1/%2").arg(index + 1).arg(tags->gridColumns * tags->gridRows));
        return;
    }
    // Frames of the three panes and the window after every point cost more than the search
    // itself where drawing is slow (30-40 ms a frame under software rendering, up to a refresh
    // period with vertical sync): the panes show the marks about eight times a second, and the
    // whole window is drawn when the search ends. The progress counts every point.
    const bool draw = !search_redrawn.isValid() || search_redrawn.elapsed() >= 125;
    if (draw) {
        search_redrawn.restart();
        redraw_panes();
    }
    progress_dialog->show_progress(index);
    if (search_paused) {
        progress_dialog->lower();
    } else if (draw) {
        progress_dialog->show();
        progress_dialog->raise();
    }
}

void rectify_window::searchThreadCompleted(bool bCanceled)
{
    if (progress_dialog) progress_dialog->hide();
    redraw_panes();  // with the marks of the last tags searched
    bool rectify_after = false;
    if (search_thread) {
        rectify_after = search_thread->rectify_after;
        delete search_thread;
        search_thread = nullptr;
    }
    update_action_state();
    int matched = 0;
    for (int i = 0; i < tags->count(); ++i) {
        const short status = tags->point(i)->matchStatus;
        matched += status == control_point::Matched || status == control_point::Outlier;
    }
    tell(lookup_label("Status", bCanceled ? "Stopped" : "Matched").arg(matched).arg(tags->count()));
    if (bCanceled) {
        trace("Conversion Processed Cancled by User.");
        // The table shows what the search found before it was cancelled.
        point_table->refresh_table();
        return;
    }
    // The images are made afresh below; until then the old ones no longer match the tags.
    if (rectify_after) drop_rectified_images();
    if (!rectify_tags(true)) {
        // A successful rectification refreshes the table; without one it would still list
        // every point as not searched.
        point_table->refresh_table();
        return;
    }
    if (rectify_after) create_rectified_images();
}

void rectify_window::searchThreadStopPressed()
{
    if (!search_thread) return;
    // The worker holds back its next point while the question is open; its end may arrive in
    // the question's event loop, which deletes it.
    search_paused = true;
    search_thread->set_paused(true);
    progress_dialog->lower();
    progress_dialog->hide();
    repaint();
    const QMessageBox::StandardButton answer = dialogs::message(
        QMessageBox::Question, this, version.getApplication(), lookup_label("Operation", "StopQuestion"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    search_paused = false;
    // The search ended, or the window closed, while the question was open: nothing to stop.
    if (!search_thread) return;
    if (answer == QMessageBox::Yes) {
        trace("Loading Canceled....");
        search_thread->request_stop();
    }
    search_thread->set_paused(false);
    if (answer == QMessageBox::Yes) {
        progress_dialog->hide();
        repaint();
    } else {
        progress_dialog->show();
        progress_dialog->raise();
    }
    update_action_state();
}

bool rectify_window::edits_refused()
{
    if (!search_thread) return false;
    statusBar()->showMessage(lookup_label("Warning", "EditsRefused"), 5000);
    return true;
}

bool rectify_window::hit_and_match(int x, int y)
{
    bool result = false;
    if (!images_shown()) {
        trace("Select two image sequences.!");
    } else {
        double px = 0, py = 0;
        screen_para->leftPane.viewportToPixelCoo(x, y, &px, &py);
        const int ix = int(std::floor(px)), iy = int(std::floor(py));
        trace(QString("Hit! Image coordinate  %1 , %2").arg(ix).arg(iy));
        apply_settings();
        pipeline.lay_out_one(ix, iy);
        tags->showTags = true;
        control_point* tag = tags->point(0);
        point_table->refresh_table();
        redraw_panes();
        if (match_tag(tag)) {
            redraw_panes();
            std::printf("Matched L(%4d,%4d) - >R(%4d,%4d) : Corr=%5.2f(%s).\n", tag->leftX, tag->leftY, tag->rightX,
                        tag->rightY, tag->correlation, tag->status_text().toLatin1().constData());
            if (tag->subPixel) std::printf("Sub-pixel R(%9.3f,%9.3f).\n", tag->subRightX, tag->subRightY);
            std::fflush(stdout);
            point_table->refresh_table();
            redraw_panes();
            result = true;
        }
    }
    set_pointer_mode(0);
    return result;
}

void rectify_window::jump_to_tag(int index)
{
    if (!images_shown() || index < 0 || index >= tags->count()) return;
    const control_point* tag = tags->point(index);
    screen_para->jumpToPoint(tag->leftX, tag->leftY);
    redraw_panes();
}
