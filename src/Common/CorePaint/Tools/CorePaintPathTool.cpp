#include "Common/CorePaint/Tools/CorePaintPathTool.h"

#include "Common/CorePaint/Extension/CorePaintShadow.h"
#include "Common/CorePaint/Tools/CorePaintStroke.h"

#include <QPainter>
#include <QPen>

CorePaintPathTool::CorePaintPathTool(CorePaintView* paintView)
    : CorePaintTool(paintView)
{
}

const ZRBezierPath& CorePaintPathTool::drawPath()
{
    if (!m_hasPath) {
        m_drawPath = ZRBezierPath();
        m_drawPath.moveToPoint(initialPos());
        m_painterPath = m_drawPath.toPainterPath();
        m_hasPath = true;
    }
    return m_drawPath;
}

void CorePaintPathTool::setDrawPath(const ZRBezierPath& path)
{
    m_drawPath = path;
    m_painterPath = path.toPainterPath();
    m_hasPath = true;
}

void CorePaintPathTool::drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    drawPath();
    m_drawPath.lineToPoint(to);
    m_painterPath.lineTo(to);
    if (QPainter* target = painter()) {
        const QPen pen(color(), lineSize().width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        target->setRenderHint(QPainter::Antialiasing, true);
        target->setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (usesShadow()) {
            const Shadow s = shadow();
            const CorePaintShadow dropShadow(s.color, s.blurRadius, s.offset);
            CorePaintStroke::strokePath(*target, m_painterPath, pen, &dropShadow);
        } else {
            CorePaintStroke::strokePath(*target, m_painterPath, pen);
        }
    }
    setNeedsDisplayInRect(rectWithLineSize(lineSize(), from, to));
    from = to;
}

void CorePaintPathTool::trackingDidEnd()
{
    m_hasPath = false;
    m_drawPath = ZRBezierPath();
    m_painterPath = QPainterPath();
}

bool CorePaintPathTool::isSaveableTool() const
{
    return false;
}
