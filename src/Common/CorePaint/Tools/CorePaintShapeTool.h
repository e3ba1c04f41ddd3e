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

#include <utility>
#include <vector>

class QPainter;

class CorePaintShapeTool : public CorePaintTool {
    Q_OBJECT
public:
    // Strips are bands of a whole number of cells of this many rows (points), their runs in whole
    // points.
    static constexpr int kStripCell = 8;
    // What one more rectangle costs a step, in pixels of area: measured at 3840 x 2160 with a
    // compositor, a rectangle costs the repaint, the server and the compositor about as much as
    // a thousand pixels (damage bookkeeping, one more composite each). Bands are as tall, and
    // gaps bridged, as that trade asks; the canvas's repaintRectCost() overrides it.
    static constexpr int kRectCost = 1000;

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

    // Per cell of rows (index floor(y / kStripCell), view space), the sorted, disjoint runs
    // [from, to) in whole points holding every pixel that stroking an outline with a pen and its
    // shadow can touch.
    struct OutlineCells {
        int first = 0; // index of the first cell
        std::vector<int> begin; // cell k's runs are runs[begin[k]] .. runs[begin[k + 1] - 1]
        std::vector<std::pair<int, int>> runs;
        int count() const { return begin.empty() ? 0 : int(begin.size()) - 1; }
        bool isEmpty() const { return runs.empty(); }
    };
    static OutlineCells outlineCells(const QPainterPath& outline, const QPen& pen);
    // Bands of rows (view space) holding the cells of a and of b (when given): cells joined into
    // taller bands and runs across gaps where that costs less area than the rectangles it saves,
    // one rectangle costing rectCost pixels of area.
    static QRegion stripsOf(const OutlineCells& a, const OutlineCells* b = nullptr, int rectCost = kRectCost);
    // Bands of rows (view space), each with the runs holding every pixel that stroking outline
    // with pen and the shadow can touch.
    static QRegion outlineStrips(const QPainterPath& outline, const QPen& pen);

protected:
    // Antialiased stroking with the tool's colour and width; CoreGraphics-like miter limit.
    QPen strokePen(Qt::PenCapStyle cap, Qt::PenJoinStyle join) const;

private:
    OutlineCells m_lastCells; // the previous call's figure
    QRegion m_lastStrips; // the previous call's repaint (its figure's and the one before), view space
    bool m_previewCommitted = false; // the canvas commits the preview at this release
};
