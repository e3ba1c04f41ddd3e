#pragma once
// Window levels as numbers (the controller's 102 frame, 101 webcam, 26/25 panel and
// paint window, 0 normal, -1 parked, 112 selection overlay, 123 countdown), mapped onto X
// in this one place:
//   level >= overlayLevel (110): override-redirect (no manager, no decoration, above every
//        managed window). Qt makes a new X window for it: best set before the first show.
//   level > 0: _NET_WM_STATE_ABOVE, and our own windows are kept stacked in level order
//        (a higher level is never below a lower one, also after a click raises one).
//   level < 0: _NET_WM_STATE_BELOW.  level 0: a normal window.
// Our windows a person works in (managed, focusable, no level: the library, the preferences,
// dialogs) join the above layer while the application is active and stack over every leveled
// window below the overlays, so the frame and the panel never cover them; they return among
// the normal windows when another application becomes active.
// Main thread only. Widgets stay owned by their creators; the register holds weak pointers.
#include <QList>

class QWidget;

class XWindowLevels {
public:
    static constexpr int overlayLevel = 110;

    // Gives `widget`'s window `level`. Before the first show, or while hidden, the level
    // takes effect when it is shown; on a visible window at once (a change into or out of the
    // overlay levels hides and shows the window again). Every show re-applies it.
    static void setLevel(QWidget* widget, int level);
    // The level given with setLevel, 0 for a widget never given one.
    static int level(const QWidget* widget);

    // Restacks our visible windows of levels other than 0 so that none is below one of lower
    // level (equal levels keep the order the person gave them; level-0 windows are raised
    // only over our leveled ones, and only while the application is active). Done by itself after shows and when the manager's stacking changes; public
    // for callers that raised a window themselves.
    static void restack();

    // Our visible leveled windows, lowest level first, equal levels in the order last shown.
    static QList<QWidget*> stackingOrder();
};
