#pragma once
// The window's benchmarks let it work between their steps.
#include <QCoreApplication>
#include <QElapsedTimer>

// Lets the window work until done() holds or the time is up.
template <typename F>
bool wait_until(F done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
