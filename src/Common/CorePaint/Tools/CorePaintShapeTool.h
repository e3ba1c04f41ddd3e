#pragma once
// Base of the tools that turn one drag into one figure spanned by the press point and the
// current position (line, arrow, rectangle, rounded rectangle, ellipse). The figure is
// previewed on the overlay at every step; the inherited final callback draws it once more
// into the committed image. Main thread only; geometry in view space (points, y up).
#include "Common/CorePaint/CorePaintTool.h"

#include <QPainterPath>
#include <QPen>

class QPainter;

class CorePaintShapeTool : public CorePaintTool {
    Q_OBJECT
public:
    explicit CorePaintShapeTool(CorePaintView* paintView);

    // Redraws the old and new areas around the press point, draws the figure with the shadow,
    // then stores to into from.
    void drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to) override;

protected:
    // Draws the figure spanned by the press point p and the current point q.
    virtual void drawFigure(QPainter& painter, QPointF p, QPointF q) = 0;

    // Antialiased stroking with the tool's colour and width; CoreGraphics-like miter limit.
    QPen strokePen(Qt::PenCapStyle cap, Qt::PenJoinStyle join) const;
    // Strokes path with pen over the tool's drop shadow (see CorePaintStroke).
    void strokeWithShadow(QPainter& painter, const QPainterPath& path, const QPen& pen,
                          bool solidWhenNarrow = false) const;
};
