#include "OverlayBenchX.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {
Display* g_display = nullptr;
}

namespace BenchX {
bool open()
{
    g_display = XOpenDisplay(nullptr);
    return g_display != nullptr;
}

void close()
{
    XCloseDisplay(g_display);
}

QColor rootPixel(int x, int y)
{
    XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return QColor(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff));
}

void setRootColour(const QColor& c)
{
    XSetWindowBackground(g_display, DefaultRootWindow(g_display),
                         (unsigned long)(c.red() << 16 | c.green() << 8 | c.blue()));
    XClearWindow(g_display, DefaultRootWindow(g_display));
    XSync(g_display, False);
}

bool compositorRunning()
{
    return XGetSelectionOwner(g_display, XInternAtom(g_display, "_NET_WM_CM_S0", False)) != None;
}

void movePointer(int x, int y)
{
    XTestFakeMotionEvent(g_display, DefaultScreen(g_display), x, y, CurrentTime);
    XFlush(g_display);
}

void button(bool press)
{
    XTestFakeButtonEvent(g_display, 1, press ? True : False, CurrentTime);
    XFlush(g_display);
}

QPoint windowOrigin(unsigned long window)
{
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(g_display, window, DefaultRootWindow(g_display), 0, 0, &x, &y, &child);
    return {x, y};
}
} // namespace BenchX
