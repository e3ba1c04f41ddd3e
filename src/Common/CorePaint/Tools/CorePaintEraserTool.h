#pragma once
// Eraser: while the pointer moves, walks the committed image from the previous to the current
// position one point per step and clears a lineSize rectangle at each point (W wide, H high,
// centred by trunc(W/2), trunc(H/2)). Main thread only; view space (points, y up).
#include "Common/CorePaint/CorePaintTool.h"

class QPainter;

class CorePaintEraserTool : public CorePaintTool {
    Q_OBJECT
public:
    explicit CorePaintEraserTool(CorePaintView* paintView);

    void drawTrackingToolShapeFrom(QPointF& from, QPointF to) override;
    bool isSaveableTool() const override;

    // The view rectangle one walked point clears.
    QRectF eraseRectAt(float x, float y) const;
    // Clears the pixels whose centres lie in eraseRectAt(x, y) on the running callback's target.
    void erasePixelsAt(float x, float y);

private:
    QPainter* m_erasing = nullptr; // the target during a walk
};

// The walker's per-point callback; context is the eraser.
void CorePaintEraserBresenhamPixelProc(void* tool, float x, float y);
