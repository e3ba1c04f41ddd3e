#include "XWindowLevels.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XQtWindow.h"
#include "Platform/X11/XWidgetState.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "Platform/X11/XlibSafe.h"

namespace {
struct Entry {
    QPointer<QWidget> widget;
    quint64 shownSerial = 0;
};

struct Register {
    std::vector<Entry> entries;
    quint64 nextSerial = 1;
    bool restackQueued = false;
    int xHandler = 0;
    bool restacking = false;
};

Register& reg()
{
    static Register r;
    return r;
}

void queueRestack()
{
    Register& r = reg();
    if (r.restackQueued)
        return;
    r.restackQueued = true;
    // After Qt's map and the manager's reparenting have had a moment.
    dispatchMain([] {
        reg().restackQueued = false;
        XWindowLevels::restack();
    });
}

// The manager restacks when someone is raised (a click on one of our windows raises it in
// its layer); put our order back when that broke it.
void watchStacking()
{
    Register& r = reg();
    if (r.xHandler || !XConnection::display())
        return;
    XConnection::addRootEventMask(PropertyChangeMask);
    const Atom stacking = XConnection::atom("_NET_CLIENT_LIST_STACKING");
    r.xHandler = XConnection::addEventHandler([stacking](const XEvent& event) {
        if (event.type == PropertyNotify && event.xproperty.atom == stacking && !reg().restacking)
            queueRestack();
    });
}

Entry* entryOf(const QWidget* widget)
{
    for (Entry& e : reg().entries)
        if (e.widget == widget)
            return &e;
    return nullptr;
}

// Bottom-to-top order of the top-level X windows (frames under a manager).
std::vector<Window> rootChildren(Display* d)
{
    std::vector<Window> result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) && children) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

// The child of the root that holds `w` (its manager's frame, or itself).
Window topLevelOf(Display* d, Window w)
{
    const Window rootWindow = DefaultRootWindow(d);
    for (int depth = 0; depth < 32 && w; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return w;
        w = parent;
    }
    return 0;
}
// A window the manager still holds must not be mapped again as override-redirect: the
// manager's late release of the old window would unmap the new one. Waits (briefly, without
// running the event loop) until the manager has let go: WM_STATE gone or withdrawn.
void waitUntilWithdrawn(QWidget* window)
{
    Display* d = XConnection::display();
    const Window w = Window(window->internalWinId());
    if (!d || !w || !XConnection::hasWindowManager())
        return;
    const Atom wmState = XConnection::atom("WM_STATE");
    XQtWindow::syncQtConnection(); // Qt's unmap has reached the server
    QElapsedTimer timer;
    timer.start();
    XErrorTrap trap(d);
    while (timer.elapsed() < 500) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(d, w, wmState, 0, 2, False, AnyPropertyType, &type, &format, &count,
                                             &after, &data)
            == Success;
        const long state = data && format == 32 && count >= 1 ? *reinterpret_cast<const long*>(data) : WithdrawnState;
        if (data)
            XFree(data);
        if (!read || trap.errorCount() > 0 || type == None || state == WithdrawnState)
            return;
        QThread::msleep(2);
    }
    zrLog("%s  the window manager kept window 0x%lx for 500 ms", "XWindowLevels", w);
}
} // namespace

void XWindowLevels::setLevel(QWidget* widget, int newLevel)
{
    if (!widget)
        return;
    QWidget* window = widget->window();
    XWidgetState* state = XWidgetState::of(window);
    const bool wasOverlay = state->level && *state->level >= overlayLevel;
    const bool isOverlay = newLevel >= overlayLevel;
    state->level = newLevel;

    if (!entryOf(window)) {
        reg().entries.push_back(Entry{window, 0});
        QObject::connect(state, &XWidgetState::shown, state, [state] {
            if (Entry* e = entryOf(state->widget()))
                e->shownSerial = reg().nextSerial++;
            queueRestack();
        });
    }
    watchStacking();

    if (!window->isVisible() || wasOverlay != isOverlay) {
        // Override-redirect is fixed when Qt makes the X window: a shown window is shown again.
        const bool wasVisible = window->isVisible();
        if (wasVisible)
            window->hide();
        if (wasOverlay != isOverlay)
            waitUntilWithdrawn(window);
        window->setWindowFlag(Qt::X11BypassWindowManagerHint, isOverlay);
        if (isOverlay)
            window->setWindowFlag(Qt::FramelessWindowHint, true);
        if (wasVisible)
            window->show();
        return;
    }
    state->sendStateChange();
    queueRestack();
}

int XWindowLevels::level(const QWidget* widget)
{
    const XWidgetState* state = XWidgetState::find(widget);
    return state && state->level ? *state->level : 0;
}

QList<QWidget*> XWindowLevels::stackingOrder()
{
    std::vector<Entry> visible;
    for (const Entry& e : reg().entries)
        if (e.widget && e.widget->isVisible())
            visible.push_back(e);
    std::stable_sort(visible.begin(), visible.end(), [](const Entry& a, const Entry& b) {
        const int la = level(a.widget), lb = level(b.widget);
        return la != lb ? la < lb : a.shownSerial < b.shownSerial;
    });
    QList<QWidget*> result;
    for (const Entry& e : visible)
        result << e.widget.data();
    return result;
}

void XWindowLevels::restack()
{
    Register& r = reg();
    std::erase_if(r.entries, [](const Entry& e) { return e.widget.isNull(); });
    Display* d = XConnection::display();
    if (!d)
        return;
    // Normal windows (level 0) stay where the person put them: the manager's above and below
    // layers already keep them between the others, and raising one would lift it over other
    // applications.
    QList<QWidget*> order = stackingOrder();
    order.removeIf([](QWidget* w) { return level(w) == 0; });
    if (order.isEmpty())
        return;

    const std::vector<Window> children = rootChildren(d);
    struct Placed {
        QWidget* widget;
        int level;
        std::ptrdiff_t position; // in the root's stacking, -1: not there (yet)
    };
    std::vector<Placed> placed;
    for (QWidget* w : order) {
        const Window top = topLevelOf(d, Window(w->internalWinId()));
        auto it = std::find(children.begin(), children.end(), top);
        placed.push_back({w, level(w), it == children.end() ? -1 : it - children.begin()});
    }
    // In order when every window is above all of lower level; equal levels keep whatever
    // order the person gave them. Then nothing is sent and the manager has nothing to answer.
    bool inOrder = true;
    for (size_t i = 0; i < placed.size() && inOrder; ++i)
        for (size_t j = 0; j < placed.size() && inOrder; ++j)
            if (placed[i].level < placed[j].level
                && (placed[i].position < 0 || placed[j].position < 0 || placed[i].position > placed[j].position))
                inOrder = false;
    if (inOrder)
        return;

    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.level != b.level ? a.level < b.level : a.position < b.position;
    });
    r.restacking = true;
    // Managed windows first, then the override-redirect overlays, each lowest level first,
    // so that a manager's restack of its frames never covers an overlay.
    for (bool overlays : {false, true}) {
        for (const Placed& p : placed) {
            if ((p.level >= overlayLevel) == overlays)
                p.widget->raise();
        }
    }
    XQtWindow::syncQtConnection();
    r.restacking = false;
}
