#include "measure/gui/rectify_search_thread.h"

#include "support/zevq_fringe_tag.h"

rectify_search_thread::rectify_search_thread(QObject* parent) : QThread(parent) {}

rectify_search_thread::~rectify_search_thread()
{
    mutex.lock();
    // A destructor during a search means the owner is going away: make the worker leave its
    // loop after this wake-up instead of announcing further tags to nobody.
    stop_requested = true;
    wake_condition.wakeOne();
    mutex.unlock();
    wait();
}

void rectify_search_thread::run()
{
    mutex.lock();
    rows = tags ? tags->gridRows : 0;
    columns = tags ? tags->gridColumns : 0;
    const bool stopped_before_start = stop_requested;
    mutex.unlock();
    bool stopped = stopped_before_start;
    for (int r = 0; r < rows && !stopped; ++r) {
        for (int c = 0; c < columns; ++c) {
            mutex.lock();
            if (stop_requested) {
                mutex.unlock();
                stopped = true;
                break;
            }
            emit searchNextTag(r * columns + c);
            wake_condition.wait(&mutex);
            // While the stop question is open the next tag waits for its answer.
            while (paused && !stop_requested) wake_condition.wait(&mutex);
            stopped = stop_requested;
            mutex.unlock();
            if (stopped) break;
        }
    }
    emit searchCompleted(stopped);
}
