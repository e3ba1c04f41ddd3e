#include "XWidgetState.h"

#include "Platform/Foundation/Log.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XQtWindow.h"
#include "Platform/X11/XShapeExposeFilter.h"
#include "Platform/X11/XWindowShape.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <cmath>
#include <vector>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/shape.h>

namespace {
constexpr unsigned long allDesktops = 0xFFFFFFFFul;

std::vector<Atom> readAtoms(Display* d, Window w, Atom property, Atom type)
{
    std::vector<Atom> atoms;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success
        && data && format == 32) {
        const auto* values = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            atoms.push_back(Atom(values[i]));
    }
    if (data)
        XFree(data);
    return atoms;
}

void writeAtoms(Display* d, Window w, Atom property, Atom type, const std::vector<Atom>& atoms)
{
    std::vector<long> values(atoms.begin(), atoms.end());
    XChangeProperty(d, w, property, type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                    int(values.size()));
}

void writeCardinal(Display* d, Window w, Atom property, unsigned long value)
{
    long v = long(value);
    XChangeProperty(d, w, property, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&v), 1);
}

long currentDesktop(Display* d)
{
    const std::vector<Atom> values = readAtoms(d, DefaultRootWindow(d), XConnection::atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
    return values.empty() ? 0 : long(values.front());
}

// X rectangles for a region in logical pixels: device pixels cover every touched pixel.
std::vector<XQtWindow::ShapeRectangle> deviceRectangles(const QRegion& region, qreal scale)
{
    std::vector<XQtWindow::ShapeRectangle> rects;
    rects.reserve(size_t(region.rectCount()));
    for (const QRect& r : region) {
        const int x0 = int(std::floor(r.x() * scale));
        const int y0 = int(std::floor(r.y() * scale));
        const int x1 = int(std::ceil((r.x() + r.width()) * scale));
        const int y1 = int(std::ceil((r.y() + r.height()) * scale));
        if (x1 <= x0 || y1 <= y0)
            continue;
        rects.push_back({short(x0), short(y0), (unsigned short)(x1 - x0), (unsigned short)(y1 - y0)});
    }
    return rects;
}
} // namespace

XWidgetState::XWidgetState(QWidget* widget)
    : QObject(widget)
    , m_widget(widget)
{
    setObjectName(QStringLiteral("_zr_x_widget_state"));
    widget->installEventFilter(this);
}

XWidgetState::~XWidgetState() = default;

XWidgetState* XWidgetState::of(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* window = widget->window();
    if (auto* existing = find(window))
        return existing;
    return new XWidgetState(window);
}

XWidgetState* XWidgetState::find(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    return widget->window()->findChild<XWidgetState*>(QStringLiteral("_zr_x_widget_state"), Qt::FindDirectChildrenOnly);
}

bool XWidgetState::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && event->type() == QEvent::Show) {
        // Sent before Qt maps the window: what is written now is there when the manager looks.
        applyNow();
        Q_EMIT shown();
    }
    return QObject::eventFilter(watched, event);
}

void XWidgetState::applyNow()
{
    Display* d = XConnection::display();
    const Window w = XQtWindow::nativeWindow(m_widget);
    if (!d || !w)
        return;
    writeProperties(w, true);
    writeShapes(w);
    watchMapping(w);
    // A round trip: Qt maps on its own connection right after this returns.
    XSync(d, False);
}

void XWidgetState::applyShapes()
{
    Display* d = XConnection::display();
    const Window w = XQtWindow::nativeWindow(m_widget);
    if (!d || !w)
        return;
    writeShapes(w);
    // A round trip: whoever looks next (the manager, a test) sees the new shape.
    XQtWindow::syncQtConnection();
}

void XWidgetState::changeBoundingRegion(const QRegion& removed, const QRegion& added, const QRegion& result,
                                        bool callerPutsAdded)
{
    boundingRegion = result;
    if (!m_widget->testAttribute(Qt::WA_WState_Created) || !XWindowShape::isAvailable())
        return;
    const Window w = XQtWindow::nativeWindow(m_widget);
    if (!w)
        return;
    const qreal scale = m_widget->devicePixelRatioF();
    // A region's own rectangles are banded; scaled ones may overlap.
    const int ordering = scale == 1.0 ? YXBanded : Unsorted;
    const std::vector<XQtWindow::ShapeRectangle> out = deviceRectangles(removed, scale);
    const std::vector<XQtWindow::ShapeRectangle> in = deviceRectangles(added, scale);
    auto send = [&](Window target, const std::vector<XQtWindow::ShapeRectangle>& rects, int operation) {
        if (!rects.empty())
            XQtWindow::shapeRectangles(target, ShapeBounding, operation, rects.data(), int(rects.size()), ordering);
    };
    // The frame is changed alike, shrinking first and growing last: when pixels go, the window
    // beneath is exposed once, by these requests, while the region is as simple as the caller
    // made it; when pixels come, the frame holds them before they are put. The manager's own
    // copy of the region onto its frame comes later, and what the window put where its frame
    // had not grown yet stays unseen. The frame grows by the window's region on the server;
    // it shrinks by the rectangles, since the manager may copy the window's old region onto
    // it at any moment in between.
    const Window frame = m_frame;
    if (frame)
        send(frame, out, ShapeSubtract);
    // The window's own change in one request when the whole region is no larger than the
    // change: the server works out the window's clip once instead of twice.
    if (!out.empty() && !in.empty() && size_t(result.rectCount()) < out.size() + in.size()) {
        std::vector<XQtWindow::ShapeRectangle> whole = deviceRectangles(result, scale);
        if (boundingRegionDetailed)
            whole.insert(whole.begin(), XQtWindow::ShapeRectangle{-1, -1, 1, 1}); // see writeShapes
        XQtWindow::shapeRectangles(w, ShapeBounding, ShapeSet, whole.data(), int(whole.size()), ordering);
    } else {
        send(w, out, ShapeSubtract);
        send(w, in, ShapeUnion);
    }
    if (frame && !in.empty())
        XQtWindow::combineShape(frame, ShapeBounding, ShapeUnion, w);
    // Only a window with alpha is sure to be redirected by the server (XShapeExposeFilter).
    if (callerPutsAdded && !in.empty() && m_widget->windowHandle() && m_widget->windowHandle()->format().hasAlpha()) {
        if (!m_exposeFilter || m_exposeFilter->window() != w)
            m_exposeFilter = std::make_unique<XShapeExposeFilter>(m_widget->windowHandle(), w);
        QRect grown;
        for (const XQtWindow::ShapeRectangle& r : in)
            grown |= QRect(r.x, r.y, r.width, r.height);
        m_exposeFilter->grewBy(grown);
    }
    XQtWindow::flushQtConnection();
}

void XWidgetState::findFrame(unsigned long window)
{
    m_frame = 0;
    Display* d = XConnection::display();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &count))
        return;
    if (children)
        XFree(children);
    if (!parent || parent == root)
        return;
    // Only a frame that is exactly the window (no decoration) takes the window's own shape.
    Window r = 0;
    int x = 0, y = 0, fx = 0, fy = 0;
    unsigned int w = 0, h = 0, fw = 0, fh = 0, border = 0, depth = 0;
    if (XGetGeometry(d, window, &r, &x, &y, &w, &h, &border, &depth) && x == 0 && y == 0 && border == 0
        && XGetGeometry(d, parent, &r, &fx, &fy, &fw, &fh, &border, &depth) && fw == w && fh == h)
        m_frame = parent;
}

void XWidgetState::watchMapping(unsigned long window)
{
    // A manager follows a client's input shape only from ShapeNotify events after it has
    // taken the window on (openbox copies it to its frame then): set it again once mapped.
    static std::map<Window, QPointer<XWidgetState>> watched;
    static int handler = 0;
    if (!handler)
        handler = XConnection::addEventHandler([](const XEvent& event) {
            if (event.type != MapNotify && event.type != UnmapNotify && event.type != ReparentNotify)
                return;
            auto it = watched.find(event.xany.window);
            if (it == watched.end())
                return;
            if (!it->second) {
                watched.erase(it);
                return;
            }
            it->second->m_frame = 0;
            if (event.type != MapNotify)
                return;
            if (it->second->inputRegion || it->second->boundingRegion)
                it->second->applyShapes();
            it->second->findFrame(event.xmap.window);
        });
    if (watched.count(window))
        return;
    std::erase_if(watched, [](const auto& entry) { return entry.second.isNull(); });
    watched[window] = this;
    XSelectInput(XConnection::display(), window, StructureNotifyMask);
}

void XWidgetState::writeProperties(unsigned long window, bool withState)
{
    Display* d = XConnection::display();
    const Atom netWmState = XConnection::atom("_NET_WM_STATE");
    const Atom above = XConnection::atom("_NET_WM_STATE_ABOVE");
    const Atom below = XConnection::atom("_NET_WM_STATE_BELOW");
    const Atom stickyAtom = XConnection::atom("_NET_WM_STATE_STICKY");

    // Once a manager maps the window the property is the manager's: changes go by message.
    if (withState) {
        std::vector<Atom> states = readAtoms(d, window, netWmState, XA_ATOM);
        std::erase_if(states, [&](Atom a) { return (level && (a == above || a == below)) || a == stickyAtom; });
        if (level && *level > 0)
            states.push_back(above);
        if (level && *level < 0)
            states.push_back(below);
        if (sticky)
            states.push_back(stickyAtom);
        writeAtoms(d, window, netWmState, XA_ATOM, states);
    }

    const Atom desktop = XConnection::atom("_NET_WM_DESKTOP");
    if (withState) {
        if (sticky)
            writeCardinal(d, window, desktop, allDesktops);
        else if (m_stickySent)
            XDeleteProperty(d, window, desktop);
        m_stickySent = sticky;
    }

    if (nonActivating) {
        // Qt always offers WM_TAKE_FOCUS; with it the manager would still hand the window focus.
        const Atom protocols = XConnection::atom("WM_PROTOCOLS");
        std::vector<Atom> list = readAtoms(d, window, protocols, XA_ATOM);
        std::erase(list, Atom(XConnection::atom("WM_TAKE_FOCUS")));
        writeAtoms(d, window, protocols, XA_ATOM, list);
        XWMHints* hints = XGetWMHints(d, window);
        XWMHints fresh{};
        XWMHints* h = hints ? hints : &fresh;
        h->flags |= InputHint;
        h->input = False;
        XSetWMHints(d, window, h);
        if (hints)
            XFree(hints);
    }
    const Atom notShareableAtom = XConnection::atom("_ZARKON_NOT_SHAREABLE");
    if (notShareable)
        writeCardinal(d, window, notShareableAtom, 1);
    else
        XDeleteProperty(d, window, notShareableAtom);
    if (panelLayer) {
        const Atom type = XConnection::atom("_NET_WM_WINDOW_TYPE");
        writeAtoms(d, window, type, XA_ATOM, {Atom(XConnection::atom("_NET_WM_WINDOW_TYPE_DOCK"))});
    }
    const Atom shadow = XConnection::atom("_COMPTON_SHADOW");
    if (noShadow)
        writeCardinal(d, window, shadow, 0);
    else
        XDeleteProperty(d, window, shadow);
}

void XWidgetState::writeShapes(unsigned long window)
{
    if (!XWindowShape::isAvailable())
        return;
    const qreal scale = m_widget->devicePixelRatioF();
    auto apply = [&](int kind, const std::optional<QRegion>& region) {
        if (!region) {
            XQtWindow::resetShape(window, kind);
            return;
        }
        std::vector<XQtWindow::ShapeRectangle> rects = deviceRectangles(*region, scale);
        if (kind == ShapeBounding && boundingRegionDetailed) {
            // Whenever the window's clip is worked out (every change of the region, the
            // manager's copy of it onto its frame) the server tests the region's rectangles in
            // order, one search each, until one lies out of sight: a pixel outside the window,
            // first in the region's order, ends that at once. It is no part of the window.
            // Changes made later by rectangles within the window keep it.
            rects.insert(rects.begin(), XQtWindow::ShapeRectangle{-1, -1, 1, 1});
        }
        XQtWindow::shapeRectangles(window, kind, ShapeSet, rects.data(), int(rects.size()), Unsorted);
    };
    apply(ShapeBounding, boundingRegion);
    apply(ShapeInput, inputRegion);
    XQtWindow::flushQtConnection();
}

void XWidgetState::sendStateChange()
{
    Display* d = XConnection::display();
    const Window w = XQtWindow::nativeWindow(m_widget);
    if (!d || !w)
        return;
    const Atom netWmState = XConnection::atom("_NET_WM_STATE");
    const long remove = 0, add = 1, fromApplication = 1;
    auto send = [w](Atom message, long l0, long l1, long l2 = 0) {
        XConnection::sendToWindowManager(w, message, l0, l1, l2, fromApplication);
    };
    if (level) {
        const Atom above = XConnection::atom("_NET_WM_STATE_ABOVE");
        const Atom below = XConnection::atom("_NET_WM_STATE_BELOW");
        send(netWmState, *level > 0 ? add : remove, long(above));
        send(netWmState, *level < 0 ? add : remove, long(below));
    }
    send(netWmState, sticky ? add : remove, long(XConnection::atom("_NET_WM_STATE_STICKY")));
    // Managers without the sticky state (openbox) know only the desktop number.
    const Atom desktop = XConnection::atom("_NET_WM_DESKTOP");
    if (sticky)
        send(desktop, long(allDesktops), fromApplication);
    else if (m_stickySent)
        send(desktop, currentDesktop(d), fromApplication);
    m_stickySent = sticky;
    // Without a manager nobody answers the messages: the property is ours to write.
    writeProperties(w, !XConnection::hasWindowManager());
    writeShapes(w);
    XFlush(d);
}
