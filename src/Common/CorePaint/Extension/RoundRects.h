#pragma once
// Rounded-rectangle paths that tolerate radii too large for the rectangle, and filling or
// stroking them with a painter's current brush or pen. Main thread (painting).
#include "Common/CorePaint/Extension/ZRBezierPath.h"

#include <QPainter>
#include <QRectF>

class RoundRects {
public:
    // A radius of half the height (or width) or more becomes trunc(half of it) - 1, in single
    // precision; no positive radius left gives the plain rectangle.
    static ZRBezierPath bezierPathWithRoundRectInRect(const QRectF& rect, float radius);
    // The radius the path above is built with (<= 0: plain rectangle).
    static float usableRadius(const QRectF& rect, float radius);
    static void fillRoundRectInRect(QPainter& painter, const QRectF& rect, float radius);
    static void strokeRoundRectInRect(QPainter& painter, const QRectF& rect, float radius);
};
