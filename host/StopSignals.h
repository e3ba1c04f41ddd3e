#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP for the application or a running command, turned into calls on the main thread
// (through a pipe the handler writes to). The first signal asks for a stop; later ones while
// the command finishes ask it to say so; one that comes within kAbortWindowMs of the previous
// later one asks for an abort. Main thread; one instance at a time.
#include <QObject>
#include <QElapsedTimer>
#include <functional>

class QSocketNotifier;

class StopSignals {
public:
    static constexpr int kAbortWindowMs = 2000;

    struct Handlers {
        std::function<void()> stop;
        std::function<void()> stillFinishing;
        std::function<void()> abort;
    };

    StopSignals() = default;
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the pipe cannot be made.
    bool install(Handlers handlers);

private:
    void onSignal();

    Handlers m_handlers;
    QSocketNotifier* m_notifier = nullptr;
    int m_count = 0;
    QElapsedTimer m_lastLater;
};
