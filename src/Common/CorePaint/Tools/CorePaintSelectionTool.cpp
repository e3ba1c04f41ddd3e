#include "Common/CorePaint/Tools/CorePaintSelectionTool.h"

#include "Common/CorePaint/CorePaintView.h"

CorePaintSelectionTool::CorePaintSelectionTool(CorePaintView* paintView)
    : CorePaintTool(paintView)
{
}

void CorePaintSelectionTool::trackingWillStart()
{
    // The canvas has set the press point before it calls this.
    const CorePaintView* canvas = ownerView();
    const QRectF frame = canvas ? canvas->selectionFrame() : QRectF();
    m_holdsSelection = !frame.isEmpty() && frame.contains(initialPos());
}

void CorePaintSelectionTool::drawTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    CorePaintView* canvas = ownerView();
    if (!canvas)
        return;
    if (m_holdsSelection && to != from)
        canvas->moveSelectionBy(float(to.x() - from.x()), float(to.y() - from.y()));
    from = to;
}

void CorePaintSelectionTool::drawFinalToolShapeFrom(QPointF& from, QPointF to)
{
    drawTrackingToolShapeFrom(from, to);
}

void CorePaintSelectionTool::trackingDidEnd()
{
    m_holdsSelection = false;
}

QCursor CorePaintSelectionTool::drawingCursor() const
{
    return QCursor(Qt::ArrowCursor);
}

QCursor CorePaintSelectionTool::selectionCursor() const
{
    return QCursor(Qt::SizeAllCursor);
}

bool CorePaintSelectionTool::isSaveableTool() const
{
    return false;
}
