#pragma once
// Paces the control-point search: the worker announces one tag index at a time with a
// queued signal and sleeps until the GUI thread has searched that tag and woken it.
// The search itself runs on the GUI thread, which owns the pyramids and the panes.
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

class zevq_FringesTag;

class rectify_search_thread : public QThread {
    Q_OBJECT
public:
    zevq_FringesTag* tags = nullptr;  // not owned; read once when the run starts
    bool paused = false;              // written under mutex: the stop question is open
    bool stop_requested = false;      // written under mutex by the GUI thread
    QMutex mutex;
    QWaitCondition wake_condition;
    bool rectify_after = false;

    explicit rectify_search_thread(QObject* parent = nullptr);
    // Wakes the worker and joins it; never terminates it.
    ~rectify_search_thread() override;

signals:
    void searchNextTag(int iFrame);
    void searchCompleted(bool bCanceled);

protected:
    void run() override;

private:
    int rows = 0, columns = 0;
};
