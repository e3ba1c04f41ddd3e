#include "Common/CorePaint/Tools/CorePaintShapeTool.h"

#include "Common/CorePaint/Extension/CorePaintShadow.h"
#include "Common/CorePaint/Tools/CorePaintStroke.h"

#include <QPainter>

namespace {
// Qt measures the miter limit from the join point in pen widths, CoreGraphics the whole miter
// in line widths; 5 here is CoreGraphics' default of 10.
constexpr double kMiterLimit = 5.0;
} // namespace

CorePaintShapeTool::CorePaintShapeTool(CorePaintView* paintView)
    : CorePaintTool(paintView)
{
}

void CorePaintShapeTool::drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    const QPointF p = initialPos();
    const QRectF oldArea = rectWithLineSize(lineSize(), p, from);
    const QRectF newArea = rectWithLineSize(lineSize(), p, to);
    if (QPainter* target = painter())
        drawFigure(*target, p, to);
    setNeedsDisplayInRect(oldArea);
    setNeedsDisplayInRect(newArea);
    from = to;
}

QPen CorePaintShapeTool::strokePen(Qt::PenCapStyle cap, Qt::PenJoinStyle join) const
{
    QPen pen(color(), lineSize().width(), Qt::SolidLine, cap, join);
    pen.setMiterLimit(kMiterLimit);
    return pen;
}

void CorePaintShapeTool::strokeWithShadow(QPainter& painter, const QPainterPath& path, const QPen& pen,
                                          bool solidWhenNarrow) const
{
    const Shadow s = shadow();
    const CorePaintShadow dropShadow(s.color, s.blurRadius, s.offset);
    painter.setRenderHint(QPainter::Antialiasing, true);
    CorePaintStroke::strokePath(painter, path, pen, &dropShadow, solidWhenNarrow);
}
