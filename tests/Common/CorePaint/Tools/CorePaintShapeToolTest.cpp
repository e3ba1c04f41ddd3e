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
#include <vector>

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
        // Tight: the figure's own pixels, the rounding to bands of rows (up to 16 above and below),
        // not the figure's box.
        qint64 area = 0;
        for (const QRect& r : pixels)
            area += qint64(r.width()) * r.height();
        const double across = std::abs(c.to.x() - c.from.x()) + 4 * c.width + 40;
        EXPECT_LT(area, 3 * drawn + 2 * 16 * across) << c.name;
        view.trackingRelease(c.to);
        view.setCurrentTool(nullptr);
    }
}

// Step after step (growing, shrinking, circling the far corner, crossing the press point), the
// overlay holds the last figure alone: the bands shared by the old and the new figure wipe
// everything the previous preview drew, wherever the two figures' bands fall.
TEST(CorePaintShapeToolTest, EveryStepLeavesOnlyTheNewFigure)
{
    const StripCase cases[] = {
        {"ellipse", maker<CorePaintOvalTool>(), 10, {40, 30}, {560, 370}},
        {"rounded rectangle", maker<CorePaintRoundedRectangleTool>(), 10, {40, 30}, {560, 370}},
        {"rectangle", maker<CorePaintRectangleTool>(), 6, {300, 200}, {560, 370}},
        {"line", maker<CorePaintLineTool>(), 25, {300, 200}, {560, 370}},
        {"arrow", maker<CorePaintArrowTool>(), 10, {40, 30}, {560, 370}},
    };
    // The canvas's own trade of area for rectangles, and the coarser one of a shaped window.
    for (const int rectCost : {0, 5000})
    for (const StripCase& c : cases) {
        std::vector<QPointF> steps;
        for (int i = 1; i <= 24; ++i) {
            const double reach = std::min(1.0, i / 8.0), a = 2.0 * M_PI * i / 12.0;
            steps.push_back(c.from + (c.to - c.from) * reach + QPointF(60 * std::cos(a), 45 * std::sin(a)));
        }
        steps.push_back(c.from + QPointF(-30, 25)); // across the press point
        steps.push_back(c.to);
        CorePaintView view(QSize(600, 400));
        view.setRepaintRectCost(rectCost);
        std::unique_ptr<CorePaintShapeTool> tool(c.make(&view));
        tool->setLineSize(QSizeF(c.width, 1));
        view.setCurrentTool(tool.get());
        view.trackingPress(c.from);
        for (const QPointF& at : steps) {
            view.trackingDrag(at);
            // The same figure drawn in one step on a fresh canvas.
            CorePaintView fresh(QSize(600, 400));
            std::unique_ptr<CorePaintShapeTool> once(c.make(&fresh));
            once->setLineSize(QSizeF(c.width, 1));
            fresh.setCurrentTool(once.get());
            fresh.trackingPress(c.from);
            fresh.trackingDrag(at);
            EXPECT_TRUE(view.tempTrackImage() == fresh.tempTrackImage()) << c.name << " at " << at.x() << ", " << at.y() << ", rectangle cost " << rectCost;
            fresh.trackingRelease(at);
            fresh.setCurrentTool(nullptr);
        }
        view.trackingRelease(c.to);
        view.setCurrentTool(nullptr);
    }
}

// The bands for two figures hold every cell of both, and are no more rectangles than the two
// figures' bands united.
TEST(CorePaintShapeToolTest, SharedBandsHoldBothFigures)
{
    const QPen pen(Qt::red, 10, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    QPainterPath big, moved;
    big.addEllipse(QRectF(40, 30, 1800, 1000));
    moved.addEllipse(QRectF(40, 30, 1760, 1040));
    const CorePaintShapeTool::OutlineCells a = CorePaintShapeTool::outlineCells(big, pen);
    const CorePaintShapeTool::OutlineCells b = CorePaintShapeTool::outlineCells(moved, pen);
    const QRegion both = CorePaintShapeTool::stripsOf(a, &b);
    const QRegion alone[] = {CorePaintShapeTool::stripsOf(a), CorePaintShapeTool::stripsOf(b)};
    EXPECT_LE(both.rectCount(), alone[0].united(alone[1]).rectCount());
    // A dearer rectangle buys fewer of them.
    const QRegion coarse = CorePaintShapeTool::stripsOf(a, &b, 5 * CorePaintShapeTool::kRectCost);
    EXPECT_LT(coarse.rectCount(), both.rectCount());
    // Every cell's runs lie in the bands, whatever a rectangle costs.
    for (const QRegion* bands : {&both, &coarse})
    for (const CorePaintShapeTool::OutlineCells* cells : {&a, &b})
        for (int k = 0; k < cells->count(); ++k)
            for (int r = cells->begin[size_t(k)]; r < cells->begin[size_t(k) + 1]; ++r) {
                const auto [from, to] = cells->runs[size_t(r)];
                const QRect run(from, (cells->first + k) * CorePaintShapeTool::kStripCell, to - from,
                                CorePaintShapeTool::kStripCell);
                EXPECT_TRUE(QRegion(run).subtracted(*bands).isEmpty()) << k;
            }
}
