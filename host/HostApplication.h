#pragma once
// The desktop application: starts the framework's recording interface, turns
// SIGINT/SIGTERM/SIGHUP into a clean finish, and quits when the framework calls back.
// Main thread only.
#include "FrameworkLoader.h"
#include "StopSignals.h"

#include <QObject>

class HostApplication : public QObject {
    Q_OBJECT
public:
    explicit HostApplication(FrameworkLoader& framework);
    // Installs the signal handlers and launches the framework; false when it cannot.
    bool start();
    // Asks the framework to wind down, as a person quitting does: while recording it asks
    // first, and the program goes on when the person cancels.
    void quit();

private:
    static constexpr long kStopped = 2;
    static void terminateCallback(long code, void* context);
    static void recordingStopped(void* context);
    void onSignal();

    FrameworkLoader& m_framework;
    StopSignals m_stopSignals;
};
