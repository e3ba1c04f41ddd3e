#pragma once
// Freehand pen: the gesture's pointer path in the tool's colour and width, with the drop shadow.
// Main thread only; created and owned by the tool cache.
#include "Common/CorePaint/Tools/CorePaintPathTool.h"

class CorePaintFreehandTool : public CorePaintPathTool {
    Q_OBJECT
public:
    explicit CorePaintFreehandTool(CorePaintView* paintView);

protected:
    bool usesShadow() const override;
};
