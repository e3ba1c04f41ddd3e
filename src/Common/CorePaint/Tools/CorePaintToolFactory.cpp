#include "Common/CorePaint/Tools/CorePaintToolFactory.h"

#include "Common/CorePaint/Tools/CorePaintArrowTool.h"
#include "Common/CorePaint/Tools/CorePaintEraserTool.h"
#include "Common/CorePaint/Tools/CorePaintFreehandTool.h"
#include "Common/CorePaint/Tools/CorePaintHighlightTool.h"
#include "Common/CorePaint/Tools/CorePaintLineTool.h"
#include "Common/CorePaint/Tools/CorePaintOvalTool.h"
#include "Common/CorePaint/Tools/CorePaintRoundedRectangleTool.h"
#include "Common/CorePaint/Tools/CorePaintSelectionTool.h"
#include "Common/CorePaint/Tools/CorePaintTextTool.h"

namespace {
std::unique_ptr<CorePaintTool> configured(std::unique_ptr<CorePaintTool> tool, const QColor& color, double lineWidth)
{
    tool->setColor(color);
    tool->setLineSize(QSizeF(lineWidth, 1.0));
    return tool;
}
} // namespace

std::unique_ptr<CorePaintTool> CorePaintToolFactory::paintTool(int index, CorePaintView* paintView,
                                                               const QColor& color, double lineWidth)
{
    std::unique_ptr<CorePaintTool> tool;
    switch (index) {
    case RoundedRectangle:
        tool = std::make_unique<CorePaintRoundedRectangleTool>(paintView);
        break;
    case Ellipse:
        tool = std::make_unique<CorePaintOvalTool>(paintView);
        break;
    case Line:
        tool = std::make_unique<CorePaintLineTool>(paintView);
        break;
    case Arrow:
        tool = std::make_unique<CorePaintArrowTool>(paintView);
        break;
    case Pen:
        tool = std::make_unique<CorePaintFreehandTool>(paintView);
        break;
    case Marker:
        tool = std::make_unique<CorePaintHighlightTool>(paintView);
        break;
    case Text:
        tool = std::make_unique<CorePaintTextTool>(paintView);
        break;
    default:
        return nullptr;
    }
    return configured(std::move(tool), color, lineWidth);
}

std::unique_ptr<CorePaintTool> CorePaintToolFactory::eraserTool(CorePaintView* paintView, const QColor& color,
                                                                double lineWidth)
{
    return configured(std::make_unique<CorePaintEraserTool>(paintView), color, lineWidth);
}

std::unique_ptr<CorePaintTool> CorePaintToolFactory::selectionTool(CorePaintView* paintView)
{
    return std::make_unique<CorePaintSelectionTool>(paintView);
}
