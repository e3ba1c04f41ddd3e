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

namespace {
// One Shape request: its fixed part, whose opcodes and length xcb fills in (a big request when
// the data needs one), then `data` if any.
void sendShapeRequest(uint8_t minorOpcode, void* fixed, size_t fixedSize, const void* data = nullptr,
                      size_t dataSize = 0)
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return;
    // Each part is two vectors, the part and its padding; xcb's own two lead the list.
    const xcb_protocol_request_t request = {data ? size_t(4) : size_t(2), &shapeExtension, minorOpcode, 1};
    iovec parts[6] = {};
    parts[2].iov_base = fixed;
    parts[2].iov_len = fixedSize;
    parts[4].iov_base = const_cast<void*>(data);
    parts[4].iov_len = dataSize;
    xcb_send_request(connection, 0, parts + 2, &request);
}
} // namespace

void XQtWindow::shapeRectangles(unsigned long window, int kind, int operation, const ShapeRectangle* rects,
                                int count, int ordering)
{
    if (!window || count < 0)
        return;
    ShapeRectanglesRequest out{};
    out.operation = uint8_t(operation);
    out.kind = uint8_t(kind);
    out.ordering = uint8_t(ordering);
    out.window = uint32_t(window);
    sendShapeRequest(kShapeRectangles, &out, sizeof(out), rects, size_t(count) * sizeof(ShapeRectangle));
}

void XQtWindow::combineShape(unsigned long destination, int kind, int operation, unsigned long source)
{
    if (!destination || !source)
        return;
    ShapeCombineRequest out{};
    out.operation = uint8_t(operation);
    out.destinationKind = uint8_t(kind);
    out.sourceKind = uint8_t(kind);
    out.destination = uint32_t(destination);
    out.source = uint32_t(source);
    sendShapeRequest(kShapeCombine, &out, sizeof(out));
}

void XQtWindow::resetShape(unsigned long window, int kind)
{
    if (!window)
        return;
    ShapeMaskRequest out{};
    out.operation = 0; // ShapeSet
    out.kind = uint8_t(kind);
    out.window = uint32_t(window);
    sendShapeRequest(kShapeMask, &out, sizeof(out));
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
