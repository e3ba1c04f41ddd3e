#pragma once
// Rectangle outline spanned by the press point and the pointer (rectFrom), square corners.
// Main thread only; created and owned by the tool cache.
#include "Common/CorePaint/Tools/CorePaintShapeTool.h"

class CorePaintRectangleTool : public CorePaintShapeTool {
    Q_OBJECT
public:
    explicit CorePaintRectangleTool(CorePaintView* paintView);

    QPainterPath figurePath(QPointF p, QPointF q) const override;
    QPen figurePen() const override;
};
