#include "HostApplication.h"

#include <QCoreApplication>
#include <QTimer>

HostApplication::HostApplication(FrameworkLoader& framework)
    : m_framework(framework)
{
}

bool HostApplication::start()
{
    // A second Ctrl-C while the file is being finished changes nothing: only the first counts.
    m_stopSignals.install({.stop = [this] { onSignal(); }, .stillFinishing = {}, .abort = {}});
    // The engine's lines (one per recorded sample) belong in the log file, not the terminal.
    if (m_framework.logToFile)
        m_framework.logToFile();
    m_framework.launch(&HostApplication::terminateCallback, this);
    m_framework.launcherLaunch();
    return true;
}

void HostApplication::terminateCallback(long code, void* context)
{
    // The framework calls back also when the person cancelled the quit warning: the
    // recording goes on, and so does the program.
    auto* self = static_cast<HostApplication*>(context);
    if (self->m_framework.recordingState && self->m_framework.recordingState() != kStopped)
        return;
    QCoreApplication::exit(static_cast<int>(code));
}

void HostApplication::quit()
{
    // Later, so that a caller on the bus has its answer before the warning's modal loop.
    QTimer::singleShot(0, this, [this] { m_framework.postNotification("ZR_FINISH_RECORDING_NOTIFICATION"); });
}

void HostApplication::recordingStopped(void* context)
{
    auto* self = static_cast<HostApplication*>(context);
    self->m_framework.postNotification("ZR_FINISH_RECORDING_NOTIFICATION");
}

void HostApplication::onSignal()
{
    // Nobody may be at the screen to answer the quit warning, so the recording is
    // stopped first; the finish that follows then finds nothing running.
    m_framework.stopRecordingThen(&HostApplication::recordingStopped, this);
}
