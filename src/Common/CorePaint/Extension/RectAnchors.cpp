#include "Common/CorePaint/Extension/RectAnchors.h"

QPointF RectAnchors::pointOf(const QRectF& rect, Anchor anchor)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    switch (anchor) {
    case BottomLeft: return QPointF(x, y);
    case BottomRight: return QPointF(x + w, y);
    case TopRight: return QPointF(x + w, y + h);
    case TopLeft: return QPointF(x, y + h);
    case Centre: return QPointF(x + w / 2, y + h / 2);
    case TopCentre: return QPointF(x + w / 2, y + h);
    case LeftCentre: return QPointF(x, y + h / 2);
    case BottomCentre: return QPointF(x + w / 2, y);
    case RightCentre: return QPointF(x + w, y + h / 2);
    }
    return QPointF(x, y);
}
