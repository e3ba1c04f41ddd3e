#pragma once
// Line from the press point to the pointer with an open arrow head at the pointer: barbs of
// 10 x the line width at +-30 degrees, stroked with the shaft in one stroke (round caps,
// miter tip).
// Main thread only; created and owned by the tool cache.
#include "Common/CorePaint/Tools/CorePaintShapeTool.h"

#include <QRectF>

class CorePaintArrowTool : public CorePaintShapeTool {
    Q_OBJECT
public:
    explicit CorePaintArrowTool(CorePaintView* paintView);

    // The head reaches beyond the shape tools' usual areas, so the arrow redraws the union of
    // the previous and the new arrow's painted bounds.
    void drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to) override;
    void trackingWillStart() override;

    // Shaft and head, as stroked.
    QPainterPath arrowPath(QPointF p, QPointF q) const;

protected:
    void drawFigure(QPainter& painter, QPointF p, QPointF q) override;

private:
    QRectF paintedBounds(const QPainterPath& path) const;

    QRectF m_lastBounds; // what the previous call painted, view space
};
