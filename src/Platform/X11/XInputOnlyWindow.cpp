/*
 * Keeps an invisible X window over a widget and reports the pointer events it receives. The
 * constructor creates the window and one event handler with two duties: restacking when the
 * followed frame or the stacking list changes, and translating button and motion events for the
 * holder. restackAbove chooses the widget to follow, and restackFrame redoes position and stacking
 * from the server's current state. Without a display m_window stays 0 and the methods that talk to
 * the server return early.
 */
#include "Platform/X11/XInputOnlyWindow.h"

#include "Platform/X11/XConnection.h"
#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XQtWindow.h"

#include <QWidget>

#include "Platform/X11/XlibSafe.h"

namespace {
Qt::MouseButton qtButton(unsigned int button)
{
    switch (button) {
    case Button1: return Qt::LeftButton;
    case Button2: return Qt::MiddleButton;
    case Button3: return Qt::RightButton;
    default: return Qt::NoButton;
    }
}

Qt::MouseButtons qtButtons(unsigned int state)
{
    Qt::MouseButtons buttons;
    if (state & Button1Mask) buttons |= Qt::LeftButton;
    if (state & Button2Mask) buttons |= Qt::MiddleButton;
    if (state & Button3Mask) buttons |= Qt::RightButton;
    return buttons;
}

Qt::KeyboardModifiers qtModifiers(unsigned int state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & ShiftMask) modifiers |= Qt::ShiftModifier;
    if (state & ControlMask) modifiers |= Qt::ControlModifier;
    if (state & Mod1Mask) modifiers |= Qt::AltModifier;
    if (state & Mod4Mask) modifiers |= Qt::MetaModifier;
    return modifiers;
}

// The child of the root that holds `window` (its manager's frame, or itself).
Window topLevelOf(Display* d, Window window)
{
    // Climbs parent by parent until the next one is the root: a client inside a frame yields the
    // frame, an unframed window yields itself. A failed query, as for a window already gone, gives
    // 0, and the climb stops after 16 levels. XQueryTree allocates the child list, so it is freed
    // though only the parent is used.
    Window current = window;
    for (int depth = 0; depth < 16 && current; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, current, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
    return current;
}
} // namespace

XInputOnlyWindow::XInputOnlyWindow(Handler handler)
    : m_handler(std::move(handler))
{
    Display* d = XConnection::display();
    if (!d)
        return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // Starts unmapped and 1x1, since X refuses an empty window. The InputOnly class requires
    // border width and depth to be 0.
    m_window = XCreateWindow(d, XConnection::rootWindow(), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                             CWOverrideRedirect | CWEventMask, &attributes);
    m_geometry = QRect(0, 0, 1, 1);
    // Substructure events on the root report moves and restacks of its children, the frame among
    // them; property events report changes to the manager's stacking list.
    XConnection::addRootEventMask(SubstructureNotifyMask | PropertyChangeMask);
    m_eventHandler = XConnection::addEventHandler([this](const XEvent& event) {
        // Frame changes are ignored while hidden. Our own restacking does not loop back here,
        // because its ConfigureNotify names m_window and not m_frame.
        if (m_visible && m_frame
            && ((event.type == ConfigureNotify && event.xconfigure.window == m_frame)
                || (event.type == PropertyNotify
                    && event.xproperty.atom == XConnection::atom("_NET_CLIENT_LIST_STACKING")))) {
            restackFrame();
            return;
        }
        if (!m_handler)
            return;
        PointerEvent out;
        if (event.type == ButtonPress || event.type == ButtonRelease) {
            const XButtonEvent& b = event.xbutton;
            // The handler is called for events of other windows on the connection too, so foreign
            // ones are dropped here.
            if (b.window != m_window)
                return;
            out.kind = event.type == ButtonPress ? Kind::Press : Kind::Release;
            out.position = QPoint(b.x, b.y);
            out.rootPosition = QPoint(b.x_root, b.y_root);
            out.button = qtButton(b.button);
            if (out.button == Qt::NoButton)
                return; // wheel steps draw nothing
            // X gives the button state from just before the event. A first left press arrives with
            // no button set and its release with left still set, so the button is added or removed
            // by hand to get what is held afterwards.
            out.buttons = qtButtons(b.state);
            if (event.type == ButtonPress)
                out.buttons |= out.button;
            else
                out.buttons &= ~Qt::MouseButtons(out.button);
            out.modifiers = qtModifiers(b.state);
        } else if (event.type == MotionNotify) {
            const XMotionEvent& m = event.xmotion;
            if (m.window != m_window)
                return;
            out.kind = Kind::Move;
            out.position = QPoint(m.x, m.y);
            out.rootPosition = QPoint(m.x_root, m.y_root);
            out.buttons = qtButtons(m.state);
            out.modifiers = qtModifiers(m.state);
        } else {
            return;
        }
        m_handler(out);
    });
}

XInputOnlyWindow::~XInputOnlyWindow()
{
    // The event handler captured this, so it goes before the window does.
    if (m_eventHandler)
        XConnection::removeEventHandler(m_eventHandler);
    if (Display* d = XConnection::display(); d && m_window) {
        XDestroyWindow(d, m_window);
        XFlush(d);
    }
}

void XInputOnlyWindow::setGeometry(const QRect& xRect)
{
    m_geometry = xRect;
    Display* d = XConnection::display();
    // An empty rectangle is remembered but not sent, since X rejects zero width or height; the X
    // window keeps its former size.
    if (!d || !m_window || xRect.isEmpty())
        return;
    XMoveResizeWindow(d, m_window, xRect.x(), xRect.y(), unsigned(xRect.width()), unsigned(xRect.height()));
    XFlush(d);
}

// Maps the window where the last setGeometry or restackFrame put it; frame moves that came while
// it was hidden were not followed.
void XInputOnlyWindow::show()
{
    Display* d = XConnection::display();
    if (!d || !m_window)
        return;
    XMapWindow(d, m_window);
    XFlush(d);
    m_visible = true;
}

void XInputOnlyWindow::hide()
{
    Display* d = XConnection::display();
    if (!d || !m_window)
        return;
    XUnmapWindow(d, m_window);
    XFlush(d);
    m_visible = false;
}

void XInputOnlyWindow::restackAbove(QWidget* widget)
{
    Display* d = XConnection::display();
    if (!d || !m_window || !widget)
        return;
    // The client is kept as well as the frame, because the manager may replace the frame and
    // restackFrame then finds the new one from the client. A widget with no X window clears both,
    // which ends the following.
    m_client = XQtWindow::nativeWindow(widget);
    m_frame = m_client ? topLevelOf(d, m_client) : 0;
    restackFrame();
}

void XInputOnlyWindow::restackFrame()
{
    Display* d = XConnection::display();
    if (!d || !m_window || !m_frame)
        return;
    XErrorTrap trap(d); // the frame can go away at any time
    // The manager may have reparented the window since: stack against its frame of now.
    m_frame = topLevelOf(d, m_client);
    if (!m_frame)
        return;
    Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // XGetGeometry gives a position relative to the parent, so the client's origin is translated
    // to the root. A client at (4, 24) in a borderless frame at (100, 200) ends up at (104, 224).
    if (m_client && XGetGeometry(d, m_client, &root, &x, &y, &width, &height, &border, &depth)
        && XTranslateCoordinates(d, m_client, root, 0, 0, &rootX, &rootY, &child)) {
        m_geometry = QRect(rootX, rootY, int(width), int(height));
        XMoveResizeWindow(d, m_window, rootX, rootY, width, height);
    }
    XWindowChanges changes{};
    // X accepts only a true sibling here. Our window is a child of the root, so it is stacked
    // against the frame, not against the client inside it.
    changes.sibling = m_frame;
    changes.stack_mode = Above;
    XConfigureWindow(d, m_window, CWSibling | CWStackMode, &changes);
    XFlush(d);
}
