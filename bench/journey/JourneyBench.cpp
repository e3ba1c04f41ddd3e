// Starts the real `zarkon` and measures, for the journey's steps, the time from the X input
// event (sent with XTest and flushed) to the first changed pixels of the rectangle that step
// changes on the X server. Prints median and worst of each step over the rounds.
#include "JourneyWindows.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstring>
#include <X11/keysym.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace WindowTest;

namespace {
long g_pid = 0;

Journey::XWindowInfo titled(const char* title) { return Journey::windowTitled(g_pid, QString::fromUtf8(title)); }
QPoint onPanel(const char* control) { return titled("Zarkon").geometry.topLeft() + Journey::panelControl(control).center(); }

bool differs(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return true;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.constScanLine(y), b.constScanLine(y), a.bytesPerLine()))
            return true;
    return false;
}

// Runs `input`, then polls `area` until it differs from before; milliseconds, -1 on timeout.
double measure(const QRect& area, const std::function<void()>& input)
{
    const QImage before = grabScreen(area);
    QElapsedTimer timer;
    input();
    WindowTest::sync();
    timer.start();
    while (timer.elapsed() < 2000) {
        if (differs(before, grabScreen(area)))
            return timer.nsecsElapsed() / 1e6;
    }
    return -1;
}

// A click whose pointer is already there, so the hover's own highlight is not what is timed.
std::function<void()> clickAt(const char* control)
{
    movePointer(onPanel(control));
    processEventsFor(250);
    return [] { pressButton(); releaseButton(); };
}

std::map<std::string, std::vector<double>> g_times;
void record(const char* step, double ms) { g_times[step].push_back(ms); }
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zarkon-bench-journey ZARKON [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QProcess zarkon;
    zarkon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer started;
    started.start();
    zarkon.start(QString::fromLocal8Bit(argv[1]), {});
    zarkon.waitForStarted();
    g_pid = static_cast<long>(zarkon.processId());
    if (!waitUntil([] { return titled("Zarkon").id && titled("Zarkon capture region").id; }, 10000)) {
        std::fprintf(stderr, "no panel\n");
        return 1;
    }
    std::printf("start -> panel and frame mapped: %.0f ms\n", started.nsecsElapsed() / 1e6);
    processEventsFor(800);

    for (int round = 0; round < rounds; ++round) {
        const QRect panel = titled("Zarkon").geometry;
        auto controlRect = [&](const char* name) { return Journey::panelControl(name).translated(panel.topLeft()); };
        // Panel: the lock button's own pixels.
        record("panel: lock button click", measure(controlRect("lockScaleButn"), clickAt("lockScaleButn")));
        processEventsFor(200);
        click(onPanel("lockScaleButn"));
        processEventsFor(200);
        // Panel: the screen toggle off, then on again opens the overlay (a display-wide change).
        record("panel: screen toggle click", measure(controlRect("screenButn"), clickAt("screenButn")));
        processEventsFor(300);
        record("overlay: opens after the click", measure(QRect(600, 150, 400, 300), clickAt("screenButn")));
        waitUntil([] { return titled("Zarkon region selection").id != 0; }, 3000);
        processEventsFor(300);
        movePointer(QPoint(700, 300));
        processEventsFor(200);
        // Overlay: the cross follows the pointer.
        record("overlay: pointer move", measure(QRect(0, 498, 1920, 5), [] { movePointer(QPoint(900, 500)); }));
        pressButton();
        processEventsFor(50);
        record("overlay: drag", measure(QRect(500, 300, 400, 300), [] { movePointer(QPoint(1300, 800)); }));
        releaseButton();
        waitUntil([] { return titled("Zarkon region selection").id == 0 && titled("Zarkon capture region").id; }, 3000);
        processEventsFor(400);
        // Frame: its resize handle dragged.
        const QRect frame = titled("Zarkon capture region").geometry;
        const QPoint handle = frame.bottomRight() - QPoint(12, 12);
        movePointer(handle);
        processEventsFor(100);
        pressButton();
        processEventsFor(50);
        record("frame: handle drag", measure(QRect(frame.right() - 60, frame.top() + 100, 120, 120),
                                             [&] { movePointer(handle + QPoint(40, 30)); }));
        releaseButton();
        processEventsFor(300);
        // Library: opened from the panel, closed with Escape.
        const QRect panelNow = titled("Zarkon").geometry;
        record("library: opens", measure(QRect(panelNow.x(), std::max(0, panelNow.y() - 300), panelNow.width(), 280),
                                         clickAt("mediaButn")));
        processEventsFor(400);
        tapKey(XK_Escape);
        processEventsFor(400);
    }
    ::kill(static_cast<pid_t>(zarkon.processId()), SIGTERM);
    zarkon.waitForFinished(15000);

    std::printf("%-34s %8s %8s  (input -> changed pixels, ms, %d rounds)\n", "step", "median", "worst", rounds);
    for (auto& [step, times] : g_times) {
        std::sort(times.begin(), times.end());
        const bool timedOut = times.front() < 0;
        std::printf("%-34s %8.1f %8.1f%s\n", step.c_str(), times[times.size() / 2], times.back(), timedOut ? "  (some never changed)" : "");
    }
    return 0;
}
