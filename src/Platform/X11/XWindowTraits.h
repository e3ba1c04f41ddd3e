#pragma once
// How one of our top-level windows behaves towards the window manager and the other
// services: non-activating panels, all desktops, no compositor shadow, and the mark
// that keeps it out of the window list. Each setting is kept on the widget and written
// again before every show. Main thread only; the caller owns the widget.
class QWidget;

namespace XWindowTraits {
// A panel that never takes the keyboard focus nor makes the manager activate it: clicks on
// it leave _NET_ACTIVE_WINDOW where it was. Sets Qt::Tool | Qt::FramelessWindowHint |
// Qt::WindowDoesNotAcceptFocus and WA_ShowWithoutActivating, WM_HINTS input False and no
// WM_TAKE_FOCUS. Call while the widget is hidden (flags make Qt build a new X window).
// Keys it needs come from XKeyboardGrab or XGlobalEventMonitor.
void makeNonActivating(QWidget* widget);

// On every virtual desktop (_NET_WM_STATE_STICKY, _NET_WM_DESKTOP 0xFFFFFFFF).
void setSticky(QWidget* widget, bool sticky);
bool isSticky(const QWidget* widget);

// Asks compositors of the compton family (picom) to draw no shadow under the window.
void setNoShadow(QWidget* widget, bool noShadow);

// Keeps the window in the manager's panel layer (_NET_WM_WINDOW_TYPE_DOCK). Managers take an
// undecorated window the size of a monitor for an old-style full-screen one and, while no
// window has the focus, lift it above every "above" window; a panel-layer window stays
// among them, stacked by its level. Call while the widget is hidden.
void setPanelLayer(QWidget* widget, bool panelLayer);

// Marks the window as not to be shared: the window list (XWindowListReader) leaves it out.
// The mark is the CARDINAL property _ZARKON_NOT_SHAREABLE = 1 on the X window.
void setNotShareable(QWidget* widget, bool notShareable);
bool isNotShareable(const QWidget* widget);

// The property name of the not-shareable mark (for readers of other clients' windows).
inline constexpr const char* notShareableProperty = "_ZARKON_NOT_SHAREABLE";
} // namespace XWindowTraits
