/*
 * Holds off the screen saver through the session's D-Bus service and falls back to the X screen
 * saver extension when that service is absent or gives no usable cookie. inhibit() records which
 * way worked, in m_cookie or m_suspended, and release() uses that record to undo the same one. The
 * object remembers one cookie at a time, so release a hold before taking the next.
 */
#include "DisplaySleepInhibitor.h"

#include "Platform/Foundation/Log.h"
#include "Platform/X11/XConnection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/scrnsaver.h>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString servicePath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString serviceInterface = QStringLiteral("org.freedesktop.ScreenSaver");

bool suspendScreenSaver(bool suspend)
{
    Display* display = XConnection::display();
    int eventBase = 0, errorBase = 0;
    // The extension must be confirmed before it is used; the two base numbers are required outputs
    // and are not needed further.
    if (!display || !XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        return false;
    XScreenSaverSuspend(display, suspend ? True : False);
    // Xlib queues requests, so without a flush the change might not reach the server until some
    // later X call.
    XFlush(display);
    return true;
}
} // namespace

quint32 DisplaySleepInhibitor::inhibit(const QString& applicationName, const QString& reason)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asking first whether the name has an owner avoids a call that could wait for
    // serviceTimeoutMs when nobody offers the service.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(serviceName).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(serviceName, servicePath, serviceInterface, QStringLiteral("Inhibit"));
        call << applicationName << reason;
        const QDBusReply<uint> reply = bus.call(call, QDBus::Block, serviceTimeoutMs);
        if (reply.isValid() && reply.value() != 0) {
            m_cookie = reply.value();
            zrLog("%s  screen saver inhibited, cookie %u", __func__, m_cookie);
            return m_cookie;
        }
        if (reply.isValid()) {
            // Cookie 0 cannot be told from "nothing held": give it back and use the fallback.
            QDBusMessage undo = QDBusMessage::createMethodCall(serviceName, servicePath, serviceInterface, QStringLiteral("UnInhibit"));
            undo << 0u;
            bus.call(undo, QDBus::Block, serviceTimeoutMs);
        }
        zrLog("%s  %s Inhibit failed (%s), using the X screen saver", __func__, qPrintable(serviceName),
              reply.isValid() ? "cookie 0" : qPrintable(reply.error().message()));
    }
    if (suspendScreenSaver(true)) {
        m_suspended = true;
        zrLog("%s  X screen saver suspended", __func__);
        return screenSaverSuspendId;
    }
    zrLogError(__func__, QStringLiteral("no screen saver service and no X screen saver extension"));
    return 0;
}

void DisplaySleepInhibitor::release(quint32 id)
{
    if (id == 0)
        return;
    // m_suspended is tested too, so a service cookie that happens to equal the fixed id still
    // reaches the cookie branch when no X hold exists.
    if (m_suspended && id == screenSaverSuspendId) {
        suspendScreenSaver(false);
        m_suspended = false;
        zrLog("%s  X screen saver resumed", __func__);
        return;
    }
    // Ignores ids that are not the held cookie, including one that was already released.
    if (m_cookie == 0 || id != m_cookie)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, servicePath, serviceInterface, QStringLiteral("UnInhibit"));
    call << id;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, serviceTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        zrLog("%s  UnInhibit %u failed: %s", __func__, id, qPrintable(reply.errorMessage()));
    // Forgotten even when the call failed, so a second release of the same id does nothing.
    m_cookie = 0;
}
