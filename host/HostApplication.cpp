#include "HostApplication.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onPosixSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

HostApplication::HostApplication(FrameworkLoader& framework)
    : m_framework(framework)
{
}

bool HostApplication::start()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, &HostApplication::onSignal);
        struct sigaction action = {};
        action.sa_handler = onPosixSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        // The terminal that started us closed: finish the recording as for SIGTERM.
        sigaction(SIGHUP, &action, nullptr);
    }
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
    if (self->m_framework.recordingState && self->m_framework.recordingState() != kStopped) {
        self->m_finishing = false;
        return;
    }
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
    char buffer[16];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (m_finishing)
        return; // a second Ctrl-C while the file is being finished changes nothing
    m_finishing = true;
    // Nobody may be at the screen to answer the quit warning, so the recording is
    // stopped first; the finish that follows then finds nothing running.
    m_framework.stopRecordingThen(&HostApplication::recordingStopped, this);
}
