/*
 * Runs one pair_run command on a thread of its own and reports to the window through signals.
 * run() wraps the pause and stop flags and the signals as hooks, calls the job with them and ends
 * with one runCompleted. Both flags are shared with the calling thread, so they are touched only
 * under the mutex.
 */
#include "app/run_worker.h"

#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"

#include <utility>

run_worker::run_worker(pair_pipeline& pipeline, std::function<failure(pair_run&)> job, QObject* parent)
    : QThread(parent), pipeline(pipeline), job(std::move(job))
{
    qRegisterMetaType<control_point>();
    qRegisterMetaType<control_points>();
    qRegisterMetaType<failure>();
}

run_worker::~run_worker()
{
    // The stop has to come before wait(): it also wakes a paused worker, which would otherwise
    // sleep in hold and never be joined.
    request_stop();
    wait();
}

void run_worker::set_paused(bool pause)
{
    QMutexLocker lock(&mutex);
    paused = pause;
    wake.wakeAll();
}

void run_worker::request_stop()
{
    QMutexLocker lock(&mutex);
    stop_requested = true;
    wake.wakeAll();
}

void run_worker::run()
{
    run_hooks hooks;
    hooks.hold = [this] {
        QMutexLocker lock(&mutex);
        while (paused && !stop_requested) wake.wait(&mutex);
    };
    hooks.cancelled = [this] {
        QMutexLocker lock(&mutex);
        return stop_requested;
    };
    hooks.point_searched = [this](int index, const control_point& point, bool searched) {
        emit pointSearched(index, point, searched);
    };
    hooks.stage_ended = [this](run_stage stage) {
        if (stage == run_stage::lay_out) emit pointsLaidOut(pipeline.points());
        emit stageEnded(int(stage));
    };
    pair_run run(pipeline, hooks);
    const failure why = job(run);
    const run_stage failed = why ? run.failed_stage() : run_stage::none;
    // Relies on the numeric order of run_stage: a failure up to and including the search counts as
    // canceled, a later one only if the run was cancelled too.
    const bool search_failed = why && int(failed) <= int(run_stage::search);
    emit runCompleted(why, search_failed || run.cancelled(), int(failed));
}
