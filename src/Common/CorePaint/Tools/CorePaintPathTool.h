#pragma once
// Base of the tools that collect the pointer positions of one gesture into one path and show
// the whole path as one stroke at every step (round joins and caps), so a stroke never darkens
// where it crosses itself. The path, and a preview layer the size of the overlay (4 bytes per
// pixel), live from the press to trackingDidEnd. Main thread only; view space (points, y up).
#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/Extension/ZRBezierPath.h"

#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRect>

class CorePaintPathTool : public CorePaintTool {
    Q_OBJECT
public:
    explicit CorePaintPathTool(CorePaintView* paintView);

    // The stroke of the current gesture, created with a move to the press point on first use.
    const ZRBezierPath& drawPath();
    void setDrawPath(const ZRBezierPath& path);

    // Appends a line to `to`, shows the whole path stroked, redraws around from..to, stores to
    // into from. The preview costs what the new segment changes, not the length of the path.
    void drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to) override;
    // The same, with the whole path stroked at once onto the target (the committed image).
    void drawFinalToolShapeFrom(QPointF& from, QPointF to) override;
    void trackingDidEnd() override;
    bool isSaveableTool() const override;

protected:
    virtual bool usesShadow() const = 0;

private:
    QPen strokePen() const;
    void strokeInto(QPainter& target, const QPainterPath& path) const;
    // How far beyond a segment its pixels reach (stroke, shadow, antialiasing), points.
    double reach() const;
    QPainterPath segmentsNear(const QRectF& area) const;
    void drawPreview(QPainter& target, QPointF from, QPointF to);

    bool m_hasPath = false;
    ZRBezierPath m_drawPath;
    QPainterPath m_painterPath; // m_drawPath for the painter, grown with it
    QImage m_layer;             // the preview so far, in the target's device pixels; one gesture
    QRect m_layerBounds;        // where m_layer holds pixels
};
