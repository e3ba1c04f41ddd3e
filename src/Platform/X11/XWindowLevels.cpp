#include "XWindowLevels.h"

#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XQtWindow.h"
#include "Platform/X11/XWidgetState.h"

#include <QPointer>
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

    if (wasOverlay != isOverlay || !window->isVisible()) {
        if (!window->isVisible()) {
            window->setWindowFlag(Qt::X11BypassWindowManagerHint, isOverlay);
            if (isOverlay)
                window->setWindowFlag(Qt::FramelessWindowHint, true);
        }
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
    const QList<QWidget*> order = stackingOrder();
    if (order.isEmpty())
        return;

    // Already in order? Then nothing is sent (and the manager has nothing to answer).
    const std::vector<Window> children = rootChildren(d);
    std::vector<std::ptrdiff_t> positions;
    for (QWidget* w : order) {
        const Window top = topLevelOf(d, Window(w->internalWinId()));
        auto it = std::find(children.begin(), children.end(), top);
        positions.push_back(it == children.end() ? -1 : it - children.begin());
    }
    const bool sorted = std::is_sorted(positions.begin(), positions.end())
        && std::find(positions.begin(), positions.end(), -1) == positions.end();
    if (sorted)
        return;

    r.restacking = true;
    // Managed windows first, then the override-redirect overlays, each lowest level first,
    // so that a manager's restack of its frames never covers an overlay.
    for (bool overlays : {false, true}) {
        for (QWidget* w : order) {
            if ((level(w) >= overlayLevel) == overlays)
                w->raise();
        }
    }
    XQtWindow::syncQtConnection();
    r.restacking = false;
}
