#include "Common/CorePaint/Tools/CorePaintArrowTool.h"

#include "Common/CorePaint/Extension/ZRBezierUtils.h"

namespace {
constexpr double kBarbLengthPerWidth = 10.0;
constexpr double kBarbAngle = 30.0; // degrees
} // namespace

CorePaintArrowTool::CorePaintArrowTool(CorePaintView* paintView)
    : CorePaintShapeTool(paintView)
{
}

QPainterPath CorePaintArrowTool::arrowPath(QPointF p, QPointF q) const
{
    ZRBezierPath path;
    path.moveToPoint(p);
    path.lineToPoint(q);
    const ZRBezierPath head = ZRBezierUtils::bezierPathWithArrowHeadForEndOfLength(
        path, kBarbLengthPerWidth * lineSize().width(), kBarbAngle);
    path.appendBezierPath(head);
    return path.toPainterPath();
}

QPen CorePaintArrowTool::figurePen() const
{
    return strokePen(Qt::RoundCap, Qt::MiterJoin);
}
