// Which rectangles the shaped annotation window puts for a repaint: they always cover the repaint,
// and they join its rectangles exactly where the painted pixels they would add cost less than
// the puts they save.
#include "Common/ZRPaintFlushPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
QRegion regionOf(const std::vector<QRect>& rects)
{
    QRegion region;
    for (const QRect& r : rects)
        region += r;
    return region;
}

struct Case {
    const char* name;
    std::vector<QRect> repaint;
    std::vector<QRect> shape;
    int puts;
};

TEST(ZRPaintFlushPlanTest, JoinsWhereLittleIsPaintedBetween)
{
    const std::vector<Case> cases = {
        {"one rectangle stays as it is", {{10, 10, 50, 20}}, {{0, 0, 400, 400}}, 1},
        {"apart in one band, nothing between", {{0, 0, 10, 10}, {1000, 0, 10, 10}}, {}, 1},
        {"apart in one band, painted between", {{0, 0, 10, 40}, {1000, 0, 10, 40}}, {{20, 0, 970, 40}}, 2},
        {"bands far apart, nothing between", {{0, 0, 100, 10}, {0, 500, 100, 10}}, {}, 1},
        {"bands far apart, painted between", {{0, 0, 100, 10}, {0, 500, 100, 10}}, {{0, 12, 100, 480}}, 2},
        {"a little painted between is worth one put less", {{0, 0, 10, 10}, {1000, 0, 10, 10}}, {{500, 0, 20, 10}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRegion repaint = regionOf(c.repaint);
        const QRegion puts = ZRPaintFlushPlan::flushRegion(repaint, regionOf(c.shape));
        EXPECT_EQ(puts.rectCount(), c.puts);
        EXPECT_TRUE(puts.contains(repaint.boundingRect()) || repaint.subtracted(puts).isEmpty());
    }
}

// A screen-sized ellipse's outline, as its drag step repaints it, over a canvas already holding
// a dense drawing in its middle: the outline's rectangles are joined around the drawing, not
// across it, and the puts cover the repaint with rectangles that do not overlap.
TEST(ZRPaintFlushPlanTest, AnOutlineIsPutInFewRectanglesThatAvoidADenseDrawing)
{
    QRegion outline;
    const QPointF centre(1920, 1080);
    for (int y = 0; y < 2160; y += 8) {
        const double t = (y + 4 - centre.y()) / 1080.0;
        const int half = int(1920 * std::sqrt(std::max(0.0, 1 - t * t)));
        outline += QRect(int(centre.x()) - half - 12, y, 24, 8);
        outline += QRect(int(centre.x()) + half - 12, y, 24, 8);
    }
    const QRect drawing(1400, 700, 1040, 760);
    const QRegion shape = outline.united(drawing);
    const QRegion puts = ZRPaintFlushPlan::flushRegion(outline, shape);
    EXPECT_TRUE(outline.subtracted(puts).isEmpty());
    // A few: the arcs above and below the drawing whole, the sides beside it apart.
    EXPECT_LE(puts.rectCount(), 8) << puts.rectCount();
    qint64 drawingPut = 0, area = 0;
    for (const QRect& r : puts) {
        drawingPut += qint64((r & drawing).width()) * (r & drawing).height();
        area += qint64(r.width()) * r.height();
    }
    EXPECT_LT(drawingPut, qint64(drawing.width()) * drawing.height() / 20);
    // Disjoint: the region's own area equals the sum of its rectangles'.
    qint64 regionArea = 0;
    for (const QRect& r : QRegion(puts))
        regionArea += qint64(r.width()) * r.height();
    EXPECT_EQ(area, regionArea);
}
} // namespace
