#pragma once
// The control-point search of the window, on a thread of its own: it searches copies of the
// pair's points one after another through the pipeline and hands each result to the window
// with a queued signal, so that the window stays responsive and draws the marks as points
// are matched. The worker reads only the pipeline's planes, pyramids, prior and settings,
// which the window leaves alone until the search has ended (it joins the worker first).
#include "pipeline/failure.h"
#include "support/control_points.h"

#include <QMetaType>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <vector>

class pair_pipeline;

Q_DECLARE_METATYPE(control_point)
Q_DECLARE_METATYPE(failure)

class point_search : public QThread {
    Q_OBJECT
public:
    // points: copies of the points to search, in their order; the pipeline must outlive this.
    point_search(const pair_pipeline* pipeline, std::vector<control_point> points, QObject* parent = nullptr);
    // Asks the worker to leave its loop and joins it; never terminates it.
    ~point_search() override;

    // While paused (the stop question is open) the next point waits.
    void set_paused(bool paused);
    // The worker leaves its loop after the point it is searching.
    void request_stop();
    bool rectify_after = false;  // the search is the first half of All Rectification

signals:
    // One point searched (searched false: it could not be searched at all, left unchanged).
    void pointSearched(int index, control_point point, bool searched);
    // The search cannot go on (every other point would fail the same way).
    void searchFailed(failure why);
    // The loop has ended; canceled when it was stopped or failed before the last point.
    void searchCompleted(bool canceled);

protected:
    void run() override;

private:
    const pair_pipeline* pipeline;
    std::vector<control_point> points;  // the worker's own
    QMutex mutex;
    QWaitCondition wake;
    bool paused = false;          // under mutex
    bool stop_requested = false;  // under mutex
};
