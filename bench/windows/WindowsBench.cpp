// Measures the window services on the current X display (run it under the test environment,
// with or without ZARKON_TEST_COMPOSITOR=1 / ZARKON_TEST_WM=none).
#include "Common/ZRCaptureRegion/ZRScreenWindow.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XWindowListReader.h"
#include "Platform/X11/XWindowShape.h"
#include "common/BenchClock.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "Platform/X11/XlibSafe.h"

namespace {
using zrbench::nowMs;

// All three figures are milliseconds per call, read from one sorted sample.
struct Stats {
    double median, p95, max;
};

// Times each call of f separately, then sorts the samples so the figures can be picked by index.
// runs must be at least 1, since an empty vector has no element to index and no back().
template <class F>
Stats measure(int runs, F&& f)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const double t0 = nowMs();
        f();
        v.push_back(nowMs() - t0);
    }
    std::sort(v.begin(), v.end());
    // The indexes round down and count from 0. With 30 runs the median is sample 15 and the p95
    // sample 27 (0.95 * 29 = 27.55); with 200 runs they are samples 100 and 189.
    return {v[v.size() / 2], v[size_t(0.95 * double(v.size() - 1))], v.back()};
}

void print(const char* what, const Stats& s)
{
    std::printf("%-44s median %7.2f ms   p95 %7.2f ms   max %7.2f ms\n", what, s.median, s.p95, s.max);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, which is raised to 1, so windows.front() further
    // down has an element to return.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    // Another application with `count` titled, classed windows.
    Display* other = XOpenDisplay(nullptr);
    if (!other) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    std::vector<Window> windows;
    for (int i = 0; i < count; ++i) {
        // The offsets wrap separately, so windows overlap instead of running off: number 45 is
        // asked for at x 100 (45 % 40 = 5) and y 675.
        const Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 20 * (i % 40), 15 * (i % 50), 300, 200, 0,
                                             0, 0x336699);
        const QByteArray title = "Window " + QByteArray::number(i);
        XChangeProperty(other, w, XInternAtom(other, "_NET_WM_NAME", False), XInternAtom(other, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
        // WM_CLASS holds two null-terminated strings, instance and then class. sizeof counts the
        // closing null too, so it is the right length to send.
        const char wmClass[] = "bench\0Bench";
        XChangeProperty(other, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wmClass), sizeof wmClass);
        XMapWindow(other, w);
        windows.push_back(w);
    }
    XSync(other, False);
    runMainLoopUntil([&] { return ZRScreenWindow::windowsList(1).size() >= qsizetype(count); }, 10000);

    // Counted again because the wait above may end before all the windows are listed; the printed
    // line then shows the shortfall.
    const qsizetype listed = ZRScreenWindow::windowsList(1).size();
    std::printf("windows listed: %lld (of %d created)\n", (long long)listed, count);
    print("windowsList(on screen only)", measure(30, [] { ZRScreenWindow::windowsList(1); }));
    const QRectF main = Screen::mainScreen() ? Screen::mainScreen()->frame() : QRectF(0, 0, 1920, 1080);
    const QPointF corner(main.width() - 1, 1); // bottom right: under every window, the bare desktop
    // y grows upwards here, so this point is 100 from the left and 100 below the top. That is
    // inside the first window, 300 by 200 at the top-left corner, if it was left where it was
    // placed.
    print("windowNumberAtPoint (over a window)",
          measure(200, [&] { XWindowListReader::windowNumberAtPoint(QPointF(100, main.height() - 100), 0); }));
    print("windowNumberAtPoint (bare desktop)", measure(200, [&] { XWindowListReader::windowNumberAtPoint(corner, 0); }));
    print("Screen::mainScreen (display list read)", measure(200, [] { Screen::mainScreen(); }));
    const quint32 first = quint32(windows.front());
    print("describeWindow", measure(200, [&] { XWindowListReader::describeWindow(first); }));

    QWidget frame;
    frame.setGeometry(100, 100, 800, 600);
    frame.show();
    // The condition never holds, so this only runs the main loop for a while after show() before
    // the timing starts.
    runMainLoopUntil([] { return false; }, 300);
    int band = 10;
    print("setInputRegion (band of 4 rectangles)", measure(200, [&] {
              // Alternates between 10 and 11 so that no call repeats the region of the one before.
              band = band == 10 ? 11 : 10;
              XWindowShape::setInputRegion(&frame, QRegion(0, 0, 800, 600) - QRegion(band, band, 800 - 2 * band, 600 - 2 * band));
          }));
    // Closing the connection also destroys the windows created through it, so they are not
    // destroyed one by one.
    XCloseDisplay(other);
    return 0;
}
