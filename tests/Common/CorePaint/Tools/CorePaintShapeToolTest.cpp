// The strips a shape tool's step repaints hold every pixel its preview drew, whatever the
// figure: what lies outside them would stay on screen after the next step.
#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Tools/CorePaintArrowTool.h"
#include "Common/CorePaint/Tools/CorePaintLineTool.h"
#include "Common/CorePaint/Tools/CorePaintOvalTool.h"
#include "Common/CorePaint/Tools/CorePaintRectangleTool.h"
#include "Common/CorePaint/Tools/CorePaintRoundedRectangleTool.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {
struct StripCase {
    const char* name;
    std::function<CorePaintShapeTool*(CorePaintView*)> make;
    double width;
    QPointF from, to;
};

template <class Tool> std::function<CorePaintShapeTool*(CorePaintView*)> maker()
{
    return [](CorePaintView* v) { return new Tool(v); };
}
} // namespace

TEST(CorePaintShapeToolTest, StripsHoldEverythingThePreviewDrew)
{
    const StripCase cases[] = {
        {"ellipse", maker<CorePaintOvalTool>(), 10, {40, 30}, {560, 370}},
        {"thin ellipse", maker<CorePaintOvalTool>(), 10, {40, 200}, {560, 204}},
        {"ellipse click", maker<CorePaintOvalTool>(), 10, {300, 200}, {300, 200}},
        {"wide ellipse", maker<CorePaintOvalTool>(), 40, {80, 60}, {500, 330}},
        {"rectangle", maker<CorePaintRectangleTool>(), 10, {40, 30}, {560, 370}},
        {"rectangle sliver", maker<CorePaintRectangleTool>(), 30, {100, 100}, {103, 300}},
        {"rounded rectangle", maker<CorePaintRoundedRectangleTool>(), 10, {40, 30}, {560, 370}},
        {"hairline rounded", maker<CorePaintRoundedRectangleTool>(), 1, {40, 30}, {560, 370}},
        {"steep line", maker<CorePaintLineTool>(), 10, {300, 20}, {310, 380}},
        {"diagonal line", maker<CorePaintLineTool>(), 25, {20, 20}, {580, 380}},
        {"line click", maker<CorePaintLineTool>(), 10, {300, 200}, {300, 200}},
        {"arrow", maker<CorePaintArrowTool>(), 10, {40, 30}, {560, 370}},
        {"short arrow", maker<CorePaintArrowTool>(), 20, {300, 200}, {306, 197}},
        {"flat arrow", maker<CorePaintArrowTool>(), 10, {20, 200}, {580, 201}},
    };
    for (const StripCase& c : cases) {
        CorePaintView view(QSize(600, 400));
        std::unique_ptr<CorePaintShapeTool> tool(c.make(&view));
        tool->setLineSize(QSizeF(c.width, 1));
        view.setCurrentTool(tool.get());
        view.trackingPress(c.from);
        view.trackingDrag(c.to);
        const QRegion strips = CorePaintShapeTool::outlineStrips(tool->figurePath(view.initialPos(), view.lastPos()),
                                                                 tool->figurePen());
        QRegion pixels;
        for (const QRect& r : strips)
            pixels += view.imagePixelRectFromViewRect(QRectF(r));
        const QImage& overlay = view.tempTrackImage();
        int outside = 0, drawn = 0;
        for (int y = 0; y < overlay.height(); ++y)
            for (int x = 0; x < overlay.width(); ++x) {
                if (!qAlpha(overlay.pixel(x, y)))
                    continue;
                ++drawn;
                if (!pixels.contains(QPoint(x, y)))
                    ++outside;
            }
        EXPECT_GT(drawn, 0) << c.name;
        EXPECT_EQ(outside, 0) << c.name;
        // Tight: the figure's own pixels, the rounding to bands of rows, not the figure's box.
        qint64 area = 0;
        for (const QRect& r : pixels)
            area += qint64(r.width()) * r.height();
        const double across = std::abs(c.to.x() - c.from.x()) + 4 * c.width + 40;
        EXPECT_LT(area, 3 * drawn + 2 * CorePaintShapeTool::kStripCell * across) << c.name;
        view.trackingRelease(c.to);
        view.setCurrentTool(nullptr);
    }
}
