#include "Common/CorePaint/Tools/CorePaintLineTool.h"

CorePaintLineTool::CorePaintLineTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

void CorePaintLineTool::drawFigure(QPainter& painter, QPointF p, QPointF q)
{
    QPainterPath path;
    path.moveTo(p);
    path.lineTo(q);
    strokeWithShadow(painter, path, strokePen(Qt::RoundCap, Qt::MiterJoin));
}
