// Times, on the X server itself (a connection of its own reads the root window's pixels):
//  1. from asking for a region selection to the first dimmed pixels on screen;
//  2. from a pointer move over the overlay to the crosshair drawn at the new place, and the
//     area that each move repaints;
//  3. from a drag step on the frame's centre handle to the frame window at its new place.
// Prints medians and 95th percentiles in milliseconds.
#include "Common/ZRCaptureRegion/ZRCaptureRegionController.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"
#include "Common/ZRCaptureRegion/ZRRegionSelectionView.h"
#include "Common/ZRCaptureRegion/ZRRegionSelectionWindow.h"
#include "Common/ZRCaptureRegionWindowController.h"
#include "Platform/X11/Screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QThread>

#include "OverlayBenchX.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

bool isAccent(const QColor& c)
{
    return c.green() > 120 && c.blue() > 150 && c.red() < 100 && c.green() - c.red() > 60;
}

// Runs the event loop until `done`, polling; returns the milliseconds taken or -1.
double waitMs(const QElapsedTimer& clock, const std::function<bool()>& done, int timeoutMs = 3000)
{
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            return clock.nsecsElapsed() / 1e6;
    }
    return -1;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

struct Stats {
    double median = 0, p95 = 0, max = 0;
};
Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

struct Selection : ZRCaptureRegionControllerDelegate {};

class PaintMeter : public QObject {
public:
    qint64 pixels = 0;
    int paints = 0;
    double paintMs = 0;
    bool inside = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || inside)
            return false;
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        for (const QRect& r : region)
            pixels += qint64(r.width()) * r.height();
        ++paints;
        QElapsedTimer t;
        t.start();
        inside = true;
        QCoreApplication::sendEvent(watched, event); // the view paints, timed
        inside = false;
        paintMs += t.nsecsElapsed() / 1e6;
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!BenchX::open()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const auto main = Screen::mainScreen();
    if (!main)
        return 1;
    const QRect root = main->xGeometry();
    // A plain scene in one known colour.
    const QColor scene(200, 160, 120);
    BenchX::showScene(scene);
    settle(300);
    const QColor dim(100, 80, 60);
    const bool compositor = BenchX::compositorRunning();
    std::printf("display %dx%d, %s\n", root.width(), root.height(), compositor ? "with compositor" : "no compositor");

    // 1. Request to the first dimmed frame (a pixel far from the pointer).
    std::vector<double> firstFrame, opening;
    BenchX::movePointer(root.width() / 2, root.height() - 10);
    for (int run = 0; run < 12; ++run) {
        Selection delegate;
        ZRCaptureRegionController selection(&delegate);
        settle(80);
        QElapsedTimer clock;
        clock.start();
        selection.selectDisplayAndCaptureRegion();
        opening.push_back(clock.nsecsElapsed() / 1e6);
        const double ms = waitMs(clock, [&] { return near(BenchX::rootPixel(root.width() / 3, root.height() / 3), dim, 6); });
        if (ms < 0) {
            const QColor seen = BenchX::rootPixel(root.width() / 3, root.height() / 3);
            std::fprintf(stderr, "run %d: no dimmed pixel within 3 s (saw %d,%d,%d)\n", run, seen.red(), seen.green(), seen.blue());
        }
        if (run > 0) // the first run loads fonts and images
            firstFrame.push_back(ms);
        selection.regionSelectionViewDidCancel(selection.shadyWindows().front()->contentView());
        settle(80);
    }
    const Stats s1 = stats(firstFrame);
    std::printf("request -> first dimmed frame: median %.1f ms, p95 %.1f ms, max %.1f ms (%zu runs)\n", s1.median, s1.p95,
                s1.max, firstFrame.size());
    std::printf("  of which opening the windows (still image included): median %.1f ms\n", stats(opening).median);

    // 2. Pointer moves over the overlay.
    {
        Selection delegate;
        ZRCaptureRegionController selection(&delegate);
        selection.selectDisplayAndCaptureRegion();
        settle(300);
        ZRRegionSelectionView* view = selection.shadyWindows().front()->contentView();
        PaintMeter meter;
        view->installEventFilter(&meter);
        std::vector<double> latencies;
        const int y0 = root.height() / 2;
        for (int i = 0; i < 60; ++i) {
            const int x = root.width() / 4 + i * 17;
            QElapsedTimer clock;
            clock.start();
            BenchX::movePointer(x, y0 + (i % 2) * 9);
            // The new vertical line shows far above the pointer (dashes: look at a few rows).
            const double ms = waitMs(clock, [&] {
                for (int dy = 0; dy < 8; ++dy)
                    if (isAccent(BenchX::rootPixel(x, 40 + dy)))
                        return true;
                return false;
            });
            latencies.push_back(ms);
        }
        view->removeEventFilter(&meter);
        const Stats s2 = stats(latencies);
        std::printf("pointer move -> crosshair on screen: median %.2f ms, p95 %.2f ms, max %.2f ms\n", s2.median, s2.p95,
                    s2.max);
        if (meter.paints)
            std::printf("  repaint per move: %.2f ms in the view, %.1f %% of the display's pixels\n",
                        meter.paintMs / meter.paints,
                        100.0 * meter.pixels / meter.paints / (double(root.width()) * root.height()));
        selection.regionSelectionViewDidCancel(view);
        settle(100);
    }

    // 3. The frame following a drag of its centre handle.
    BenchX::lowerScene();
    {
        ZRCaptureRegionWindowController frame(nullptr);
        const QRectF f(400, 300, 640, 480);
        frame.setDisplayMode(1);
        frame.setFrame(f);
        frame.showWindow();
        settle(300);
        const unsigned long window = frame.window()->winId();
        auto geometry = [&] { return BenchX::windowOrigin(window); };
        const QPoint start = geometry();
        const QPoint handle = start + QPoint(int(f.width()) / 2, int(f.height()) / 2);
        BenchX::movePointer(handle.x(), handle.y());
        settle(50);
        BenchX::button(true);
        settle(50);
        std::vector<double> follow;
        for (int i = 1; i <= 60; ++i) {
            const QPoint delta(i * 5, (i % 10) * 3);
            QElapsedTimer clock;
            clock.start();
            BenchX::movePointer(handle.x() + delta.x(), handle.y() + delta.y());
            follow.push_back(waitMs(clock, [&] { return geometry() == start + delta; }));
        }
        BenchX::button(false);
        settle(50);
        const Stats s3 = stats(follow);
        std::printf("frame drag step -> window moved on the server: median %.2f ms, p95 %.2f ms, max %.2f ms\n", s3.median,
                    s3.p95, s3.max);
    }
    Q_UNUSED(scene);
    BenchX::close();
    return 0;
}
