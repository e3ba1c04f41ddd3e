#pragma once
// Straight line from the press point to the pointer, round caps (a click gives a round dot).
// Main thread only; created and owned by the tool cache.
#include "Common/CorePaint/Tools/CorePaintShapeTool.h"

class CorePaintLineTool : public CorePaintShapeTool {
    Q_OBJECT
public:
    explicit CorePaintLineTool(CorePaintView* paintView);

    QPainterPath figurePath(QPointF p, QPointF q) const override;
    QPen figurePen() const override;
};
