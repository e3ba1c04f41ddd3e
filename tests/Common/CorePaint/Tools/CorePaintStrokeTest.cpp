#include "Common/CorePaint/Tools/CorePaintStroke.h"

#include <gtest/gtest.h>

namespace {

TEST(CorePaintStrokeTest, DotsStandInForZeroLengthSubpaths)
{
    const QPen round(Qt::red, 6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    const QPen flat(Qt::red, 6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    QPainterPath loneMove; // what a click leaves once Qt has dropped the zero-length line
    loneMove.moveTo(10, 10);
    loneMove.lineTo(10, 10);
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(5, 0);
    QPainterPath lineThenDot = line;
    lineThenDot.moveTo(20, 20);
    lineThenDot.lineTo(20, 20);
    struct Case {
        const char* name;
        QPainterPath path;
        QPen pen;
        int dots;
        QPointF centre;
    } cases[] = {
        {"click", loneMove, round, 1, {10, 10}},
        {"a real line", line, round, 0, {}},
        {"line then click", lineThenDot, round, 1, {20, 20}},
        {"flat caps draw no dot", loneMove, flat, 0, {}},
        {"empty", QPainterPath(), round, 0, {}},
    };
    for (const Case& c : cases) {
        const QPainterPath dots = CorePaintStroke::degenerateSubpathDots(c.path, c.pen);
        if (c.dots == 0) {
            EXPECT_TRUE(dots.isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(dots.toSubpathPolygons().size(), c.dots) << c.name;
        EXPECT_NEAR(dots.boundingRect().center().x(), c.centre.x(), 1e-9) << c.name;
        EXPECT_NEAR(dots.boundingRect().center().y(), c.centre.y(), 1e-9) << c.name;
        EXPECT_NEAR(dots.boundingRect().width(), 6, 1e-9) << c.name; // diameter = pen width
    }
}

} // namespace
