#include "Common/CorePaint/Tools/CorePaintLineTool.h"

CorePaintLineTool::CorePaintLineTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

QPainterPath CorePaintLineTool::figurePath(QPointF p, QPointF q) const
{
    QPainterPath path;
    path.moveTo(p);
    path.lineTo(q);
    return path;
}

QPen CorePaintLineTool::figurePen() const
{
    return strokePen(Qt::RoundCap, Qt::MiterJoin);
}
