#pragma once
// Line from the press point to the pointer with an open arrow head at the pointer: barbs of
// 10 x the line width at +-30 degrees, stroked with the shaft in one stroke (round caps,
// miter tip).
// Main thread only; created and owned by the tool cache.
#include "Common/CorePaint/Tools/CorePaintShapeTool.h"


class CorePaintArrowTool : public CorePaintShapeTool {
    Q_OBJECT
public:
    explicit CorePaintArrowTool(CorePaintView* paintView);

    // Shaft and head, as stroked.
    QPainterPath arrowPath(QPointF p, QPointF q) const;
    QPainterPath figurePath(QPointF p, QPointF q) const override { return arrowPath(p, q); }
    QPen figurePen() const override;
};
