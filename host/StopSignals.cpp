/*
 * Carries signals out of the signal handler and into the Qt event loop. The handler writes one
 * byte per signal to a pipe, a socket notifier wakes on the other end, and onSignal counts the
 * bytes and picks the callback. Nothing arrives before install has run or while the event loop is
 * not running.
 */
#include "StopSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Global because a signal handler gets no context pointer. The pipe is made once and reused by a
// later install.
int g_signalPipe[2] = {-1, -1};

void onPosixSignal(int)
{
    // write is one of the few calls allowed in a signal handler. The pipe does not block, so a
    // full one loses the byte instead of hanging the process.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

StopSignals::~StopSignals()
{
    delete m_notifier;
}

bool StopSignals::install(Handlers handlers)
{
    m_handlers = std::move(handlers);
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { onSignal(); });
    struct sigaction action {};
    action.sa_handler = onPosixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal that started the command closed: finish as for SIGTERM.
    sigaction(SIGHUP, &action, nullptr);
    return true;
}

void StopSignals::onSignal()
{
    char buffer[16];
    ssize_t n = 0;
    // Several signals may be waiting; the non-blocking read fails once the pipe is empty, which
    // ends the loop.
    while ((n = ::read(g_signalPipe[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            ++m_count;
            if (m_count == 1) {
                if (m_handlers.stop)
                    m_handlers.stop();
                continue;
            }
            // The second signal never aborts, because the timer has not been started yet. Signals
            // at 0, 5 and 6.5 seconds give stop, stillFinishing and abort; with the third at 10
            // seconds it is stillFinishing again, and the window restarts from there.
            const bool withinWindow = m_lastLater.isValid() && m_lastLater.elapsed() <= kAbortWindowMs;
            m_lastLater.start();
            if (withinWindow) {
                if (m_handlers.abort)
                    m_handlers.abort();
            } else if (m_handlers.stillFinishing) {
                m_handlers.stillFinishing();
            }
        }
    }
}
