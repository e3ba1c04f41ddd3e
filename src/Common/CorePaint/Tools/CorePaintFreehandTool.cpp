#include "Common/CorePaint/Tools/CorePaintFreehandTool.h"

CorePaintFreehandTool::CorePaintFreehandTool(CorePaintView* paintView)
    : CorePaintPathTool(paintView)
{
}

bool CorePaintFreehandTool::usesShadow() const
{
    return true;
}
