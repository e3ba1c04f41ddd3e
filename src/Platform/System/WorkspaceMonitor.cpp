#include "WorkspaceMonitor.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/XConnection.h"

#include <QDBusError>

#include "Platform/X11/XlibSafe.h"

namespace {
const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

long readCurrentDesktop(Display* display, Atom atom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long desktop = -1;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data)
            == Success
        && data && format == 32 && count == 1)
        desktop = *reinterpret_cast<const long*>(data);
    if (data)
        XFree(data);
    return desktop;
}
} // namespace

WorkspaceMonitor* WorkspaceMonitor::shared()
{
    static WorkspaceMonitor* monitor = new WorkspaceMonitor(QDBusConnection::systemBus());
    return monitor;
}

WorkspaceMonitor::WorkspaceMonitor(const QDBusConnection& systemBus, QObject* parent)
    : QObject(parent)
    , m_systemBus(systemBus)
{
    if (!m_systemBus.isConnected()) {
        zrLog("%s  no system bus (%s): sleep and wake are not reported", "WorkspaceMonitor",
              qPrintable(m_systemBus.lastError().message()));
    } else {
        m_watchesSleep = m_systemBus.connect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"),
                                             this, SLOT(prepareForSleep(bool)));
        if (!m_watchesSleep)
            zrLog("%s  cannot watch PrepareForSleep: %s", "WorkspaceMonitor", qPrintable(m_systemBus.lastError().message()));
    }

    Display* display = XConnection::display();
    if (!display) {
        zrLog("%s  no X display: desktop changes are not reported", "WorkspaceMonitor");
        return;
    }
    const Atom atom = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    m_currentDesktop = readCurrentDesktop(display, atom);
    XConnection::addRootEventMask(PropertyChangeMask);
    m_xHandler = XConnection::addEventHandler([this, atom](const XEvent& event) {
        if (event.type == PropertyNotify && event.xproperty.atom == atom
            && event.xproperty.window == DefaultRootWindow(event.xproperty.display))
            currentDesktopMayHaveChanged();
    });
}

WorkspaceMonitor::~WorkspaceMonitor()
{
    if (m_xHandler)
        XConnection::removeEventHandler(m_xHandler);
    if (m_watchesSleep)
        m_systemBus.disconnect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this,
                               SLOT(prepareForSleep(bool)));
}

void WorkspaceMonitor::prepareForSleep(bool start)
{
    ZRNotificationCenter::defaultCenter().post(start ? ZRWorkspaceWillSleepNotification : ZRWorkspaceDidWakeNotification,
                                               this);
}

void WorkspaceMonitor::currentDesktopMayHaveChanged()
{
    Display* display = XConnection::display();
    const long desktop = readCurrentDesktop(display, XInternAtom(display, "_NET_CURRENT_DESKTOP", False));
    // Window managers may rewrite the same number; only a different desktop is a change.
    if (desktop == m_currentDesktop || desktop < 0)
        return;
    m_currentDesktop = desktop;
    ZRNotificationCenter::defaultCenter().post(ZRWorkspaceActiveSpaceDidChangeNotification, this,
                                               {{QStringLiteral("desktop"), qlonglong(desktop)}});
}
