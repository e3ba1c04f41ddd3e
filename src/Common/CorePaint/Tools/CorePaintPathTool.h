#pragma once
// Base of the tools that collect the pointer positions of one gesture into one path and
// stroke the whole path at every step (round joins and caps), so a stroke never darkens
// where it crosses itself. The path lives from the press to trackingDidEnd.
// Main thread only; geometry in view space (points, y up).
#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/Extension/ZRBezierPath.h"

#include <QPainterPath>

class CorePaintPathTool : public CorePaintTool {
    Q_OBJECT
public:
    explicit CorePaintPathTool(CorePaintView* paintView);

    // The stroke of the current gesture, created with a move to the press point on first use.
    const ZRBezierPath& drawPath();
    void setDrawPath(const ZRBezierPath& path);

    // Appends a line to `to`, strokes the whole path, redraws around from..to, stores to into from.
    void drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to) override;
    void trackingDidEnd() override;
    bool isSaveableTool() const override;

protected:
    virtual bool usesShadow() const = 0;

private:
    bool m_hasPath = false;
    ZRBezierPath m_drawPath;
    QPainterPath m_painterPath; // m_drawPath for the painter, grown with it
};
