#pragma once
// Waiting in the Qt event loop for the benchmarks. Main thread only.
#include <QEventLoop>
#include <QTimer>

namespace zrbench {

// Runs the event loop for `ms` milliseconds, sleeping in it rather than polling, so that a CPU
// figure taken meanwhile is the program's own work and not the wait's.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace zrbench
