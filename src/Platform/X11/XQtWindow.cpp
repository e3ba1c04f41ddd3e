#include "XQtWindow.h"

#include "Platform/X11/XConnection.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

void XQtWindow::syncQtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

unsigned long XQtWindow::nativeWindow(QWidget* widget)
{
    if (!widget || !XConnection::display())
        return 0;
    QWidget* window = widget->window();
    const unsigned long id = window->winId();
    // Qt makes a new X window when a widget's flags change while hidden: sync once per window.
    if (window->property("_zr_x_synced_id").toULongLong() != id) {
        syncQtConnection();
        window->setProperty("_zr_x_synced_id", qulonglong(id));
    }
    return id;
}
