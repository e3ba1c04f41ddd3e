#pragma once
// A tool for the canvas's selection slot: a drag that starts inside the floating selection's
// frame moves the selection with the pointer; elsewhere it does nothing. It never changes the
// committed image. Main thread only; view space (points, y up).
#include "Common/CorePaint/CorePaintTool.h"

class CorePaintSelectionTool : public CorePaintTool {
    Q_OBJECT
public:
    explicit CorePaintSelectionTool(CorePaintView* paintView);

    void trackingWillStart() override;
    // Moves the selection by to - from while the gesture holds it; stores to into from.
    void drawTrackingToolShapeFrom(QPointF& from, QPointF to) override;
    void drawFinalToolShapeFrom(QPointF& from, QPointF to) override;
    void trackingDidEnd() override;
    QCursor drawingCursor() const override;   // the arrow
    QCursor selectionCursor() const override; // the four-way move pointer
    bool isSaveableTool() const override;

private:
    bool m_holdsSelection = false;
};
