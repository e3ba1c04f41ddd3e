// Measures the annotation window on the current X display: how long after a pointer motion
// the stroke's new end shows on the server, and the shape's recomputation without compositor.
#include "Common/CorePaint/CorePaintView.h"
#include "Common/ZRPaintPanel.h"
#include "Common/ZRPaintWindowController.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XCompositorWatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/XTest.h>

namespace {
struct Stats {
    double median, p90, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0, 0};
    return {v[v.size() / 2], v[size_t(0.9 * double(v.size() - 1))], v.back()};
}

void print(const char* what, const Stats& s, size_t n)
{
    std::printf("%-46s median %7.2f ms   p90 %7.2f ms   max %7.2f ms   (n=%zu)\n", what, s.median, s.p90, s.max, n);
}

bool isRed(Display* d, int x, int y)
{
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
    return r > 200 && g < 60 && b < 60;
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Display* input = XOpenDisplay(nullptr);
    if (!input) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int width = DisplayWidth(input, DefaultScreen(input));
    const int height = DisplayHeight(input, DefaultScreen(input));
    std::printf("screen %d x %d, %s\n", width, height,
                XCompositorWatcher::queryCompositing() ? "compositor" : "no compositor (shaped)");

    ZRPaintWindowController paint;
    paint.setToolLineSize(10);
    paint.setCurrentTool(4); // pen
    paint.setFrame(Screen::xRectToScreenRect(QRect(0, 0, width, height)));
    paint.showWindow();
    pump(1200);

    // Pointer to pixels: every motion of a pen stroke, until the server shows red there.
    std::vector<double> latency;
    int missed = 0;
    const int y0 = height / 2;
    XTestFakeMotionEvent(input, -1, 100, y0, CurrentTime);
    XTestFakeButtonEvent(input, 1, True, CurrentTime);
    XFlush(input);
    pump(50);
    for (int i = 1; i <= 300; ++i) {
        const int x = 100 + i * 10;
        const int y = y0 + (i % 40) * 4;
        QElapsedTimer t;
        t.start();
        XTestFakeMotionEvent(input, -1, x, y, CurrentTime);
        XFlush(input);
        bool shown = false;
        while (t.elapsed() < 200) {
            QApplication::processEvents(QEventLoop::AllEvents);
            if (isRed(input, x, y)) {
                shown = true;
                break;
            }
        }
        if (shown)
            latency.push_back(double(t.nsecsElapsed()) / 1e6);
        else
            ++missed;
    }
    QElapsedTimer release;
    release.start();
    XTestFakeButtonEvent(input, 1, False, CurrentTime);
    XFlush(input);
    pump(100);
    print("pen step: motion to pixels on the server", stats(latency), latency.size());
    if (missed)
        std::printf("  %d steps not shown within 200 ms\n", missed);

    // Without a compositor: the shape over the whole window, from a drawing of many strokes.
    ZRPaintPanel* panel = paint.window();
    if (panel->isShaped()) {
        std::vector<double> full;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            panel->refreshShape();
            XSync(input, False);
            full.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        print("shape from the whole window (worst case)", stats(full), full.size());
        std::printf("  shape rectangles: %d\n", int(panel->shapeRegion().rectCount()));
    }
    paint.close();
    XCloseDisplay(input);
    return 0;
}
