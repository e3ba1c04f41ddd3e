/*
 * Checks rounded rectangles from the radius to the painted pixels. The radius is first cut down to
 * what the rectangle can hold, the path is then built from it, and the fill and stroke calls paint
 * with whatever brush and pen the painter has at that moment.
 */
#include "Common/CorePaint/Extension/RoundRects.h"
#include "Common/CorePaint/Extension/ZRBezierUtils.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RoundRectsTest, RadiusRules)
{
    // The height is tested first, then the width against the radius that is left. For 11x6 and
    // radius 8, 8 >= 3 gives trunc(3) - 1 = 2, and 2 is below 5.5, so the width changes nothing.
    struct Case {
        QRectF rect;
        float radius;
        float expected;
    } cases[] = {
        {{0, 0, 20, 10}, 8, 4},     // trunc(5) - 1
        {{0, 0, 1, 1}, 8, -1},      // trunc(0.5) - 1: plain rectangle
        {{0, 0, 12, 12}, 8, 5},
        {{0, 0, 100, 40}, 8, 8},    // fits
        {{0, 0, 10, 100}, 8, 4},    // the width rule after the height rule
        {{0, 0, 17, 17}, 8.5f, 7},  // 8.5 >= 8.5: trunc(8.5) - 1
        {{0, 0, 3, 100}, 8, 0},     // trunc(1.5) - 1 = 0: plain rectangle
        {{0, 0, 11, 6}, 8, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundRects::usableRadius(c.rect, c.radius), c.expected)
            << c.rect.width() << "x" << c.rect.height() << " r=" << c.radius;
}

TEST(RoundRectsTest, PathShape)
{
    const QRectF rect(10, 20, 100, 40);
    const ZRBezierPath path = RoundRects::bezierPathWithRoundRectInRect(rect, 8);
    ASSERT_EQ(path.elementAtIndex(0).type, ZRBezierPath::MoveTo);
    // The path starts on the left side, one radius above the y = 20 edge, and the first arc
    // follows without a line in between.
    EXPECT_EQ(path.elementAtIndex(0).points[0], QPointF(10, 28));
    EXPECT_EQ(path.elementAtIndex(path.elementCount() - 1).type, ZRBezierPath::ClosePath);
    // Four straight sides shortened by 2r and four quarter circles.
    const double expected = 2 * (100 - 16) + 2 * (40 - 16) + 2 * M_PI * 8;
    // The sum is 168 + 48 + 50.27 = 266.27; a small maximum error keeps the measuring of the arcs
    // well inside the tolerance.
    EXPECT_NEAR(ZRBezierUtils::lengthWithMaximumError(path, 0.001), expected, 0.01);
    const QRectF bounds = path.toPainterPath().boundingRect();
    EXPECT_NEAR(bounds.left(), 10, 1e-9);
    EXPECT_NEAR(bounds.top(), 20, 1e-9);
    EXPECT_NEAR(bounds.width(), 100, 1e-9);
    EXPECT_NEAR(bounds.height(), 40, 1e-9);
    // The first arc goes from the left side down to the bottom side (y up).
    const auto& arc = path.elementAtIndex(1);
    ASSERT_EQ(arc.type, ZRBezierPath::CurveTo);
    EXPECT_NEAR(arc.points[2].x(), 18, 1e-9);
    EXPECT_NEAR(arc.points[2].y(), 20, 1e-9);

    // The usable radius is -1 here, so the result has to equal the plain rectangle path, element
    // for element.
    EXPECT_EQ(RoundRects::bezierPathWithRoundRectInRect(QRectF(0, 0, 1, 1), 8),
              ZRBezierPath::bezierPathWithRect(QRectF(0, 0, 1, 1)));
}

TEST(RoundRectsTest, FillAndStrokeUseThePaintersBrushAndPen)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter has a block of its own so that it has ended before the pixels are read.
        QPainter painter(&image);
        painter.setBrush(Qt::blue);
        RoundRects::fillRoundRectInRect(painter, QRectF(0, 0, 40, 40), 10);
        painter.setPen(QPen(Qt::red, 2));
        RoundRects::strokeRoundRectInRect(painter, QRectF(10, 10, 20, 20), 8);
    }
    EXPECT_EQ(image.pixel(0, 0), qRgba(0, 0, 0, 0));     // rounded away
    EXPECT_EQ(image.pixel(20, 20), qRgb(0, 0, 255));     // filled
    // The pen is 2 wide and centred on y = 10, so it covers y from 9 to 11 and with it the whole
    // of row 10.
    EXPECT_EQ(image.pixel(20, 10), qRgb(255, 0, 0));     // stroked side
    // The pixel's centre (11.5, 11.5) is about 9.19 from the arc's centre (18, 18), just past the
    // pen's outer edge at 8 + 1 = 9, so the blue fill still shows.
    EXPECT_EQ(image.pixel(11, 11), qRgb(0, 0, 255));     // inside the stroked corner's curve
}

} // namespace
