#pragma once
// Named anchor points of a rectangle in y-up coordinates (bottom is the smaller y).
#include <QPointF>
#include <QRectF>

class RectAnchors {
public:
    enum Anchor { BottomLeft, BottomRight, TopRight, TopLeft, Centre, TopCentre, LeftCentre, BottomCentre, RightCentre };
    static QPointF pointOf(const QRectF& rect, Anchor anchor);
};
