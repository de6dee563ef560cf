// Measuring control points: the grid, the search on its worker, the single-point probe.
#include "app/measure_controller.h"

#include "app/pair_controller.h"
#include "app/rectify_controller.h"
#include "app/rectify_progress_dialog.h"
#include "app/run_worker.h"
#include "app/window_host.h"
#include "gui/dialogs.h"
#include "pair_model/control_points.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"
#include "support/trace.h"

#include <QGuiApplication>
#include <QWidget>
#include <cmath>
#include <cstdio>

measure_controller::measure_controller(window_host& host, pair_controller& pair, rectify_controller& rectification,
                                       pair_pipeline& pipeline, settings_store& settings)
    : host(host), pair(pair), rectification(rectification), pipeline(pipeline), settings(settings)
{
}

measure_controller::~measure_controller()
{
    // The worker must not outlive the window: its destructor asks it to leave its loop and
    // joins it. The progress dialog is parentless, so it goes explicitly.
    disconnect();
    delete search;
    search = nullptr;
    delete progress_dialog;
}

control_points* measure_controller::shown_points()
{
    return search ? &shown : &pipeline.points();
}

bool measure_controller::measure(bool rectify_after)
{
    if (!pair.images_shown()) {
        trace("Select two image sequences.!");
        return false;
    }
    trace("*** Rectification : Matching Grids ****");
    // A search still running reads the pipeline: it ends before anything there changes.
    end_search();
    pair.apply_settings();
    return start_search(rectify_after);
}

void measure_controller::end_search()
{
    if (!search) return;
    // What the ended search already queued arrives with its own generation and is passed
    // over; other calls queued stay.
    disconnect(search, nullptr, this, nullptr);
    delete search;
    search = nullptr;
    paused = false;
    if (progress_dialog) progress_dialog->hide();
    host.update_action_state();
}

bool measure_controller::start_search(bool rectify_after)
{
    end_search();
    const quint64 current = ++generation;
    redrawn.invalidate();
    // Until the worker has laid out the grid, the window shows no points.
    shown = control_points();
    shown.show_points = true;
    searched_count = 0;
    // The estimate follows the search on the worker, and with All Rectification the rectified
    // images too: the window only shows what they came to.
    search = new run_worker(pipeline, [rectify_after](pair_run& run) {
        if (const failure f = run.measure()) return f;
        if (run.cancelled()) return failure();
        if (const failure f = run.estimate(true)) return f;
        return rectify_after ? run.images(false) : failure();
    });
    connect(search, &run_worker::pointsLaidOut, this, [this, current](const control_points& points) {
        if (current == generation) points_laid_out(points);
    });
    connect(search, &run_worker::pointSearched, this,
            [this, current](int index, const control_point& point, bool searched) {
                if (current == generation) point_searched(index, point, searched);
            });
    connect(search, &run_worker::stageEnded, this, [this, current](int stage) {
        if (current == generation && stage == int(run_stage::search) && progress_dialog)
            progress_dialog->show_estimating();
    });
    connect(search, &run_worker::runCompleted, this,
            [this, current](const failure& why, bool canceled, int failed_stage) {
                if (current == generation) search_completed(why, canceled, failed_stage);
            });
    search->rectify_after = rectify_after;
    if (!progress_dialog) {
        progress_dialog = new rectify_progress_dialog;
        connect(progress_dialog, SIGNAL(stopPressed()), this, SLOT(stop_pressed()));
    }
    progress_dialog->show();
    progress_dialog->raise();
    progress_dialog->activateWindow();
    progress_dialog->tags = &shown;
    progress_dialog->language = settings.item(setting::language).as_int();
    progress_dialog->start_progress();
    host.refresh_table();
    host.redraw_panes();
    // The worker starts from the event loop, once whatever asked for the search has returned.
    run_worker* worker = search;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->start(QThread::InheritPriority); }, Qt::QueuedConnection);
    host.update_action_state();
    return true;
}

void measure_controller::points_laid_out(const control_points& points)
{
    if (!search) return;
    shown = points;
    shown.show_points = true;
    progress_dialog->start_progress();
    host.refresh_table();
    host.redraw_panes();
}

void measure_controller::point_searched(int index, const control_point& point, bool searched)
{
    if (!search || index < 0 || index >= shown.count()) return;
    *shown.point(index) = point;
    // Points are searched on all cores, not in their order: the bar counts them.
    const int done = searched_count++;
    if (!searched) {
        trace(QString("ERROR! Failed to Match Tag %1/%2").arg(index + 1).arg(shown.grid_columns * shown.grid_rows));
        return;
    }
    // Frames of the three panes and the window after every point cost more than the search
    // itself where drawing is slow (30-40 ms a frame under software rendering, up to a refresh
    // period with vertical sync): the panes show the marks about eight times a second, and the
    // whole window is drawn when the search ends. The progress counts every point.
    const bool draw = !redrawn.isValid() || redrawn.elapsed() >= 125;
    if (draw) {
        redrawn.restart();
        host.redraw_panes();
    }
    progress_dialog->show_progress(done);
    if (paused) {
        progress_dialog->lower();
    } else if (draw) {
        progress_dialog->show();
        progress_dialog->raise();
    }
}

void measure_controller::search_completed(const failure& why, bool canceled, int failed_stage)
{
    if (progress_dialog) progress_dialog->hide();
    bool rectify_after = false;
    if (search) {
        rectify_after = search->rectify_after;
        delete search;  // joined: the pipeline is the window's again
        search = nullptr;
    }
    control_points& points = pipeline.points();
    points.show_points = shown.show_points;
    if (progress_dialog) progress_dialog->tags = &points;
    host.redraw_panes();  // with the marks of the last points searched
    host.update_action_state();
    if (why && canceled) host.warn(host.failure_words(why));
    int matched = 0;
    for (int i = 0; i < points.count(); ++i) {
        const short status = points.point(i)->match_status;
        matched += status == control_point::Matched || status == control_point::Outlier;
    }
    host.tell(host.lookup_label("Status", canceled ? "Stopped" : "Matched").arg(matched).arg(points.count()));
    if (canceled) {
        trace("Conversion Processed Cancled by User.");
        // The table shows what the search found before it was cancelled.
        host.refresh_table();
        return;
    }
    // The images are shown afresh below; until then the old ones no longer match the points.
    if (rectify_after) rectification.drop_images();
    const bool estimated = failed_stage != int(run_stage::estimate);
    if (!rectification.show_estimate(estimated ? failure() : why, true)) {
        // A successful rectification refreshes the table; without one it would still list
        // every point as not searched.
        host.refresh_table();
        return;
    }
    if (!rectify_after) return;
    // Rectified again here under the model offered after its failure: its images are made here
    // too.
    if (!estimated)
        rectification.make_images();
    else
        rectification.show_images(failed_stage == int(run_stage::warp) ? why : failure());
}

void measure_controller::stop_pressed()
{
    if (!search) return;
    // The worker holds back its next point while the question is open; its end may arrive in
    // the question's event loop, which deletes it.
    paused = true;
    search->set_paused(true);
    progress_dialog->lower();
    progress_dialog->hide();
    host.dialog_parent()->repaint();
    const QMessageBox::StandardButton answer = dialogs::message(
        QMessageBox::Question, host.dialog_parent(), host.application_name(),
        host.lookup_label("Operation", "StopQuestion"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    paused = false;
    // The search ended, or the window closed, while the question was open: nothing to stop.
    if (!search) return;
    if (answer == QMessageBox::Yes) {
        trace("Loading Canceled....");
        search->request_stop();
    }
    search->set_paused(false);
    if (answer == QMessageBox::Yes) {
        progress_dialog->hide();
        host.dialog_parent()->repaint();
    } else {
        progress_dialog->show();
        progress_dialog->raise();
    }
    host.update_action_state();
}

bool measure_controller::edits_refused()
{
    if (!search) return false;
    host.tell(host.lookup_label("Warning", "EditsRefused"), 5000);
    return true;
}

bool measure_controller::probe(int x, int y)
{
    bool result = false;
    if (!pair.images_shown()) {
        trace("Select two image sequences.!");
    } else {
        double px = 0, py = 0;
        pair.geometry().left_pane.viewport_to_image(x, y, &px, &py);
        const int ix = int(std::floor(px)), iy = int(std::floor(py));
        trace(QString("Hit! Image coordinate  %1 , %2").arg(ix).arg(iy));
        pair.apply_settings();
        // The probe's one point replaces the points the rectification came from.
        rectification.drop_images();
        rectification.forget();
        bool searched = false;
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        const failure f = pair_run(pipeline).probe(ix, iy, &searched);
        QGuiApplication::restoreOverrideCursor();
        control_points& points = pipeline.points();
        points.show_points = true;
        host.refresh_table();
        host.redraw_panes();
        if (f) {
            host.warn(host.failure_words(f));
        } else if (searched && points.count() == 1) {
            const control_point* point = points.point(0);
            trace(QString::asprintf("Matched L(%4d,%4d) - >R(%4d,%4d) : Corr=%5.2f(%s).", point->left_x, point->left_y,
                                    point->right_x, point->right_y, point->correlation,
                                    point->status_text().toLatin1().constData()));
            if (point->sub_pixel)
                trace(QString::asprintf("Sub-pixel R(%9.3f,%9.3f).", point->sub_right_x, point->sub_right_y));
            result = true;
        }
    }
    host.set_pointer_mode(0);
    return result;
}
