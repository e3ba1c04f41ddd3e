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

protected:
    void drawFigure(QPainter& painter, QPointF p, QPointF q) override;

private:
    double m_cornerRadius = 8.0; // points
};
