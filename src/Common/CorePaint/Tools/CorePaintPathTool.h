#pragma once
// Base of the tools that collect the pointer positions of one gesture into one path and show
// the whole path as one stroke at every step (round joins and caps), so a stroke never darkens
// where it crosses itself. The path lives from the press to trackingDidEnd. The stroke so far is
// kept in a layer the size of the overlay (4 bytes per pixel, made when the tool is chosen and kept,
// wiped where it was drawn): a step redraws the piece of it the new segment changes and puts
// that piece on the overlay, and the release puts the layer, as it was shown, into the committed
// image; neither costs more as the stroke grows. Main thread only; view space (points, y up).
#include "Common/CorePaint/CorePaintTileSet.h"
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
    // The same, and the whole stroke goes onto the target (the committed image) as it was shown.
    void drawFinalToolShapeFrom(QPointF& from, QPointF to) override;
    void trackingDidEnd() override;
    // Makes the layer when the tool is chosen, so that the first press does not wait for it.
    void paintToolDidLoad(CorePaintView* paintView) override;
    bool isSaveableTool() const override;

protected:
    virtual bool usesShadow() const = 0;

private:
    QPen strokePen() const;
    void strokeInto(QPainter& target, const QPainterPath& path) const;
    // How far beyond a segment its pixels reach (stroke, shadow, antialiasing), points.
    double reach() const;
    QPainterPath segmentsNear(const QRectF& area) const;
    // Brings the layer up to date with the segment from..to (the whole path on a new layer).
    void updateLayer(QPainter& target, QPointF from, QPointF to);
    // Copies the layer onto target over the pixels of a view rectangle (the target's own
    // pixels there are replaced).
    void showLayer(QPainter& target, const QRectF& area) const;

    bool m_hasPath = false;
    ZRBezierPath m_drawPath;
    QPainterPath m_painterPath; // m_drawPath for the painter, grown with it
    QImage m_layer;             // the stroke so far, in the target's device pixels
    CorePaintTileSet m_layerTiles; // where m_layer holds pixels
    QRectF m_shownArea;            // what the previous step showed (the canvas wiped it since)
};
