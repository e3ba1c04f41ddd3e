#include "XWindowLevels.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XQtWindow.h"
#include "Platform/X11/XStackingOrder.h"
#include "Platform/X11/XWidgetState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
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
    std::vector<QPointer<QWidget>> lifted; // our windows in use, stacked over the leveled ones
    bool liftsWatched = false;
    quint64 nextSerial = 1;
    bool restackQueued = false;
    int xHandler = 0;
    bool restacking = false;
};

// Where our work windows stand while the application is active: over every leveled window
// below the overlays.
constexpr int liftedLevel = XWindowLevels::overlayLevel - 1;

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
// A window a person works in: managed, takes the focus, and given no level of its own (the
// library, the preferences, dialogs). Popups and tooltips are the toolkit's own business.
bool isWorkWindow(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
        return false;
    const Qt::WindowFlags flags = w->windowFlags();
    if (flags & (Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
                 | Qt::WindowStaysOnBottomHint))
        return false;
    const XWidgetState* state = XWidgetState::find(w);
    return !state || (!state->nonActivating && !state->panelLayer && (!state->level || *state->level == 0));
}

// Adds or removes the manager's "above" state of a mapped window (no manager: no layers).
void sendAbove(QWidget* w, bool add)
{
    Display* d = XConnection::display();
    const Window window = Window(w->internalWinId());
    if (!d || !window || !XConnection::hasWindowManager())
        return;
    const long fromApplication = 1;
    XConnection::sendToWindowManager(window, XConnection::atom("_NET_WM_STATE"), add ? 1 : 0,
                                     long(XConnection::atom("_NET_WM_STATE_ABOVE")), 0, fromApplication);
    XFlush(d);
}

// While the application is active (one of our work windows has the focus) every work window
// of ours that shows joins the above layer and is kept over our leveled windows: the frame
// and the panel stay above other applications, but never cover what the person uses here.
// When another application takes over, they go back among the normal windows.
void updateLifts()
{
    Register& r = reg();
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    std::vector<QPointer<QWidget>> next;
    if (active)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && isWorkWindow(w))
                next.emplace_back(w);
    const auto contains = [](const std::vector<QPointer<QWidget>>& list, const QWidget* w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    for (const QPointer<QWidget>& w : r.lifted)
        if (w && w->isVisible() && !contains(next, w))
            sendAbove(w, false);
    for (const QPointer<QWidget>& w : next)
        if (!contains(r.lifted, w))
            sendAbove(w, true);
    r.lifted = std::move(next);
    queueRestack();
}

void watchLifts()
{
    Register& r = reg();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (r.liftsWatched || !app)
        return;
    r.liftsWatched = true;
    // After the toolkit has finished with the focus change (and mapped what it shows).
    const auto later = [] { dispatchMain([] { updateLifts(); }); };
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, later);
    QObject::connect(app, &QGuiApplication::focusWindowChanged, app, later);
    later();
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
    watchLifts();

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
    // Our work windows only while they are in the above layer with us active.
    std::erase_if(r.lifted, [](const QPointer<QWidget>& w) { return w.isNull(); });
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    const auto isLifted = [&r, active](const QWidget* w) {
        return active && std::find(r.lifted.begin(), r.lifted.end(), w) != r.lifted.end();
    };
    for (const QPointer<QWidget>& w : r.lifted)
        if (isLifted(w) && w->isVisible() && !order.contains(w.data()))
            order << w.data();
    if (order.isEmpty())
        return;

    const std::vector<unsigned long> children = XStackingOrder::rootChildren(d);
    struct Placed {
        QWidget* widget;
        int level;
        std::ptrdiff_t position; // in the root's stacking, -1: not there (yet)
    };
    std::vector<Placed> placed;
    for (QWidget* w : order) {
        const unsigned long top = XStackingOrder::topLevelOf(d, w->internalWinId());
        auto it = std::find(children.begin(), children.end(), top);
        placed.push_back({w, isLifted(w) ? liftedLevel : level(w), it == children.end() ? -1 : it - children.begin()});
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
