#include "Common/CorePaint/Tools/CorePaintRectangleTool.h"

#include "Common/CorePaint/Extension/ZRBezierPath.h"

CorePaintRectangleTool::CorePaintRectangleTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

void CorePaintRectangleTool::drawFigure(QPainter& painter, QPointF p, QPointF q)
{
    const QPainterPath outline = ZRBezierPath::bezierPathWithRect(rectFrom(p, q)).toPainterPath();
    strokeWithShadow(painter, outline, strokePen(Qt::FlatCap, Qt::MiterJoin));
}
