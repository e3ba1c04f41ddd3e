#include "Common/CorePaint/Tools/CorePaintRoundedRectangleTool.h"

#include "Common/CorePaint/Extension/RoundRects.h"

CorePaintRoundedRectangleTool::CorePaintRoundedRectangleTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

void CorePaintRoundedRectangleTool::drawFigure(QPainter& painter, QPointF p, QPointF q)
{
    const QPainterPath outline =
        RoundRects::bezierPathWithRoundRectInRect(rectFrom(p, q), float(m_cornerRadius)).toPainterPath();
    strokeWithShadow(painter, outline, strokePen(Qt::FlatCap, Qt::MiterJoin), true);
}
