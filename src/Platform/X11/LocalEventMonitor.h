#pragma once
// Local event monitors: see the pointer and key events that reach our own windows before
// their widgets do (an application event filter). Each event is seen once: pointer moves at
// the top-level QWindow (every move over a window, whether a widget tracks the mouse or not;
// QMouseEvent::position() is window-relative), presses, releases, wheel and keys at the
// widget they go to. A handler returning true swallows the event. Handlers run on the main
// thread; add and remove there. Removing inside a handler is fine.
#include <QEvent>
#include <QList>
#include <functional>

class QObject;

class LocalEventMonitor {
public:
    using Token = quint64;
    // `watched` is the object the event was sent to: the QWindow for moves, else the widget.
    using Handler = std::function<bool(QObject* watched, QEvent* event)>;

    // `types` e.g. {QEvent::MouseMove, QEvent::KeyPress}; 0 on failure (no application).
    static Token add(const QList<QEvent::Type>& types, Handler handler);
    static void remove(Token token);
};
