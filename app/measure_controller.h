#pragma once
// Measuring control points: the grid laid out, every point searched on a worker thread with
// the progress dialog and the stop question, and the single-point probe.
#include "pipeline/failure.h"
#include "pair_model/control_points.h"

#include <QElapsedTimer>
#include <QObject>

class pair_controller;
class pair_pipeline;
class rectify_controller;
class rectify_progress_dialog;
class run_worker;
class settings_store;
class window_host;

class measure_controller : public QObject {
    Q_OBJECT
public:
    measure_controller(window_host& host, pair_controller& pair, rectify_controller& rectification,
                       pair_pipeline& pipeline, settings_store& settings);
    // Ends a running search (its worker joined) and closes the progress dialog.
    ~measure_controller() override;

    // Lays out the grid and starts searching every point; rectify_after: All Rectification,
    // which rectifies and makes the rectified images when the search ends.
    bool measure(bool rectify_after);
    // Lays one point at (x, y) of the left pane (viewport position) and searches it at once.
    bool probe(int x, int y);
    // Until the window has taken in the search's end, whether or not the worker has started
    // or left.
    bool running() const { return search != nullptr; }
    // Ends a running search (joining its worker) without its completion.
    void end_search();
    // True while the points are being searched: the user's edits of them are refused (the
    // status bar says why).
    bool edits_refused();

    // The points the window shows: while a search runs, the copies the worker hands over (the
    // pipeline's own are the worker's then); else the pipeline's.
    control_points* shown_points();

    // The running search and the progress dialog, for those who watch them.
    run_worker* worker() const { return search; }
    rectify_progress_dialog* progress() const { return progress_dialog; }

private slots:
    void stop_pressed();

private:
    bool start_search(bool rectify_after);
    // The grid as the worker laid it out: shown, and listed in the table.
    void points_laid_out(const control_points& points);
    // A point the worker has searched: shown, drawn now and then, counted.
    void point_searched(int index, const control_point& point, bool searched);
    void search_completed(const failure& why, bool canceled, int failed_stage);

    window_host& host;
    pair_controller& pair;
    rectify_controller& rectification;
    pair_pipeline& pipeline;
    settings_store& settings;
    run_worker* search = nullptr;  // the running search, if any
    control_points shown;          // the points shown while the search runs
    int searched_count = 0;        // of the running search
    bool paused = false;           // the stop question is open
    quint64 generation = 0;        // of the running search; earlier searches' calls are stale
    QElapsedTimer redrawn;         // since the panes last showed the marks during the search
    rectify_progress_dialog* progress_dialog = nullptr;
};
