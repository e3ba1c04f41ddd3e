/*
 * Checks the length functions for paths and single cubics, and what is built on them: splitting a
 * curve at a length, trimming a path at either end, and arrow heads for shafts. Helpers for
 * joining paths and for regular polygons are covered as well. Lengths of curves are approximations
 * within a maximum error, so curved results are compared with a tolerance, while many straight
 * ones have to match exactly. The small builders at the top supply the paths that the tests share.
 */
#include "Common/CorePaint/Extension/ZRBezierUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ZRBezierPath line(QPointF a, QPointF b)
{
    ZRBezierPath path;
    path.moveToPoint(a);
    path.lineToPoint(b);
    return path;
}

// Only three sides are drawn as lines; the fourth, from (0, 1) back to (0, 0), exists only as the
// close. Tests that cut between length 3 and 4 therefore cut the close.
ZRBezierPath unitSquare()
{
    ZRBezierPath path;
    path.moveToPoint({0, 0});
    path.lineToPoint({1, 0});
    path.lineToPoint({1, 1});
    path.lineToPoint({0, 1});
    path.closePath();
    return path;
}

// A quarter circle of radius 100 around the origin, from (100, 0) to (0, 100).
ZRBezierPath quarterArc()
{
    // The arc is added to an empty path, so the result is one move and one curve; the tests that
    // read element 1 rely on that.
    ZRBezierPath path;
    path.appendBezierPathWithArcWithCenter({0, 0}, 100, 0, 90);
    return path;
}

void expectPoint(QPointF actual, QPointF expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

TEST(PointDistanceTest, TakesDifferencesAndSumInSinglePrecision)
{
    // 0.1 is not a float: the difference is rounded before squaring.
    const QPointF a(0, 0), b(0.1, 0);
    const float d = float(0.1);
    EXPECT_EQ(ZRPointDistance(a, b), std::sqrt(double(d * d)));
    EXPECT_NE(ZRPointDistance(a, b), 0.1);
    // The sum of squares is single precision too.
    const float dx = 1.0f, dy = 1e-4f;
    // The square of 1e-4 is 1e-8, less than half a float step at 1, so the sum rounds to 1 and the
    // short side vanishes from the distance.
    EXPECT_EQ(ZRPointDistance({0, 0}, {1.0, 1e-4}), std::sqrt(double(dx * dx + dy * dy)));
    EXPECT_EQ(ZRPointDistance({3, 4}, {0, 0}), 5.0);
}

TEST(PathLengthTest, TableOfPaths)
{
    ZRBezierPath empty;
    // The two lines measure 5 and 2; the jump from (3, 4) to (10, 10) must not add to the 7.
    ZRBezierPath twoSubpaths = line({0, 0}, {3, 4});
    twoSubpaths.moveToPoint({10, 10});
    twoSubpaths.lineToPoint({10, 12});
    // The control points divide the chord evenly, so the control polygon is as long as the chord
    // and no approximation error is left.
    ZRBezierPath straightCubic;
    straightCubic.moveToPoint({0, 0});
    straightCubic.curveToPoint({30, 0}, {10, 0}, {20, 0});
    struct Case {
        const char* name;
        ZRBezierPath path;
        double expected;
        double tolerance;
    } cases[] = {
        {"line 3-4-5", line({0, 0}, {3, 4}), 5.0, 0},
        {"closed unit square", unitSquare(), 4.0, 0},
        {"empty", empty, 0.0, 0},
        {"two subpaths, move not counted", twoSubpaths, 7.0, 0},
        {"straight cubic", straightCubic, 30.0, 0},
        {"quarter circle", quarterArc(), 100 * M_PI / 2, 0.1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ZRBezierUtils::length(c.path), c.expected, c.tolerance) << c.name;
}

TEST(LengthOfBezierTest, StraightCubicIsChordAtOnce)
{
    const QPointF bezier[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    EXPECT_EQ(lengthOfBezier(bezier, 0.1), 3.0);
    const QPointF diagonal[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_NEAR(lengthOfBezier(diagonal, 0.1), std::sqrt(18.0), 1e-6);
}

TEST(LengthOfBezierTest, SmallerErrorIsCloserAndZeroErrorEnds)
{
    // With u = 2t - 1 this curve's speed is 150 * (1 + u * u), which integrates to exactly 200.
    // The chord is 100 and the control polygon 300, so a coarse estimate has plenty of room to be
    // off.
    const QPointF bezier[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const double coarse = lengthOfBezier(bezier, 10);
    const double fine = lengthOfBezier(bezier, 0.001);
    const double reference = lengthOfBezier(bezier, 1e-6);
    EXPECT_LT(std::abs(fine - reference), std::abs(coarse - reference));
    EXPECT_NEAR(fine, 200.0, 1.0); // the curve's length is about 200
    // A zero or negative error must not split without end.
    EXPECT_NEAR(lengthOfBezier(bezier, 0.0), reference, 0.01);
    EXPECT_NEAR(lengthOfBezier(bezier, -1.0), reference, 0.01);
}

TEST(SubdivideBezierTest, SplitsAtTheLength)
{
    const QPointF bezier[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const double total = lengthOfBezier(bezier, 0.01);
    for (double at : {10.0, total / 2, 150.0}) {
        QPointF left[4], right[4];
        subdivideBezierAtLength(bezier, left, right, at, 0.1);
        // The split is made with an error of 0.1 and measured with 0.01, so the tolerance of 0.15
        // leaves room for both.
        EXPECT_NEAR(lengthOfBezier(left, 0.01), at, 0.15) << at;
        EXPECT_EQ(left[0], bezier[0]);
        // Both halves share the very same split point and keep the outer ends unchanged, so the
        // pieces can be joined without a gap.
        EXPECT_EQ(left[3], right[0]);
        EXPECT_EQ(right[3], bezier[3]);
    }
    // The middle of a symmetric curve is its apex.
    QPointF left[4], right[4];
    // At t = 0.5 the cubic gives x = (300 + 100) / 8 = 50 and y = (300 + 300) / 8 = 75.
    subdivideBezierAtLength(bezier, left, right, total / 2, 0.1);
    EXPECT_NEAR(left[3].x(), 50.0, 0.1);
    EXPECT_NEAR(left[3].y(), 75.0, 0.1);
}

TEST(SubdivideBezierTest, LengthBeyondTheCurveEndsAtItsEnd)
{
    const QPointF bezier[4] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    QPointF left[4], right[4];
    // The length is limited to the curve: 1000 on a curve of 30 splits at its end, and -5 splits
    // at its start.
    subdivideBezierAtLength(bezier, left, right, 1000, 0.1);
    expectPoint(left[3], {30, 0}, 1e-3);
    subdivideBezierAtLength(bezier, left, right, -5, 0.1);
    expectPoint(left[3], {0, 0}, 1e-3);
}

TEST(TrimToLengthTest, Lines)
{
    const ZRBezierPath path = line({0, 0}, {10, 0});
    ZRBezierPath four;
    four.moveToPoint({0, 0});
    four.lineToPoint({4, 0});
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingToLength(path, 4), four);
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingToLength(path, 20), path);
    // A cut exactly at the end counts as no cut and returns the path as it was.
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingToLength(path, 10), path);
    // Trimming to nothing still leaves a move and a line of no length, not an empty path.
    ZRBezierPath zero;
    zero.moveToPoint({0, 0});
    zero.lineToPoint({0, 0});
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingToLength(path, 0), zero);
    // A negative length counts as 0 instead of pointing backwards.
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingToLength(path, -3), zero);
}

TEST(TrimToLengthTest, CloseIsCutAsALineToTheStart)
{
    ZRBezierPath expected;
    expected.moveToPoint({0, 0});
    expected.lineToPoint({1, 0});
    expected.lineToPoint({1, 1});
    expected.lineToPoint({0, 1});
    // Three sides use up 3 of the 3.5, so the close is followed for 0.5, from (0, 1) to (0, 0.5).
    // It has to become a line, because a close would run on to the start.
    expected.lineToPoint({0, 0.5});
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingToLength(unitSquare(), 3.5), expected);
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingToLength(unitSquare(), 4), unitSquare());
}

TEST(TrimToLengthTest, CurveIsSplit)
{
    const ZRBezierPath arc = quarterArc();
    const double total = ZRBezierUtils::length(arc);
    const ZRBezierPath half = ZRBezierUtils::bezierPathByTrimmingToLength(arc, total / 2);
    ASSERT_EQ(half.elementCount(), 2);
    EXPECT_EQ(half.elementAtIndex(1).type, ZRBezierPath::CurveTo);
    EXPECT_NEAR(ZRBezierUtils::length(half), total / 2, 0.2);
    // A quarter circle is symmetric, so half its length ends at 45 degrees, near (70.71, 70.71).
    expectPoint(half.elementAtIndex(1).points[2], {100 * std::cos(M_PI / 4), 100 * std::sin(M_PI / 4)}, 0.2);
}

TEST(TrimFromLengthTest, KeepsWhatLiesBeyond)
{
    ZRBezierPath threeSegments;
    threeSegments.moveToPoint({0, 0});
    threeSegments.lineToPoint({5, 0});
    threeSegments.lineToPoint({10, 0});
    threeSegments.lineToPoint({10, 5});

    // The original first move stays in place and a second one follows at the cut, so the result
    // begins with two moves.
    ZRBezierPath fromFive; // the element ending exactly at L is dropped
    fromFive.moveToPoint({0, 0});
    fromFive.moveToPoint({5, 0});
    fromFive.lineToPoint({10, 0});
    fromFive.lineToPoint({10, 5});
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingFromLength(threeSegments, 5), fromFive);

    ZRBezierPath fromSeven;
    fromSeven.moveToPoint({0, 0});
    // The first 5 units go with the first line, and the remaining 2 are taken from the second,
    // which then starts at (7, 0).
    fromSeven.moveToPoint({7, 0});
    fromSeven.lineToPoint({10, 0});
    fromSeven.lineToPoint({10, 5});
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingFromLength(threeSegments, 7), fromSeven);

    // The path is only 15 long, so a cut at 100 removes all lines and leaves the first move alone.
    ZRBezierPath beyond;
    beyond.moveToPoint({0, 0});
    EXPECT_EQ(ZRBezierUtils::bezierPathByTrimmingFromLength(threeSegments, 100), beyond);
}

TEST(TrimFromLengthTest, ClosedSubpathKeepsItsLength)
{
    // After the start has been cut away the remaining closing side still runs to the
    // subpath's real start, not to the cut point.
    const ZRBezierPath trimmed = ZRBezierUtils::bezierPathByTrimmingFromLength(unitSquare(), 0.5);
    // What remains is half of the first side and three whole ones. A close left as it is would
    // return to the cut point (0.5, 0), so it is replaced by a line to (0, 0).
    EXPECT_NEAR(ZRBezierUtils::length(trimmed), 3.5, 1e-6);
    const auto& last = trimmed.elementAtIndex(trimmed.elementCount() - 1);
    EXPECT_EQ(last.type, ZRBezierPath::LineTo);
    expectPoint(last.points[0], {0, 0});
    // Cut inside the close itself.
    const ZRBezierPath inClose = ZRBezierUtils::bezierPathByTrimmingFromLength(unitSquare(), 3.25);
    // The cut falls 0.25 into the closing side, at (0, 0.75), which leaves 0.75 down to the start.
    EXPECT_NEAR(ZRBezierUtils::length(inClose), 0.75, 1e-6);
    // A second subpath that is not cut keeps its close.
    ZRBezierPath two = unitSquare();
    two.appendBezierPath(unitSquare());
    const ZRBezierPath trimmedTwo = ZRBezierUtils::bezierPathByTrimmingFromLength(two, 0.5);
    // The first square gives 3.5 and the untouched second one 4.
    EXPECT_NEAR(ZRBezierUtils::length(trimmedTwo), 7.5, 1e-6);
    EXPECT_EQ(trimmedTwo.elementAtIndex(trimmedTwo.elementCount() - 1).type, ZRBezierPath::ClosePath);
}

TEST(TrimFromLengthTest, CurveRemainderAndLengthsAddUp)
{
    const ZRBezierPath arc = quarterArc();
    const double total = ZRBezierUtils::length(arc);
    for (double at : {0.0, 20.0, total / 2, total - 1}) {
        const double head = ZRBezierUtils::length(ZRBezierUtils::bezierPathByTrimmingToLength(arc, at));
        const double tail = ZRBezierUtils::length(ZRBezierUtils::bezierPathByTrimmingFromLength(arc, at));
        // Cutting at the same length from both sides must neither lose nor repeat a piece. The
        // tolerance covers the errors of the split and of the three measured lengths.
        EXPECT_NEAR(head + tail, total, 0.3) << at;
    }
}

TEST(PathHelpersTest, FirstPointAndAppendWithoutMove)
{
    EXPECT_EQ(ZRBezierUtils::firstPoint(line({3, 4}, {5, 6})), QPointF(3, 4));
    EXPECT_EQ(ZRBezierUtils::firstPoint(ZRBezierPath()), QPointF(0, 0));
    // Without a move at index 0 there is no first point to report, and the origin is returned, as
    // for an empty path.
    ZRBezierPath startsWithLine;
    startsWithLine.lineToPoint({7, 7});
    EXPECT_EQ(ZRBezierUtils::firstPoint(startsWithLine), QPointF(0, 0));

    ZRBezierPath target = line({0, 0}, {1, 0});
    ZRBezierPath other = line({1, 0}, {2, 0});
    other.moveToPoint({5, 5});
    other.lineToPoint({6, 5});
    ZRBezierUtils::appendBezierPathRemovingInitialMoveToPoint(target, other);
    // Two elements of the target and three of the other path's four make 5.
    ASSERT_EQ(target.elementCount(), 5);
    EXPECT_EQ(target.elementAtIndex(2).type, ZRBezierPath::LineTo);
    EXPECT_EQ(target.elementAtIndex(3).type, ZRBezierPath::MoveTo); // only the move at index 0 goes
}

TEST(ArrowHeadTest, EndOfStraightShaft)
{
    // For 40 and 30 degrees the barbs end 40 * cos(30) = 34.64 behind the tip and 40 * sin(30) =
    // 20 to the side. The first barb lies to the left of the shaft's direction in y-up space:
    // above a shaft that runs right, and at x = -20 for one that runs up.
    struct Case {
        QPointF from, to;
        double length, angle;
        QPointF barb1, tip, barb2;
    } cases[] = {
        {{0, 0}, {100, 0}, 40, 30, {100 - 40 * std::cos(M_PI / 6), 20}, {100, 0}, {100 - 40 * std::cos(M_PI / 6), -20}},
        {{100, 100}, {300, 100}, 40, 30, {265.3589838, 120}, {300, 100}, {265.3589838, 80}},
        // A shaft shorter than the barbs gives barbs as long as the shaft.
        {{0, 0}, {10, 0}, 40, 30, {10 - 10 * std::cos(M_PI / 6), 5}, {10, 0}, {10 - 10 * std::cos(M_PI / 6), -5}},
        // Pointing up.
        {{0, 0}, {0, 100}, 40, 30, {-20, 100 - 40 * std::cos(M_PI / 6)}, {0, 100}, {20, 100 - 40 * std::cos(M_PI / 6)}},
    };
    for (const Case& c : cases) {
        const ZRBezierPath head = ZRBezierUtils::bezierPathWithArrowHeadForEndOfLength(line(c.from, c.to), c.length, c.angle);
        ASSERT_EQ(head.elementCount(), 3);
        EXPECT_EQ(head.elementAtIndex(0).type, ZRBezierPath::MoveTo);
        EXPECT_EQ(head.elementAtIndex(1).type, ZRBezierPath::LineTo);
        EXPECT_EQ(head.elementAtIndex(2).type, ZRBezierPath::LineTo);
        expectPoint(head.elementAtIndex(0).points[0], c.barb1, 1e-4);
        expectPoint(head.elementAtIndex(1).points[0], c.tip, 1e-4);
        expectPoint(head.elementAtIndex(2).points[0], c.barb2, 1e-4);
    }
}

TEST(ArrowHeadTest, StartOfShaftPointsAtTheFirstPoint)
{
    const ZRBezierPath head = ZRBezierUtils::bezierPathWithArrowHeadForStartOfLength(line({0, 0}, {100, 0}), 40, 30);
    ASSERT_EQ(head.elementCount(), 3);
    // Seen from the start, the head points towards -x, so its left side is below the shaft and the
    // first barb has y = -20.
    expectPoint(head.elementAtIndex(0).points[0], {40 * std::cos(M_PI / 6), -20}, 1e-4);
    expectPoint(head.elementAtIndex(1).points[0], {0, 0});
    expectPoint(head.elementAtIndex(2).points[0], {40 * std::cos(M_PI / 6), 20}, 1e-4);
}

TEST(ArrowHeadTest, CurvedShaftGivesCurvedBarbsOfTheGivenLength)
{
    const ZRBezierPath head = ZRBezierUtils::bezierPathWithArrowHeadForEndOfLength(quarterArc(), 40, 30);
    ASSERT_EQ(head.elementCount(), 3);
    EXPECT_EQ(head.elementAtIndex(1).type, ZRBezierPath::CurveTo);
    EXPECT_EQ(head.elementAtIndex(2).type, ZRBezierPath::CurveTo);
    expectPoint(head.elementAtIndex(1).points[2], {0, 100}, 1e-6);
    // Two barbs of 40 each, joined at the tip, give 80 along the curves.
    EXPECT_NEAR(ZRBezierUtils::length(head), 80, 0.5);
}

TEST(PolygonTest, StartsAtTheStartPointAndCloses)
{
    ZRBezierPath path;
    ZRBezierUtils::appendBezierPathWithPolygon(path, {0, 0}, {0, 10}, 4);
    ASSERT_EQ(path.elementCount(), 5);
    expectPoint(path.elementAtIndex(0).points[0], {0, 10}, 1e-9);
    // The corners run counter-clockwise in y-up space, a quarter turn at a time: (0, 10), then
    // (-10, 0). The fifth element comes back to the start point.
    expectPoint(path.elementAtIndex(1).points[0], {-10, 0}, 1e-9);
    expectPoint(path.elementAtIndex(4).points[0], {0, 10}, 1e-9);
    EXPECT_NEAR(ZRBezierUtils::length(path), 4 * 10 * std::sqrt(2.0), 1e-4);
    ZRBezierPath none;
    // The start point equals the centre, so the radius is 0 and nothing is appended, not even a
    // move.
    ZRBezierUtils::appendBezierPathWithPolygon(none, {3, 3}, {3, 3}, 5);
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
