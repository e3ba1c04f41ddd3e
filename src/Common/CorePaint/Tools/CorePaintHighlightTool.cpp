#include "Common/CorePaint/Tools/CorePaintHighlightTool.h"

CorePaintHighlightTool::CorePaintHighlightTool(CorePaintView* paintView)
    : CorePaintPathTool(paintView)
{
    // The base constructor stored the default colour before this override existed.
    setColor(color());
}

void CorePaintHighlightTool::setColor(const QColor& color)
{
    QColor stored = color;
    switch (color.spec()) {
    case QColor::Rgb:
    case QColor::Hsv:
    case QColor::Hsl:
    case QColor::ExtendedRgb:
        stored.setAlphaF(0.5f);
        break;
    case QColor::Cmyk:
    case QColor::Invalid:
        break;
    }
    CorePaintPathTool::setColor(stored);
}

bool CorePaintHighlightTool::usesShadow() const
{
    return false;
}
