#include "Platform/X11/XRestackRequest.h"

#include "Platform/X11/XConnection.h"
#include "Platform/X11/XQtWindow.h"

#include <QWidget>

#include "Platform/X11/XlibSafe.h"

void XRestackRequest::lowerInLayer(QWidget* widget)
{
    Display* d = XConnection::display();
    const unsigned long window = widget ? XQtWindow::nativeWindow(widget) : 0;
    if (!d || !window)
        return;
    if (!XConnection::hasWindowManager()) {
        XLowerWindow(d, window);
        XFlush(d);
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XConnection::atom("_NET_RESTACK_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;     // source: a pager
    event.xclient.data.l[1] = 0;     // no sibling
    event.xclient.data.l[2] = Below; // to the bottom
    XSendEvent(d, XConnection::rootWindow(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
}

