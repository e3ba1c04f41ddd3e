#pragma once
// Rectangle outline with rounded corners; the radius shrinks when it does not fit and a
// plain rectangle is drawn when no positive radius is left.
// Main thread only; created and owned by the tool cache.
#include "Common/CorePaint/Tools/CorePaintShapeTool.h"

class CorePaintRoundedRectangleTool : public CorePaintShapeTool {
    Q_OBJECT
public:
    explicit CorePaintRoundedRectangleTool(CorePaintView* paintView);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double cornerRadius) { m_cornerRadius = cornerRadius; }

    QPainterPath figurePath(QPointF p, QPointF q) const override;
    QPen figurePen() const override;
    bool solidWhenNarrow() const override { return true; }

private:
    double m_cornerRadius = 8.0; // points
};
