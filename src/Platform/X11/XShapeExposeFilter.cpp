#include "XShapeExposeFilter.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

XShapeExposeFilter::XShapeExposeFilter(QWindow* qtWindow, unsigned long window)
    : m_qtWindow(qtWindow)
    , m_window(window)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

XShapeExposeFilter::~XShapeExposeFilter()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void XShapeExposeFilter::grewBy(const QRect& deviceRect)
{
    m_grown |= deviceRect;
}

bool XShapeExposeFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (expose->window != m_window)
            return false;
        const QRect rect(expose->x, expose->y, expose->width, expose->height);
        // Qt gathers a batch until its last event: that one goes through if any other did.
        // Until Qt has the window exposed (after mapping) it paints nothing, so all go through.
        bool drop = !m_grown.isEmpty() && m_grown.contains(rect) && m_qtWindow && m_qtWindow->isExposed();
        if (expose->count == 0) {
            drop = drop && !m_passedInBatch;
            m_passedInBatch = false;
            m_grown = QRect();
        } else if (!drop) {
            m_passedInBatch = true;
        }
        if (drop)
            ++m_dropped;
        return drop;
    }
    case XCB_CONFIGURE_NOTIFY:
        if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == m_window)
            m_grown = QRect(); // a new size is exposed in full, and painted by Qt
        return false;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == m_window)
            m_grown = QRect();
        return false;
    default:
        return false;
    }
}
