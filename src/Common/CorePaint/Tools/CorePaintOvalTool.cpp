#include "Common/CorePaint/Tools/CorePaintOvalTool.h"

#include "Common/CorePaint/Extension/ZRBezierPath.h"

CorePaintOvalTool::CorePaintOvalTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

void CorePaintOvalTool::drawFigure(QPainter& painter, QPointF p, QPointF q)
{
    const QPainterPath outline = ZRBezierPath::bezierPathWithOvalInRect(rectFrom(p, q)).toPainterPath();
    strokeWithShadow(painter, outline, strokePen(Qt::FlatCap, Qt::MiterJoin), true);
}
