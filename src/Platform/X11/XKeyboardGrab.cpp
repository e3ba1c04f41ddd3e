#include "XKeyboardGrab.h"

#include "Platform/Foundation/Log.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XHotKeyRegistry.h"
#include "Platform/X11/XQtWindow.h"

#include <QTimer>
#include <QWidget>

#include "Platform/X11/XlibSafe.h"

namespace {
constexpr int retryIntervalMs = 20;
constexpr int maxAttempts = 100; // 2 s
// The live grabs, oldest first; the newest holds the keyboard.
QList<XKeyboardGrab*>& liveGrabs()
{
    static QList<XKeyboardGrab*> grabs;
    return grabs;
}
} // namespace

XKeyboardGrab::XKeyboardGrab(QWidget* window, Handler handler)
    : m_window(window ? window->window() : nullptr)
    , m_handler(std::move(handler))
{
    Display* d = XConnection::display();
    if (!d || !m_window)
        return;
    m_xWindow = XQtWindow::nativeWindow(m_window);
    m_eventHandler = XConnection::addEventHandler([this](const XEvent& event) {
        if ((event.type != KeyPress && event.type != KeyRelease) || event.xkey.window != m_xWindow || !m_handler)
            return;
        // A hot key is the registry's (it sees every event of the connection), not typing.
        if (XHotKeyRegistry::shared().isHotKeyEvent(event.xkey.keycode, event.xkey.state))
            return;
        XKeyEvent key = event.xkey;
        char buffer[32] = {};
        KeySym typed = NoSymbol;
        const int length = XLookupString(&key, buffer, sizeof buffer - 1, &typed, nullptr);
        const KeySym plain = XLookupKeysym(&key, 0);
        // Copies: the handler may destroy this grab.
        const Handler handler = m_handler;
        handler(XKeyEventInfo::make(event.type == KeyPress, plain, key.keycode, key.state,
                                    QString::fromLocal8Bit(buffer, length)));
    });
    // The server moves the keyboard from an older grab of ours to this one.
    liveGrabs().append(this);
    tryGrab();
}

XKeyboardGrab::~XKeyboardGrab()
{
    delete m_retry;
    m_retry = nullptr;
    if (m_eventHandler)
        XConnection::removeEventHandler(m_eventHandler);
    const bool newest = !liveGrabs().isEmpty() && liveGrabs().last() == this;
    liveGrabs().removeAll(this);
    if (!newest)
        return; // the keyboard is with a newer grab
    if (!liveGrabs().isEmpty()) {
        // The next older grab takes the keys back (one request replaces ours).
        XKeyboardGrab* older = liveGrabs().last();
        older->m_active = false;
        older->m_attempts = 0;
        older->tryGrab();
        if (older->m_active)
            return;
        // Not granted yet: it keeps trying once ours is gone.
    }
    release();
}

bool XKeyboardGrab::isHeld()
{
    for (const XKeyboardGrab* grab : liveGrabs())
        if (grab->m_active)
            return true;
    return false;
}

void XKeyboardGrab::release()
{
    Display* d = XConnection::display();
    if (d && m_active) {
        XUngrabKeyboard(d, CurrentTime);
        XFlush(d);
    }
    m_active = false;
}

void XKeyboardGrab::tryGrab()
{
    Display* d = XConnection::display();
    if (!d || !m_window)
        return;
    // Only the newest grab asks; an older one waits for its turn.
    if (liveGrabs().isEmpty() || liveGrabs().last() != this) {
        if (m_retry)
            m_retry->stop();
        return;
    }
    const int status = XGrabKeyboard(d, m_xWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    ++m_attempts;
    if (status == GrabSuccess) {
        m_active = true;
        if (m_retry)
            m_retry->stop();
        return;
    }
    if (m_attempts >= maxAttempts) {
        zrLog("%s  keyboard grab refused (status %d) after %d attempts", "XKeyboardGrab", status, m_attempts);
        if (m_retry)
            m_retry->stop();
        return;
    }
    if (!m_retry) {
        m_retry = new QTimer;
        m_retry->setInterval(retryIntervalMs);
        QObject::connect(m_retry, &QTimer::timeout, [this] { tryGrab(); });
        m_retry->start();
    }
}
