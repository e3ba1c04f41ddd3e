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

private:
    static void terminateCallback(long code, void* context);
    static void recordingStopped(void* context);
    void onSignal();

    FrameworkLoader& m_framework;
    StopSignals m_stopSignals;
};
