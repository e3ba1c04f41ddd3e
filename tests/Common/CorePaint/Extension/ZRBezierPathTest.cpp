/*
 * Checks how ZRBezierPath builds, reverses, transforms and converts paths, and where RectAnchors
 * places its points on a rectangle. Paths are put together call by call and then inspected by
 * element index, by comparison with a path built by hand, or by their length. The expected values
 * assume that y points up, so angles run counter-clockwise and the bottom of a rectangle is its
 * smaller y.
 */
#include "Common/CorePaint/Extension/RectAnchors.h"
#include "Common/CorePaint/Extension/ZRBezierPath.h"
#include "Common/CorePaint/Extension/ZRBezierUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(BezierPathTest, ReversingKeepsPointsAndFlipsDirection)
{
    ZRBezierPath path;
    path.moveToPoint({0, 0});
    path.lineToPoint({1, 0});
    path.curveToPoint({4, 0}, {2, 1}, {3, 1});
    path.moveToPoint({10, 10});
    path.lineToPoint({11, 10});
    path.lineToPoint({11, 11});
    path.closePath();

    // The subpaths keep their order and are reversed one by one. In the open one the curve's
    // control points swap places, so (2,1), (3,1) becomes (3,1), (2,1). The closed one still
    // starts at (10,10) and visits its other points backwards, which is why reversing twice gives
    // the original again.
    ZRBezierPath expected;
    expected.moveToPoint({4, 0});
    expected.curveToPoint({1, 0}, {3, 1}, {2, 1});
    expected.lineToPoint({0, 0});
    expected.moveToPoint({10, 10});
    expected.lineToPoint({11, 11});
    expected.lineToPoint({11, 10});
    expected.closePath();
    EXPECT_EQ(path.bezierPathByReversingPath(), expected);
    EXPECT_NEAR(ZRBezierUtils::length(expected), ZRBezierUtils::length(path), 1e-9);
    EXPECT_EQ(path.bezierPathByReversingPath().bezierPathByReversingPath(), path);
}

TEST(BezierPathTest, ArcsAreCounterClockwiseInYUpSpace)
{
    ZRBezierPath path;
    path.appendBezierPathWithArcWithCenter({10, 10}, 5, 180, 270);
    // On an empty path the arc brings its own move to the start point, and a quarter turn takes a
    // single curve.
    ASSERT_EQ(path.elementCount(), 2);
    EXPECT_EQ(path.elementAtIndex(0).points[0], QPointF(5, 10));
    const QPointF end = path.elementAtIndex(1).points[2];
    EXPECT_NEAR(end.x(), 10, 1e-12);
    EXPECT_NEAR(end.y(), 5, 1e-12);
    // The curve's middle lies on the circle.
    const auto& e = path.elementAtIndex(1);
    // This is the cubic at t = 0.5, where the four points weigh 1, 3, 3 and 1 eighths. It tells
    // the short arc through the lower left from one that bulges the other way.
    const QPointF mid = (QPointF(5, 10) + e.points[0] * 3 + e.points[1] * 3 + e.points[2]) / 8;
    EXPECT_NEAR(std::hypot(mid.x() - 10, mid.y() - 10), 5, 0.01);
    EXPECT_LT(mid.x(), 10);
    EXPECT_LT(mid.y(), 10);
    // A full circle in four pieces, joined to the current point by a line.
    ZRBezierPath circle;
    circle.moveToPoint({0, 0});
    circle.appendBezierPathWithArcWithCenter({0, 0}, 1, 0, 360);
    EXPECT_EQ(circle.elementAtIndex(1).type, ZRBezierPath::LineTo);
    // One move, one line from the centre to (1, 0) and four curves; the line adds the 1 to the
    // expected length.
    EXPECT_EQ(circle.elementCount(), 6);
    EXPECT_NEAR(ZRBezierUtils::lengthWithMaximumError(circle, 1e-4), 1 + 2 * M_PI, 1e-3);
}

TEST(BezierPathTest, RelativeLineAndTransform)
{
    ZRBezierPath path;
    path.moveToPoint({1, 1});
    path.relativeLineToPoint({2, 3});
    EXPECT_EQ(path.elementAtIndex(1).points[0], QPointF(3, 4));
    path.closePath();
    path.relativeLineToPoint({1, 0}); // from the subpath start after a close
    // Index 2 is the close. It puts the current point back at (1, 1), so the relative step ends at
    // (2, 1) rather than at (4, 4).
    EXPECT_EQ(path.elementAtIndex(3).points[0], QPointF(2, 1));

    QTransform t;
    t.translate(10, 0);
    path.transformUsingAffineTransform(t);
    EXPECT_EQ(path.elementAtIndex(0).points[0], QPointF(11, 1));
    // The remembered current point has to move along with the elements, or the next relative line
    // would start from the old place.
    EXPECT_EQ(path.currentPoint(), QPointF(12, 1));
}

TEST(BezierPathTest, PainterPathHasTheSameGeometry)
{
    const ZRBezierPath rect = ZRBezierPath::bezierPathWithRect(QRectF(1, 2, 3, 4));
    const QPainterPath painterPath = rect.toPainterPath();
    EXPECT_EQ(painterPath.boundingRect(), QRectF(1, 2, 3, 4));
    EXPECT_TRUE(painterPath.contains(QPointF(2.5, 4)));
    // The sides are straight, so 2 * (3 + 4) has to come out exactly.
    EXPECT_NEAR(ZRBezierUtils::length(rect), 14, 0);
    const ZRBezierPath oval = ZRBezierPath::bezierPathWithOvalInRect(QRectF(0, 0, 20, 10));
    // QPainterPath::boundingRect follows the curve itself, not its control points, so it shows the
    // oval's true size.
    EXPECT_NEAR(oval.toPainterPath().boundingRect().width(), 20, 1e-9);
    EXPECT_NEAR(oval.toPainterPath().boundingRect().height(), 10, 1e-9);
}

TEST(RectAnchorsTest, TableOfAnchors)
{
    // The corners are (10, 20) and (40, 60). The top anchors take y = 60, which QRectF itself
    // calls bottom().
    const QRectF r(10, 20, 30, 40);
    struct Case {
        RectAnchors::Anchor anchor;
        QPointF point;
    } cases[] = {
        {RectAnchors::BottomLeft, {10, 20}},  {RectAnchors::BottomRight, {40, 20}},
        {RectAnchors::TopRight, {40, 60}},    {RectAnchors::TopLeft, {10, 60}},
        {RectAnchors::Centre, {25, 40}},      {RectAnchors::TopCentre, {25, 60}},
        {RectAnchors::LeftCentre, {10, 40}},  {RectAnchors::BottomCentre, {25, 20}},
        {RectAnchors::RightCentre, {40, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectAnchors::pointOf(r, c.anchor), c.point) << int(c.anchor);
}

} // namespace
