#include "Common/CorePaint/Tools/CorePaintRectangleTool.h"

#include "Common/CorePaint/Extension/ZRBezierPath.h"

CorePaintRectangleTool::CorePaintRectangleTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

QPainterPath CorePaintRectangleTool::figurePath(QPointF p, QPointF q) const
{
    return ZRBezierPath::bezierPathWithRect(rectFrom(p, q)).toPainterPath();
}

QPen CorePaintRectangleTool::figurePen() const
{
    return strokePen(Qt::FlatCap, Qt::MiterJoin);
}
