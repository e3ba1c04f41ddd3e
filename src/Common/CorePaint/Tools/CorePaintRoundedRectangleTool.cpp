#include "Common/CorePaint/Tools/CorePaintRoundedRectangleTool.h"

#include "Common/CorePaint/Extension/RoundRects.h"

CorePaintRoundedRectangleTool::CorePaintRoundedRectangleTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

QPainterPath CorePaintRoundedRectangleTool::figurePath(QPointF p, QPointF q) const
{
    return RoundRects::bezierPathWithRoundRectInRect(rectFrom(p, q), float(m_cornerRadius)).toPainterPath();
}

QPen CorePaintRoundedRectangleTool::figurePen() const
{
    return strokePen(Qt::FlatCap, Qt::MiterJoin);
}
