#pragma once
// Global event monitors: pointer moves, button presses and releases and key presses and
// releases anywhere on the X display, whichever application they go to (XInput2 raw events
// on the root window). One background thread owns its own X connection and reads them;
// handlers run on the main thread. Pointer moves are coalesced: a handler sees the latest
// position, never a backlog. Add and remove on the main thread; removing inside a handler
// is fine. The reader thread starts with the first monitor and stops with the last.
#include "Platform/X11/XKeyEventInfo.h"

#include <QPoint>
#include <QPointF>
#include <functional>

struct XGlobalEvent {
    enum Type { PointerMoved, ButtonPressed, ButtonReleased, KeyPressed, KeyReleased };
    Type type = PointerMoved;
    QPoint xPosition;        // pointer, root-window pixels (X's top-left space)
    QPointF screenPosition;  // pointer, points in screen space (bottom-left of the main display, y up)
    int button = 0;          // buttons: 1 left, 2 middle, 3 right, 4/5 wheel
    XKeyEventInfo key;       // keys
    unsigned long windowUnderPointer = 0; // deepest X window under the pointer, 0 for none
    bool overOwnWindow = false;           // that window is one of this process's widgets
    bool applicationHasFocus = false;     // one of our windows has the keyboard focus (its local
                                          // monitors see the same keys)
};

class XGlobalEventMonitor {
public:
    enum Mask { PointerMoves = 1, Buttons = 2, Keys = 4 };
    using Token = quint64;
    using Handler = std::function<void(const XGlobalEvent& event)>;

    // `mask` of Mask bits. 0 when XInput 2.2 or the X display is missing (one log line).
    static Token add(int mask, Handler handler);
    static void remove(Token token);
};
