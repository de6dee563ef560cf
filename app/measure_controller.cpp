// The window's long work on its worker: the search, the estimate, the images, the saves; the probe.
#include "app/measure_controller.h"

#include "app/pair_controller.h"
#include "app/rectify_controller.h"
#include "app/rectify_progress_dialog.h"
#include "app/run_worker.h"
#include "app/window_host.h"
#include "display/rectify_pane.h"
#include "gui/dialogs.h"
#include "pair_model/control_points.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"
#include "support/trace.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QWidget>
#include <cmath>
#include <cstdio>

namespace {
int matched_count(const control_points& points)
{
    int matched = 0;
    for (int i = 0; i < points.count(); ++i) {
        const short status = points.point(i)->match_status;
        matched += status == control_point::Matched || status == control_point::Outlier;
    }
    return matched;
}
}  // namespace

measure_controller::measure_controller(window_host& host, pair_controller& pair, rectify_controller& rectification,
                                       pair_pipeline& pipeline, settings_store& settings)
    : host(host), pair(pair), rectification(rectification), pipeline(pipeline), settings(settings)
{
    show_timer.setSingleShot(true);
    show_timer.setInterval(125);
    connect(&show_timer, &QTimer::timeout, this, [this] { show_searched(); });
    // The model offered after a failed estimate is tried on the worker too, with the images
    // where the estimate that failed was to make them.
    rectification.estimate_again = [this](bool iterate) {
        return estimate(iterate, true, (kind == job_kind::search && rectify_after) || images_after);
    };
    rectification.write_in_background = [this](const output_plan& plan, std::function<void(const failure&)> then) {
        return write(plan, std::move(then));
    };
}

measure_controller::~measure_controller()
{
    // The worker must not outlive the window: its destructor asks it to leave its loop and
    // joins it. The progress dialog goes with it, before the window that holds it.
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
    if (!pair.images_ready_for_work()) {
        trace("Select two image sequences.!");
        return false;
    }
    trace("*** Rectification : Matching Grids ****");
    // A search still running reads the pipeline: it ends before anything there changes.
    end_search();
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
    show_timer.stop();
    arrived.clear();
    paused = false;
    if (progress_dialog) progress_dialog->hide();
    host.update_action_state();
}

bool measure_controller::start_search(bool rectify_after)
{
    // The estimate follows the search on the worker, and with All Rectification the rectified
    // images too: the window only shows what they came to.
    // The pyramids and the prior of a pair just opened may still be in the making: the worker
    // waits for them, not the window, and then takes the settings.
    const pair_settings now = read_pair_settings(settings);
    start_worker(job_kind::search, [this, rectify_after, now](pair_run& run) {
        pair.settle_on_worker(now);
        if (const failure f = run.measure()) return f;
        if (run.cancelled()) return failure();
        if (const failure f = run.estimate(true)) return f;
        if (run.cancelled()) return failure();
        return rectify_after ? run.images(false) : failure();
    });
    this->rectify_after = rectify_after;
    return true;
}

bool measure_controller::estimate(bool iterate, bool readmit, bool images_too)
{
    if (!pair.images_ready_for_work()) {
        trace("Select two image sequences.!");
        return false;
    }
    // Applied before the job: the prior's features check the result.
    pair.apply_settings();
    const bool images = images_too || rectification.images_ready();
    start_worker(job_kind::estimate, [iterate, readmit, images](pair_run& run) {
        if (const failure f = readmit ? run.estimate_again_with_dropped(iterate) : run.estimate(iterate)) return f;
        if (run.cancelled()) return failure();
        return images ? run.images(false) : failure();
    });
    job_iterate = iterate;
    images_after = images;
    return true;
}

bool measure_controller::make_images()
{
    if (!pair.images_ready_for_work()) return false;
    pair.apply_settings();
    start_worker(job_kind::images, [](pair_run& run) {
        if (const failure f = run.estimate(false)) return f;
        if (run.cancelled()) return failure();
        return run.images(false);
    });
    return true;
}

bool measure_controller::write(const output_plan& plan, std::function<void(const failure&)> then)
{
    if (!pair.images_ready_for_work()) return false;
    start_worker(job_kind::write, [plan](pair_run& run) { return run.write(plan); });
    written = std::move(then);
    return true;
}

void measure_controller::start_worker(job_kind job_of, std::function<failure(pair_run&)> job)
{
    end_search();
    const bool searching = job_of == job_kind::search;
    const quint64 current = ++generation;
    kind = job_of;
    estimating = !searching;
    job_iterate = true;
    images_after = rectify_after = false;
    show_timer.stop();
    arrived.clear();
    searched_count = 0;
    written = nullptr;
    if (searching) {
        // Until the worker has laid out the grid, the window shows no points.
        shown = control_points();
        shown.show_points = true;
    } else {
        // The points stay in view, as they were, while they are estimated from (or written).
        shown = pipeline.points();
    }
    // A write may make the rectified planes again where they are missing: no full resolution
    // goes up from them meanwhile.
    for (short k : {pane_left, pane_right})
        if (rectify_pane* pane = host.pane(k)) pane->cancel_upload(1);
    // Whatever the job replaces no longer stands once it has started: the figures, and the
    // rectified images with the saves made from them. A write replaces nothing.
    if (job_of != job_kind::write) {
        rectification.drop_images();
        rectification.forget();
    }
    search = new run_worker(pipeline, std::move(job));
    connect(search, &run_worker::pointsLaidOut, this, [this, current](const control_points& points) {
        if (current == generation) points_laid_out(points);
    });
    connect(search, &run_worker::pointSearched, this,
            [this, current](int index, const control_point& point, bool searched) {
                if (current == generation) point_searched(index, point, searched);
            });
    connect(search, &run_worker::stageEnded, this, [this, current](int stage) {
        if (current != generation || stage != int(run_stage::search)) return;
        // Every point searched has arrived before the search's end.
        show_searched();
        estimating = true;
        if (progress_dialog) progress_dialog->show_estimating();
    });
    connect(search, &run_worker::runCompleted, this,
            [this, current](const failure& why, bool canceled, int failed_stage) {
                if (current == generation) worker_completed(why, canceled, failed_stage);
            });
    if (!progress_dialog) {
        // A child of the window, so that it stays in front of it while the window is used.
        progress_dialog = new rectify_progress_dialog(host.dialog_parent());
        connect(progress_dialog, SIGNAL(stopPressed()), this, SLOT(stop_pressed()));
    }
    progress_dialog->points = &shown;
    progress_dialog->language = settings.item(setting::language).as_int();
    progress_dialog->start_progress();
    if (job_of == job_kind::write) {
        progress_dialog->progress_bar->setRange(0, 0);
        progress_dialog->show_saving();
    } else if (!searching) {
        // The loop's passes are not counted ahead: the bar only shows that it runs.
        progress_dialog->progress_bar->setRange(0, 0);
        progress_dialog->show_estimating();
    }
    progress_dialog->show();
    progress_dialog->raise();
    progress_dialog->activateWindow();
    host.refresh_table();
    host.redraw_panes();
    // The worker starts from the event loop, once whatever asked for the job has returned.
    run_worker* worker = search;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->start(QThread::InheritPriority); }, Qt::QueuedConnection);
    host.update_action_state();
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
    // The points arrive faster than the window could draw or list each of them, and many at
    // once after a busy moment: each is only noted here, and show_searched shows them all
    // together, the marks and the table's rows alike.
    arrived.push_back({index, point, searched});
    if (!show_timer.isActive()) show_timer.start();
}

void measure_controller::show_searched()
{
    show_timer.stop();
    if (!search || arrived.empty()) return;
    for (const arrival& a : arrived) {
        *shown.point(a.index) = a.point;
        // Points are searched on all cores, not in their order: the bar counts them.
        ++searched_count;
        if (!a.searched) {
            trace(
                QString("ERROR! Failed to Match Tag %1/%2").arg(a.index + 1).arg(shown.grid_columns * shown.grid_rows));
            continue;
        }
        // The table follows the marks: each point's row as it was searched.
        host.refresh_table_row(a.index);
    }
    arrived.clear();
    // Frames of the three panes and the window after every point cost more than the search
    // itself where drawing is slow (30-40 ms a frame under software rendering, up to a refresh
    // period with vertical sync): the panes show the marks about eight times a second, and the
    // whole window is drawn when the search ends.
    host.redraw_panes();
    progress_dialog->show_progress(searched_count - 1);
    if (paused) {
        progress_dialog->lower();
    } else {
        progress_dialog->show();
        progress_dialog->raise();
    }
}

void measure_controller::worker_completed(const failure& why, bool canceled, int failed_stage)
{
    if (progress_dialog) progress_dialog->hide();
    show_timer.stop();
    arrived.clear();
    if (search) {
        delete search;  // joined: the pipeline is the window's again
        search = nullptr;
    }
    control_points& points = pipeline.points();
    points.show_points = shown.show_points;
    if (progress_dialog) progress_dialog->points = &points;
    switch (kind) {
        case job_kind::search:
            // A pyramid failure of the pair is said once, now that the window may speak.
            pair.finish_pyramids();
            search_completed(why, canceled, failed_stage);
            break;
        case job_kind::estimate:
            estimate_completed(why, canceled, failed_stage);
            break;
        case job_kind::images:
            images_completed(why, canceled, failed_stage);
            break;
        case job_kind::write: {
            host.redraw_panes();
            host.update_action_state();
            // Taken first: what follows may start the next write.
            const std::function<void(const failure&)> then = std::move(written);
            written = nullptr;
            if (then) then(why);
            break;
        }
    }
}

void measure_controller::estimate_stopped()
{
    const control_points& points = pipeline.points();
    const int matched = matched_count(points);
    trace("Estimate stopped by the user.");
    host.tell(host.lookup_label("Status", "EstimateStopped").arg(matched).arg(points.count()));
    host.refresh_table();
    host.redraw_panes();
    host.update_action_state();
}

void measure_controller::estimate_completed(const failure& why, bool canceled, int failed_stage)
{
    if (canceled) {
        estimate_stopped();
        return;
    }
    host.redraw_panes();
    host.update_action_state();
    const bool estimated = failed_stage != int(run_stage::estimate);
    // The images were made on the worker where they were shown before; a failure there shows
    // after the estimate's figures.
    const failure warped = failed_stage == int(run_stage::warp) ? why : failure();
    rectification.show_estimate(estimated ? failure() : why, job_iterate, images_after ? &warped : nullptr);
}

void measure_controller::images_completed(const failure& why, bool canceled, int failed_stage)
{
    host.redraw_panes();
    host.update_action_state();
    if (canceled) {
        estimate_stopped();
        return;
    }
    if (failed_stage == int(run_stage::estimate)) {
        host.refresh_table();
        dialogs::critical(host.dialog_parent(), host.application_name(), host.failure_words(why));
        return;
    }
    rectification.show_images(failed_stage == int(run_stage::warp) ? why : failure());
}

void measure_controller::search_completed(const failure& why, bool canceled, int failed_stage)
{
    control_points& points = pipeline.points();
    host.redraw_panes();  // with the marks of the last points searched
    host.update_action_state();
    // Stopped after every point was searched: the estimate was, and left the points alone.
    if (canceled && !why && estimating) {
        estimate_stopped();
        return;
    }
    if (why && canceled) host.warn(host.failure_words(why));
    const int matched = matched_count(points);
    host.tell(host.lookup_label("Status", canceled ? "Stopped" : "Matched").arg(matched).arg(points.count()));
    // Views a file does not order that look the wrong way round are said so, never swapped.
    if (!canceled && pipeline.views_look_reversed()) host.warn(host.user_text(reason(reason_id::views_look_reversed)));
    if (canceled) {
        trace("Conversion Processed Cancled by User.");
        // The table shows what the search found before it was cancelled.
        host.refresh_table();
        return;
    }
    const bool estimated = failed_stage != int(run_stage::estimate);
    if (!rectification.show_estimate(estimated ? failure() : why, true)) {
        // A successful rectification refreshes the table; without one it would still list
        // every point as not searched.
        host.refresh_table();
        return;
    }
    // Rectified again under the model a message offered: that estimate, on the worker, makes
    // the images too (the pipeline is its own meanwhile).
    if (!rectify_after || !estimated || running()) return;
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
    const QMessageBox::StandardButton answer =
        dialogs::message(QMessageBox::Question, host.dialog_parent(), host.application_name(),
                         host.lookup_label("Operation", estimating ? "StopEstimateQuestion" : "StopQuestion"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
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
    if (!pair.images_ready_for_work()) {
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
