#include "Common/CorePaint/Extension/RoundRects.h"

#include <QPainterPath>

#include <cmath>

float RoundRects::usableRadius(const QRectF& rect, float radius)
{
    const float halfHeight = float(rect.height()) * 0.5f;
    if (radius >= halfHeight)
        radius = std::trunc(halfHeight) - 1.0f;
    const float halfWidth = float(rect.width()) * 0.5f;
    if (radius >= halfWidth)
        radius = std::trunc(halfWidth) - 1.0f;
    return radius;
}

ZRBezierPath RoundRects::bezierPathWithRoundRectInRect(const QRectF& rect, float radius)
{
    const float r = usableRadius(rect, radius);
    if (!(r > 0.0f))
        return ZRBezierPath::bezierPathWithRect(rect);

    // The inner rectangle holds the arcs' centres; y grows upwards, so (ix, iy) is its bottom-left corner.
    const double x = rect.x(), y = rect.y(), rd = double(r);
    const double ix = x + rd, iy = y + rd, iw = rect.width() - 2.0 * rd, ih = rect.height() - 2.0 * rd;
    ZRBezierPath path;
    path.moveToPoint(QPointF(x, y + rd));
    path.appendBezierPathWithArcWithCenter(QPointF(ix, iy), rd, 180.0, 270.0);
    path.relativeLineToPoint(QPointF(iw, 0.0));
    path.appendBezierPathWithArcWithCenter(QPointF(ix + iw, iy), rd, 270.0, 360.0);
    path.relativeLineToPoint(QPointF(0.0, ih));
    path.appendBezierPathWithArcWithCenter(QPointF(ix + iw, iy + ih), rd, 0.0, 90.0);
    path.relativeLineToPoint(QPointF(-iw, 0.0));
    path.appendBezierPathWithArcWithCenter(QPointF(ix, iy + ih), rd, 90.0, 180.0);
    path.closePath();
    return path;
}

void RoundRects::fillRoundRectInRect(QPainter& painter, const QRectF& rect, float radius)
{
    painter.fillPath(bezierPathWithRoundRectInRect(rect, radius).toPainterPath(), painter.brush());
}

void RoundRects::strokeRoundRectInRect(QPainter& painter, const QRectF& rect, float radius)
{
    painter.strokePath(bezierPathWithRoundRectInRect(rect, radius).toPainterPath(), painter.pen());
}
