#pragma once
// Local event monitors: see the pointer and key events that reach our own windows before
// any widget does (an application event filter). Pointer and key events are seen once, at
// the top-level QWindow (every pointer move over a window, tracked widget or not;
// QMouseEvent::position() is window-relative, globalPosition() in X's pixels / device ratio).
// A handler returning true swallows the event. Handlers run on the main thread; add and
// remove there. Removing inside a handler is fine.
#include <QEvent>
#include <QList>
#include <functional>

class QObject;

class LocalEventMonitor {
public:
    using Token = quint64;
    // `watched` is the object the event was sent to: the QWindow for pointer and key events.
    using Handler = std::function<bool(QObject* watched, QEvent* event)>;

    // `types` e.g. {QEvent::MouseMove, QEvent::KeyPress}; 0 on failure (no application).
    static Token add(const QList<QEvent::Type>& types, Handler handler);
    static void remove(Token token);
};
