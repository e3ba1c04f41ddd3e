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
    const long fromPager = 2, noSibling = 0;
    XConnection::sendToWindowManager(window, XConnection::atom("_NET_RESTACK_WINDOW"), fromPager, noSibling, Below);
    XFlush(d);
}

