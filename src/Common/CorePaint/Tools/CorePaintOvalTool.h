#pragma once
// Outline of the ellipse inscribed in the rectangle spanned by the press point and the pointer.
// Main thread only; created and owned by the tool cache.
#include "Common/CorePaint/Tools/CorePaintShapeTool.h"

class CorePaintOvalTool : public CorePaintShapeTool {
    Q_OBJECT
public:
    explicit CorePaintOvalTool(CorePaintView* paintView);

    QPainterPath figurePath(QPointF p, QPointF q) const override;
    QPen figurePen() const override;
    bool solidWhenNarrow() const override { return true; }
};
