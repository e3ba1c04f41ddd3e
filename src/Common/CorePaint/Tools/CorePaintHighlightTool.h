#pragma once
// Highlighter: the freehand path without shadow in a translucent colour, composited
// source-over so that separate strokes over the same place build up.
// Main thread only; created and owned by the tool cache.
#include "Common/CorePaint/Tools/CorePaintPathTool.h"

class CorePaintHighlightTool : public CorePaintPathTool {
    Q_OBJECT
public:
    explicit CorePaintHighlightTool(CorePaintView* paintView);

    // Colours with three colour components and alpha (RGB, HSV, HSL; white levels are RGB
    // here) keep their colour at alpha 0.5; others (CMYK, invalid) are stored unchanged.
    void setColor(const QColor& color) override;

protected:
    bool usesShadow() const override;
};
