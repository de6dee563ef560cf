#pragma once
// The window's worker: one job of the pair's run (the search, an estimate, the images, a save)
// on a thread of its own, so that the window stays responsive and draws the marks as points are
// matched. While it runs, the window leaves the pipeline alone: it shows the copies of the
// points the worker hands it, and takes the pipeline back once the worker has been joined.
#include "pair_model/control_points.h"
#include "pipeline/failure.h"

#include <QMetaType>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <functional>

class pair_pipeline;
class pair_run;
struct run_hooks;

Q_DECLARE_METATYPE(control_point)
Q_DECLARE_METATYPE(control_points)
Q_DECLARE_METATYPE(failure)

class run_worker : public QThread {
    Q_OBJECT
public:
    // job: the command, given the run to call it on (made on the worker with this worker's
    // hooks); the pipeline must outlive this.
    run_worker(pair_pipeline& pipeline, std::function<failure(pair_run&)> job, QObject* parent = nullptr);
    // Asks the worker to leave its loop and joins it; never terminates it.
    ~run_worker() override;

    // While paused (the stop question is open) the next point waits.
    void set_paused(bool paused);
    // The search ends after the points it is searching.
    void request_stop();

signals:
    // The control points as laid out, before any is searched.
    void pointsLaidOut(control_points points);
    // One point searched (searched false: it could not be searched at all, left unchanged).
    void pointSearched(int index, control_point point, bool searched);
    // A stage of the command has ended (a run_stage).
    void stageEnded(int stage);
    // The command has ended: with its failure (none when it succeeded or was stopped) and the
    // stage it came from (a run_stage); canceled when the search was stopped or failed.
    void runCompleted(failure why, bool canceled, int failed_stage);

protected:
    void run() override;

private:
    pair_pipeline& pipeline;
    std::function<failure(pair_run&)> job;
    QMutex mutex;
    QWaitCondition wake;
    bool paused = false;          // under mutex
    bool stop_requested = false;  // under mutex
};
