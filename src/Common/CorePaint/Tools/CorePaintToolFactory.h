#pragma once
// Makes the annotation tools: the palette's tool index 0 to 6 to a new tool, and the two tools
// the palette does not offer (the eraser, and the selection tool for the canvas's selection
// slot). Every tool is created for the canvas with the given colour and line size {width, 1.0}.
// Main thread only; the caller owns what it gets.
#include <QColor>

#include <memory>

class CorePaintTool;
class CorePaintView;

class CorePaintToolFactory {
public:
    enum ToolIndex {
        RoundedRectangle = 0,
        Ellipse = 1,
        Line = 2,
        Arrow = 3,
        Pen = 4,
        Marker = 5,
        Text = 6,
    };
    static constexpr int kToolCount = 7;

    // Null for an index outside 0 to 6.
    static std::unique_ptr<CorePaintTool> paintTool(int index, CorePaintView* paintView, const QColor& color,
                                                    double lineWidth);
    static std::unique_ptr<CorePaintTool> eraserTool(CorePaintView* paintView, const QColor& color, double lineWidth);
    static std::unique_ptr<CorePaintTool> selectionTool(CorePaintView* paintView);
};
