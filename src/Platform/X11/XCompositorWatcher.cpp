#include "XCompositorWatcher.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/XConnection.h"

#include <QByteArray>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/Xfixes.h>

namespace {
Atom selectionAtom(Display* d)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(d));
    return Atom(XConnection::atom(name.constData()));
}
} // namespace

XCompositorWatcher* XCompositorWatcher::shared()
{
    static XCompositorWatcher* watcher = new XCompositorWatcher;
    return watcher;
}

bool XCompositorWatcher::queryCompositing()
{
    Display* d = XConnection::display();
    return d && XGetSelectionOwner(d, selectionAtom(d)) != None;
}

XCompositorWatcher::XCompositorWatcher()
{
    Display* d = XConnection::display();
    if (!d)
        return;
    m_compositing = queryCompositing();
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(d, &eventBase, &errorBase)) {
        zrLog("%s  no XFixes: compositor changes are not followed", "XCompositorWatcher");
        return;
    }
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), selectionAtom(d),
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                   | XFixesSelectionClientCloseNotifyMask);
    XFlush(d);
    const int notifyType = eventBase + XFixesSelectionNotify;
    m_handler = XConnection::addEventHandler([this, notifyType](const XEvent& event) {
        if (event.type == notifyType)
            refresh();
    });
}

void XCompositorWatcher::refresh()
{
    const bool now = queryCompositing();
    if (now == m_compositing)
        return;
    m_compositing = now;
    zrLog("%s  compositing %s", "XCompositorWatcher", now ? "started" : "stopped");
    Q_EMIT compositingChanged(now);
    ZRNotificationCenter::defaultCenter().post(ZRCompositingDidChangeNotification, this,
                                               {{QStringLiteral("compositing"), now}});
}
