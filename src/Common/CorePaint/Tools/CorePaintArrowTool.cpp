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

void CorePaintArrowTool::trackingWillStart()
{
    m_lastBounds = QRectF();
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

QRectF CorePaintArrowTool::paintedBounds(const QPainterPath& path) const
{
    // Miter tip (at most W beyond the tip at 30 degrees), round caps, shadow blur and offset.
    const double margin = 3.0 * lineSize().width() + 8.0;
    return path.controlPointRect().adjusted(-margin, -margin, margin, margin);
}

void CorePaintArrowTool::drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    const QPointF p = initialPos();
    const QPainterPath path = arrowPath(p, to);
    if (QPainter* target = painter())
        strokeWithShadow(*target, path, strokePen(Qt::RoundCap, Qt::MiterJoin));
    const QRectF bounds = paintedBounds(path);
    setNeedsDisplayInRect(m_lastBounds.isNull() ? bounds : m_lastBounds.united(bounds));
    m_lastBounds = bounds;
    from = to;
}

void CorePaintArrowTool::drawFigure(QPainter& painter, QPointF p, QPointF q)
{
    strokeWithShadow(painter, arrowPath(p, q), strokePen(Qt::RoundCap, Qt::MiterJoin));
}
