#include "XConnection.h"

#include "Platform/X11/XDisplayLoss.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/XErrorTrap.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <map>
#include <unordered_map>
#include <string>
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
        XDisplayLoss::watch(s.display);
        // An X error on a query (a monitor unplugged between two requests, a window gone)
        // must not end the process: it is logged and the request reports failure.
        XErrorTrap::installLoggingHandler();
        int errorBase = 0;
        int major = 0, minor = 0;
        if (XRRQueryExtension(s.display, &s.randrEventBase, &errorBase) && XRRQueryVersion(s.display, &major, &minor))
            s.randr = major > 1 || (major == 1 && minor >= 5);
        if (!s.randr)
            zrLog("%s  RandR 1.5 missing (%d.%d): one display from the root window", __func__, major, minor);
    }
    return s.display;
}

unsigned long XConnection::atom(const char* name)
{
    static std::unordered_map<std::string, unsigned long> cache;
    Display* d = display();
    if (!d || !name)
        return 0;
    const std::string key(name);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    const Atom value = XInternAtom(d, name, False);
    cache.emplace(key, value);
    return value;
}

unsigned long XConnection::rootWindow()
{
    Display* d = display();
    return d ? DefaultRootWindow(d) : 0;
}

void XConnection::sendToWindowManager(unsigned long window, unsigned long message, long l0, long l1, long l2, long l3,
                                      long l4)
{
    Display* d = display();
    if (!d || !window)
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window);
    e.xclient.message_type = Atom(message);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

bool XConnection::hasWindowManager()
{
    Display* d = display();
    if (!d)
        return false;
    auto readWindow = [d](Window w) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window result = None;
        if (XGetWindowProperty(d, w, atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data)
                == Success
            && data && format == 32 && count == 1)
            result = Window(*reinterpret_cast<const long*>(data));
        if (data)
            XFree(data);
        return result;
    };
    const Window check = readWindow(DefaultRootWindow(d));
    if (check == None)
        return false;
    XErrorTrap trap(d);
    const Window self = readWindow(check);
    return trap.sync() && self == check;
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
