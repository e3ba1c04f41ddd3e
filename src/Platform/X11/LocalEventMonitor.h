#pragma once
// Local event monitors: see the pointer and key events that reach our own widgets before
// they do (an application event filter). A handler returning true swallows the event.
// Handlers run on the main thread; add and remove there. Removing inside a handler is fine.
#include <QEvent>
#include <QList>
#include <functional>

class QObject;

class LocalEventMonitor {
public:
    using Token = quint64;
    // `watched` is the object the event was sent to (a QWidget or QWindow).
    using Handler = std::function<bool(QObject* watched, QEvent* event)>;

    // `types` e.g. {QEvent::MouseMove, QEvent::KeyPress}; 0 on failure (no application).
    static Token add(const QList<QEvent::Type>& types, Handler handler);
    static void remove(Token token);
};
