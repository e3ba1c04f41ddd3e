#include "Common/CorePaint/Tools/CorePaintOvalTool.h"

#include "Common/CorePaint/Extension/ZRBezierPath.h"

CorePaintOvalTool::CorePaintOvalTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

QPainterPath CorePaintOvalTool::figurePath(QPointF p, QPointF q) const
{
    return ZRBezierPath::bezierPathWithOvalInRect(rectFrom(p, q)).toPainterPath();
}

QPen CorePaintOvalTool::figurePen() const
{
    return strokePen(Qt::FlatCap, Qt::MiterJoin);
}
