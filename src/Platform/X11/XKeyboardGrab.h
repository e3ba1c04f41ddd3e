#pragma once
// Takes every key of the keyboard for one of our windows while the holder lives, so a
// non-activating window (the selection overlay) hears Escape without taking the focus.
// Keys are handed to `handler` on the main thread. The grab is released by the destructor,
// on every path; a window that is not yet viewable (just shown) is grabbed as soon as it
// is (retried for up to 2 s, then one log line). Grabs nest: a newer one takes the keys
// from an older one (a dialog over the drawing window) and gives them back when it ends.
// Main thread only; the holder owns the grab, not the widget. While held, our own global hot
// keys still fire (their events reach the registry on the same connection) and are not
// handed to `handler`; other programs' hot keys do not fire.
#include "Platform/X11/XKeyEventInfo.h"

#include <QPointer>
#include <functional>

class QTimer;
class QWidget;

class XKeyboardGrab {
public:
    using Handler = std::function<void(const XKeyEventInfo& key)>;

    XKeyboardGrab(QWidget* window, Handler handler);
    ~XKeyboardGrab();
    XKeyboardGrab(const XKeyboardGrab&) = delete;
    XKeyboardGrab& operator=(const XKeyboardGrab&) = delete;

    // True once the server granted the grab.
    bool isActive() const { return m_active; }
    // True while one of our windows holds the keyboard.
    static bool isHeld();

private:
    void tryGrab();
    void release();

    QPointer<QWidget> m_window;
    Handler m_handler;
    unsigned long m_xWindow = 0;
    bool m_active = false;
    int m_eventHandler = 0;
    int m_attempts = 0;
    QTimer* m_retry = nullptr;
};
