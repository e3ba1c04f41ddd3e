#include "XQtWindow.h"

#include "Platform/X11/XConnection.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <sys/uio.h>

namespace {
xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The Shape extension as xcb finds it by name (its opcode is looked up once per connection).
xcb_extension_t shapeExtension = {"SHAPE", 0};
constexpr uint8_t kShapeRectangles = 1;
constexpr uint8_t kShapeMask = 2;
constexpr uint8_t kShapeCombine = 3;

struct ShapeRectanglesRequest {
    uint8_t majorOpcode, minorOpcode;
    uint16_t length;
    uint8_t operation, kind, ordering, pad;
    uint32_t window;
    int16_t x, y;
};
static_assert(sizeof(ShapeRectanglesRequest) == 16);

struct ShapeMaskRequest {
    uint8_t majorOpcode, minorOpcode;
    uint16_t length;
    uint8_t operation, kind;
    uint16_t pad;
    uint32_t window;
    int16_t x, y;
    uint32_t bitmap;
};
static_assert(sizeof(ShapeMaskRequest) == 20);

struct ShapeCombineRequest {
    uint8_t majorOpcode, minorOpcode;
    uint16_t length;
    uint8_t operation, destinationKind, sourceKind, pad;
    uint32_t destination;
    int16_t x, y;
    uint32_t source;
};
static_assert(sizeof(ShapeCombineRequest) == 20);
static_assert(sizeof(XQtWindow::ShapeRectangle) == 8);
} // namespace

void XQtWindow::syncQtConnection()
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void XQtWindow::flushQtConnection()
{
    if (xcb_connection_t* connection = qtConnection())
        xcb_flush(connection);
}

void XQtWindow::shapeRectangles(unsigned long window, int kind, int operation, const ShapeRectangle* rects,
                                int count, int ordering)
{
    xcb_connection_t* connection = qtConnection();
    if (!connection || !window || count < 0)
        return;
    static const xcb_protocol_request_t request = {4, &shapeExtension, kShapeRectangles, 1};
    ShapeRectanglesRequest out{};
    out.operation = uint8_t(operation);
    out.kind = uint8_t(kind);
    out.ordering = uint8_t(ordering);
    out.window = uint32_t(window);
    // xcb fills in the opcodes and the length (a big request when the rectangles need one).
    iovec parts[6] = {};
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof(out);
    parts[4].iov_base = const_cast<ShapeRectangle*>(rects);
    parts[4].iov_len = size_t(count) * sizeof(ShapeRectangle);
    xcb_send_request(connection, 0, parts + 2, &request);
}

void XQtWindow::combineShape(unsigned long destination, int kind, int operation, unsigned long source)
{
    xcb_connection_t* connection = qtConnection();
    if (!connection || !destination || !source)
        return;
    static const xcb_protocol_request_t request = {2, &shapeExtension, kShapeCombine, 1};
    ShapeCombineRequest out{};
    out.operation = uint8_t(operation);
    out.destinationKind = uint8_t(kind);
    out.sourceKind = uint8_t(kind);
    out.destination = uint32_t(destination);
    out.source = uint32_t(source);
    iovec parts[4] = {};
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof(out);
    xcb_send_request(connection, 0, parts + 2, &request);
}

void XQtWindow::resetShape(unsigned long window, int kind)
{
    xcb_connection_t* connection = qtConnection();
    if (!connection || !window)
        return;
    static const xcb_protocol_request_t request = {2, &shapeExtension, kShapeMask, 1};
    ShapeMaskRequest out{};
    out.operation = 0; // ShapeSet
    out.kind = uint8_t(kind);
    out.window = uint32_t(window);
    iovec parts[4] = {};
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof(out);
    xcb_send_request(connection, 0, parts + 2, &request);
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
