#include "XConnection.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <map>
#include <mutex>

namespace {
struct State {
    Display* display = nullptr;
    bool opened = false;
    bool randr = false;
    int randrEventBase = 0;
    std::map<int, XConnection::EventHandler> handlers;
    int nextHandler = 1;
    QSocketNotifier* notifier = nullptr;
    bool watching = false;
    bool dispatching = false;
    long rootMask = 0;
};

State& state()
{
    static State s;
    return s;
}

// An X error on a query (a monitor unplugged between two requests, a window gone)
// must not end the process: log it and let the request report failure.
int onXError(Display* display, XErrorEvent* error)
{
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    zrLog("%s  X error %d (%s) request %d.%d", "XConnection", error->error_code, text, error->request_code,
          error->minor_code);
    return 0;
}

void startWatching()
{
    State& s = state();
    if (s.watching || !s.display || !QCoreApplication::instance())
        return;
    s.watching = true;
    s.notifier = new QSocketNotifier(ConnectionNumber(s.display), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(s.notifier, &QSocketNotifier::activated, [] { XConnection::processPendingEvents(); });
    if (auto* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { XConnection::processPendingEvents(); });
}
} // namespace

Display* XConnection::display()
{
    // Xlib runs here without XInitThreads: another thread must use a connection of its own.
    if (QCoreApplication::instance() && !isMainThread()) {
        zrLogError(__func__, QStringLiteral("the shared X connection is for the main thread only"));
        return nullptr;
    }
    State& s = state();
    if (!s.opened) {
        s.opened = true;
        s.display = XOpenDisplay(nullptr);
        if (!s.display) {
            zrLog("%s  no X display (DISPLAY=%s)", __func__, qgetenv("DISPLAY").constData());
            return nullptr;
        }
        XSetErrorHandler(onXError);
        int errorBase = 0;
        int major = 0, minor = 0;
        if (XRRQueryExtension(s.display, &s.randrEventBase, &errorBase) && XRRQueryVersion(s.display, &major, &minor))
            s.randr = major > 1 || (major == 1 && minor >= 5);
        if (!s.randr)
            zrLog("%s  RandR 1.5 missing (%d.%d): one display from the root window", __func__, major, minor);
    }
    return s.display;
}

unsigned long XConnection::rootWindow()
{
    Display* d = display();
    return d ? DefaultRootWindow(d) : 0;
}

bool XConnection::hasRandR(int* eventBase)
{
    if (!display())
        return false;
    if (eventBase)
        *eventBase = state().randrEventBase;
    return state().randr;
}

void XConnection::addRootEventMask(long mask)
{
    Display* d = display();
    if (!d)
        return;
    State& s = state();
    s.rootMask |= mask;
    XSelectInput(d, DefaultRootWindow(d), s.rootMask);
    XFlush(d);
}

XConnection::HandlerId XConnection::addEventHandler(EventHandler handler)
{
    State& s = state();
    display();
    const int id = s.nextHandler++;
    s.handlers.emplace(id, std::move(handler));
    startWatching();
    return id;
}

void XConnection::removeEventHandler(HandlerId id)
{
    state().handlers.erase(id);
}

void XConnection::processPendingEvents()
{
    State& s = state();
    if (!s.display || s.dispatching)
        return;
    s.dispatching = true;
    while (XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        // A copy: a handler may add or remove handlers.
        const auto handlers = s.handlers;
        for (const auto& [id, handler] : handlers)
            handler(event);
    }
    s.dispatching = false;
}
