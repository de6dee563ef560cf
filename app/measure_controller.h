#pragma once
// The window's long work on its worker, with the progress dialog and the stop question:
// measuring control points (the grid laid out, every point searched), the estimates that
// follow or are asked for, the rectified images and the saves; and the single-point probe.
#include "pair_model/control_points.h"
#include "pipeline/failure.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

class pair_controller;
class pair_pipeline;
class pair_run;
struct output_plan;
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
    // Estimates from the points as they are, on the worker with the progress dialog and its
    // Stop (iterate: with the rejection loop; readmit: the points the loop dropped are used
    // again first); rectified images shown (or with images_too, in any case) are made there
    // too. The figures and the images shown go as it starts, and come back with what it came
    // to.
    bool estimate(bool iterate, bool readmit = false, bool images_too = false);
    // The estimate (one pass) and the rectified images on the worker; shown once made.
    bool make_images();
    // The plan's files written on the worker with the progress dialog (without Stop: a write
    // is short and leaves nothing half-written); written is called with how it went. What is
    // shown stays as it is.
    bool write(const output_plan& plan, std::function<void(const failure&)> written);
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
    // What the worker runs, and so what the window does with its end.
    enum class job_kind { search, estimate, images, write };
    bool start_search(bool rectify_after);
    // Starts job on the worker with the progress dialog; searching: it lays out and searches
    // the points (the window shows none until they are laid out), else it keeps them.
    void start_worker(job_kind kind, std::function<failure(pair_run&)> job);
    // The worker's end: joined, then handed to the completion of its kind.
    void worker_completed(const failure& why, bool canceled, int failed_stage);
    void estimate_completed(const failure& why, bool canceled, int failed_stage);
    void images_completed(const failure& why, bool canceled, int failed_stage);
    // A stopped estimate: the points are as they were, nothing is estimated.
    void estimate_stopped();
    // The grid as the worker laid it out: shown, and listed in the table.
    void points_laid_out(const control_points& points);
    // A point the worker has searched: shown, drawn now and then, counted.
    void point_searched(int index, const control_point& point, bool searched);
    // The points searched since last time: their rows, the marks, the count.
    void show_searched();
    void search_completed(const failure& why, bool canceled, int failed_stage);

    window_host& host;
    pair_controller& pair;
    rectify_controller& rectification;
    pair_pipeline& pipeline;
    settings_store& settings;
    run_worker* search = nullptr;                 // the running job (a search, an estimate, images), if any
    job_kind kind = job_kind::search;             // of the running job
    bool estimating = false;                      // the running job has passed its search, if any
    bool job_iterate = false;                     // the running estimate's rejection loop
    bool images_after = false;                    // the running estimate makes the rectified images too
    bool rectify_after = false;                   // the running search is All Rectification's
    std::function<void(const failure&)> written;  // what follows the running write
    control_points shown;                         // the points shown while the search runs
    int searched_count = 0;                       // of the running search
    bool paused = false;                          // the stop question is open
    quint64 generation = 0;                       // of the running search; earlier searches' calls are stale
    QTimer show_timer;                            // until the points searched since are shown
    struct arrival {
        int index;
        control_point point;
        bool searched;
    };
    std::vector<arrival> arrived;  // points searched since they were last shown
    rectify_progress_dialog* progress_dialog = nullptr;
};
