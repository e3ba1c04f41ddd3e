#include "OverlayBenchX.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {
Display* g_display = nullptr;
Window g_scene = 0;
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

void showScene(const QColor& c)
{
    // An unmanaged window of one colour over the whole screen (a compositor paints the root
    // window's background its own way, so the scene is a window of its own).
    Display* d = g_display;
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = (unsigned long)(c.red() << 16 | c.green() << 8 | c.blue());
    // 40 pixels short at the bottom: a pointer there is over no window, so the overlay
    // highlights nothing and dims everything.
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, unsigned(DisplayWidth(d, screen)),
                                   unsigned(DisplayHeight(d, screen) - 40), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, w);
    XSync(d, False);
    g_scene = w;
}

void lowerScene()
{
    XLowerWindow(g_display, g_scene);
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
