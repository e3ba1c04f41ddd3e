#pragma once
// A shown canvas on the test X server, driven with real mouse and key events in view space.
#include "Common/CorePaint/CorePaintView.h"

#include <QImage>
#include <QMouseEvent>
#include <QPoint>
#include <QTest>

#include <memory>
#include <vector>

namespace CanvasTest {

inline std::unique_ptr<CorePaintView> shownCanvas(QSize size = QSize(400, 300))
{
    auto canvas = std::make_unique<CorePaintView>(size);
    canvas->move(0, 0);
    // Not activated by a window manager either: its focus-in would otherwise arrive at some
    // moment during a test (the canvas then becomes current), as it never does without one.
    canvas->setAttribute(Qt::WA_ShowWithoutActivating);
    canvas->show();
    (void)QTest::qWaitForWindowExposed(canvas.get());
    // Under a window manager the focus arrives once it activates the window; wait for it
    // so its focus-in callback does not land in the middle of a test.
    canvas->activateWindow();
    (void)QTest::qWaitForWindowActive(canvas.get());
    canvas->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    return canvas;
}

// The widget pixel whose event position the canvas reads as view point p.
inline QPoint widgetPoint(const CorePaintView& canvas, QPointF viewPoint)
{
    return canvas.widgetPointFromViewPoint(viewPoint).toPoint();
}

inline void send(CorePaintView& canvas, QEvent::Type type, QPointF viewPoint, Qt::MouseButtons buttons)
{
    const QPointF local = canvas.widgetPointFromViewPoint(viewPoint);
    QMouseEvent event(type, local, canvas.mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

inline void press(CorePaintView& canvas, QPointF p)
{
    send(canvas, QEvent::MouseButtonPress, p, Qt::LeftButton);
}
inline void drag(CorePaintView& canvas, QPointF p)
{
    send(canvas, QEvent::MouseMove, p, Qt::LeftButton);
}
inline void release(CorePaintView& canvas, QPointF p)
{
    send(canvas, QEvent::MouseButtonRelease, p, Qt::NoButton);
}

// Press at the first point, drag through the others, release at the last.
inline void gesture(CorePaintView& canvas, const std::vector<QPointF>& points)
{
    press(canvas, points.front());
    for (size_t i = 1; i < points.size(); ++i)
        drag(canvas, points[i]);
    release(canvas, points.back());
}

inline int opaquePixels(const QImage& image, const QRect& area = QRect())
{
    const QRect rect = area.isNull() ? image.rect() : (area & image.rect());
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += qAlpha(image.pixel(x, y)) != 0;
    return count;
}

// Bit-for-bit equality of two images' pixel bytes.
inline bool sameBits(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) != 0)
            return false;
    return true;
}

} // namespace CanvasTest
