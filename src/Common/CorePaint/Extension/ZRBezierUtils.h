#pragma once
// Arc length, trimming and arrow heads of paths made of lines and cubic curves.
// Distances are taken with single-precision differences and sums (ZRPointDistance).
// Pure functions; any thread.
#include "Common/CorePaint/Extension/ZRBezierPath.h"

#include <QPointF>

// Distance with the coordinate differences and their squares summed in single
// precision, the square root in double precision.
double ZRPointDistance(const QPointF& a, const QPointF& b);

// Arc length of one cubic segment (start, control 1, control 2, end) to within error.
double lengthOfBezier(const QPointF bezier[4], double error);
// Splits one cubic segment where its arc length reaches length; left ends there, right starts there.
void subdivideBezierAtLength(const QPointF bezier[4], QPointF left[4], QPointF right[4], double length,
                             double error);

class ZRBezierUtils {
public:
    static constexpr double kDefaultError = 0.1;

    static double length(const ZRBezierPath& path);
    static double lengthWithMaximumError(const ZRBezierPath& path, double error);
    // The first length units of path (the whole path when it is shorter).
    static ZRBezierPath bezierPathByTrimmingToLength(const ZRBezierPath& path, double length,
                                                     double error = kDefaultError);
    // The path without its first length units; every move is kept.
    static ZRBezierPath bezierPathByTrimmingFromLength(const ZRBezierPath& path, double length,
                                                       double error = kDefaultError);
    // The point of the first element when it is a move, else (0, 0).
    static QPointF firstPoint(const ZRBezierPath& path);
    static void appendBezierPathRemovingInitialMoveToPoint(ZRBezierPath& path, const ZRBezierPath& other);
    // An open arrow head: barb, tip, barb; each barb a copy of the path's first (last) `length`
    // units turned by ±angle degrees about the tip.
    static ZRBezierPath bezierPathWithArrowHeadForStartOfLength(const ZRBezierPath& path, double length,
                                                                double angle);
    static ZRBezierPath bezierPathWithArrowHeadForEndOfLength(const ZRBezierPath& path, double length,
                                                              double angle);
    // Appends a closed polygon of `corners` corners around center through the direction of start,
    // its radius the distance from center to start. Nothing is appended when start is the centre
    // or corners < 3.
    static void appendBezierPathWithPolygon(ZRBezierPath& path, const QPointF& center, const QPointF& start,
                                            int corners);
};
