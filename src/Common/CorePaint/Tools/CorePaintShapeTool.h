#pragma once
// Base of the tools that turn one drag into one figure spanned by the press point and the
// current position (line, arrow, rectangle, rounded rectangle, ellipse). The figure is
// previewed on the overlay at every step; the inherited final callback draws it once more
// into the committed image. Each step redraws only the strips along the previous and the new
// figure's outline (stroke, miter tips, shadow), not their bounding boxes, so a step costs
// what the outline covers whatever the figure's size. Main thread only; geometry in view
// space (points, y up).
#include "Common/CorePaint/CorePaintTool.h"

#include <QPainterPath>
#include <QPen>
#include <QRegion>

class QPainter;

class CorePaintShapeTool : public CorePaintTool {
    Q_OBJECT
public:
    // Strips are bands of this many rows (points), their runs in whole points: each rectangle
    // costs the server about as much as a thousand pixels (damage bookkeeping, compositing).
    static constexpr int kStripCell = 16;

    explicit CorePaintShapeTool(CorePaintView* paintView);

    // Draws the figure with the shadow, redraws the previous and the new figure's strips, then
    // stores to into from.
    void drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to) override;
    void trackingWillStart() override;
    // At the release where the last step showed the figure: the preview is the figure (it was
    // drawn the same way), so it is not drawn a second time.
    bool commitPreviewAsFinal(QPointF from, QPointF to) override;
    void drawFinalToolShapeFrom(QPointF& from, QPointF to) override;
    // Readies the shadow's buffer for the canvas when the tool is chosen, not at the first press.
    void paintToolDidLoad(CorePaintView* paintView) override;

    // The figure spanned by the press point p and the current point q, as stroked.
    virtual QPainterPath figurePath(QPointF p, QPointF q) const = 0;
    // The pen it is stroked with.
    virtual QPen figurePen() const = 0;
    // Convex closed figures no wider than the pen are covered solidly (see CorePaintStroke).
    virtual bool solidWhenNarrow() const { return false; }

    // Bands of rows (view space), each with the runs holding every pixel that stroking outline with pen and the shadow
    // can touch.
    static QRegion outlineStrips(const QPainterPath& outline, const QPen& pen);

protected:
    // Antialiased stroking with the tool's colour and width; CoreGraphics-like miter limit.
    QPen strokePen(Qt::PenCapStyle cap, Qt::PenJoinStyle join) const;

private:
    QRegion m_lastStrips; // the previous call's, view space
    bool m_previewCommitted = false; // the canvas commits the preview at this release
};
