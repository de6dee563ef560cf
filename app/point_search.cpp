/*
 * Matches the points in order on the worker thread and signals each result; pause and stop are
 * flags read under the mutex between points, so neither interrupts a match under way.
 */
#include "app/point_search.h"

#include "pipeline/pair_pipeline.h"

#include <utility>

point_search::point_search(const pair_pipeline* pipeline, std::vector<control_point> points, QObject* parent)
    : QThread(parent), pipeline(pipeline), points(std::move(points))
{
    qRegisterMetaType<control_point>();
    qRegisterMetaType<failure>();
}

point_search::~point_search()
{
    // Must come before the wait: it also wakes a paused worker, which would otherwise never
    // finish.
    request_stop();
    wait();
}

void point_search::set_paused(bool pause)
{
    QMutexLocker lock(&mutex);
    paused = pause;
    wake.wakeAll();
}

void point_search::request_stop()
{
    QMutexLocker lock(&mutex);
    stop_requested = true;
    wake.wakeAll();
}

void point_search::run()
{
    bool stopped = false;
    for (size_t i = 0; i < points.size(); ++i) {
        {
            QMutexLocker lock(&mutex);
            while (paused && !stop_requested) wake.wait(&mutex);
            stopped = stop_requested;
        }
        if (stopped) break;
        bool searched = false;
        const failure why = pipeline->match_point(&points[i], &searched);
        // Sent before the failure is looked at, so the point that ends the search is reported too.
        emit pointSearched(int(i), points[i], searched);
        if (why) {
            emit searchFailed(why);
            stopped = true;
            break;
        }
    }
    emit searchCompleted(stopped);
}
