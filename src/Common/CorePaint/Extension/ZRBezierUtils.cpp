#include "Common/CorePaint/Extension/ZRBezierUtils.h"

#include <cmath>
#include <numbers>

namespace {
// Recursion limit of lengthOfBezier: 2^16 pieces are far below any error a caller uses,
// and a zero or negative error would otherwise split without end.
constexpr int kMaxBezierDepth = 16;

double lengthOfBezierAtDepth(const QPointF b[4], double error, int depth)
{
    const double polygon = ZRPointDistance(b[0], b[1]) + ZRPointDistance(b[1], b[2]) + ZRPointDistance(b[2], b[3]);
    const double chord = ZRPointDistance(b[0], b[3]);
    if (polygon - chord > error && depth < kMaxBezierDepth) {
        const QPointF m01 = (b[0] + b[1]) * 0.5, m12 = (b[1] + b[2]) * 0.5, m23 = (b[2] + b[3]) * 0.5;
        const QPointF m012 = (m01 + m12) * 0.5, m123 = (m12 + m23) * 0.5;
        const QPointF m = (m012 + m123) * 0.5;
        const QPointF left[4] = {b[0], m01, m012, m};
        const QPointF right[4] = {m, m123, m23, b[3]};
        return lengthOfBezierAtDepth(left, error, depth + 1) + lengthOfBezierAtDepth(right, error, depth + 1);
    }
    return (chord + polygon) * 0.5;
}

// de Casteljau's construction at parameter t.
void splitBezierAt(const QPointF b[4], float t, QPointF left[4], QPointF right[4])
{
    const double s = 1.0 - double(t), u = double(t);
    const QPointF m01 = b[0] * s + b[1] * u, m12 = b[1] * s + b[2] * u, m23 = b[2] * s + b[3] * u;
    const QPointF m012 = m01 * s + m12 * u, m123 = m12 * s + m23 * u;
    const QPointF m = m012 * s + m123 * u;
    left[0] = b[0];
    left[1] = m01;
    left[2] = m012;
    left[3] = m;
    right[0] = m;
    right[1] = m123;
    right[2] = m23;
    right[3] = b[3];
}

// Negative or undefined lengths count as 0.
double usableLength(double length)
{
    return length >= 0.0 ? length : 0.0;
}

QPointF pointAlong(const QPointF& from, const QPointF& to, double fraction)
{
    return from + (to - from) * fraction;
}

QTransform rotationAbout(const QPointF& pivot, double degrees)
{
    QTransform transform;
    transform.translate(pivot.x(), pivot.y());
    transform.rotate(degrees);
    transform.translate(-pivot.x(), -pivot.y());
    return transform;
}
} // namespace

double ZRPointDistance(const QPointF& a, const QPointF& b)
{
    const float dx = float(b.x() - a.x());
    const float dy = float(b.y() - a.y());
    const float sum = dx * dx + dy * dy;
    return std::sqrt(double(sum));
}

double lengthOfBezier(const QPointF bezier[4], double error)
{
    return lengthOfBezierAtDepth(bezier, error, 0);
}

void subdivideBezierAtLength(const QPointF bezier[4], QPointF left[4], QPointF right[4], double length,
                             double error)
{
    float t = 0.5f, low = 0.0f, high = 1.0f;
    for (;;) {
        splitBezierAt(bezier, t, left, right);
        const double l = lengthOfBezier(left, error * 0.5);
        if (std::abs(length - l) < error)
            return;
        const float previous = t;
        if (length > l) {
            low = t;
            t = (high + t) * 0.5f;
        } else if (l > length) {
            high = t;
            t = (low + t) * 0.5f;
        }
        if (t == previous)
            return;
    }
}

double ZRBezierUtils::length(const ZRBezierPath& path)
{
    return lengthWithMaximumError(path, kDefaultError);
}

double ZRBezierUtils::lengthWithMaximumError(const ZRBezierPath& path, double error)
{
    double total = 0.0;
    QPointF current, subpathStart;
    for (const ZRBezierPath::Element& element : path.elements()) {
        switch (element.type) {
        case ZRBezierPath::MoveTo:
            current = subpathStart = element.points[0];
            break;
        case ZRBezierPath::LineTo:
            total += ZRPointDistance(current, element.points[0]);
            current = element.points[0];
            break;
        case ZRBezierPath::CurveTo: {
            const QPointF bezier[4] = {current, element.points[0], element.points[1], element.points[2]};
            total += lengthOfBezier(bezier, error);
            current = element.points[2];
            break;
        }
        case ZRBezierPath::ClosePath:
            total += ZRPointDistance(current, subpathStart);
            current = subpathStart;
            break;
        }
    }
    return total;
}

ZRBezierPath ZRBezierUtils::bezierPathByTrimmingToLength(const ZRBezierPath& path, double length, double error)
{
    length = usableLength(length);
    ZRBezierPath result;
    double accumulated = 0.0;
    QPointF current, subpathStart;
    for (const ZRBezierPath::Element& element : path.elements()) {
        switch (element.type) {
        case ZRBezierPath::MoveTo:
            result.moveToPoint(element.points[0]);
            current = subpathStart = element.points[0];
            break;
        case ZRBezierPath::LineTo: {
            const QPointF& to = element.points[0];
            const double d = ZRPointDistance(current, to);
            if (accumulated + d <= length) {
                result.lineToPoint(to);
                accumulated += d;
                current = to;
            } else {
                result.lineToPoint(pointAlong(current, to, (length - accumulated) / d));
                return result;
            }
            break;
        }
        case ZRBezierPath::CurveTo: {
            const QPointF bezier[4] = {current, element.points[0], element.points[1], element.points[2]};
            const double d = lengthOfBezier(bezier, error);
            if (accumulated + d <= length) {
                result.curveToPoint(element.points[2], element.points[0], element.points[1]);
                accumulated += d;
                current = element.points[2];
            } else {
                QPointF left[4], right[4];
                subdivideBezierAtLength(bezier, left, right, length - accumulated, error);
                result.curveToPoint(left[3], left[1], left[2]);
                return result;
            }
            break;
        }
        case ZRBezierPath::ClosePath: {
            const double d = ZRPointDistance(current, subpathStart);
            if (accumulated + d <= length) {
                result.closePath();
                accumulated += d;
                current = subpathStart;
            } else {
                result.lineToPoint(pointAlong(current, subpathStart, (length - accumulated) / d));
                return result;
            }
            break;
        }
        }
    }
    return path;
}

ZRBezierPath ZRBezierUtils::bezierPathByTrimmingFromLength(const ZRBezierPath& path, double length, double error)
{
    length = usableLength(length);
    ZRBezierPath result;
    double accumulated = 0.0;
    QPointF current, subpathStart;
    // Set once this subpath's start has been cut away: a close would then return to the cut
    // point, so the subpath is finished with a line to its real start instead.
    bool startCutAway = false;
    const auto cutTo = [&](const QPointF& cut) {
        result.moveToPoint(cut);
        startCutAway = cut != subpathStart;
    };
    for (const ZRBezierPath::Element& element : path.elements()) {
        switch (element.type) {
        case ZRBezierPath::MoveTo:
            result.moveToPoint(element.points[0]);
            current = subpathStart = element.points[0];
            startCutAway = false;
            break;
        case ZRBezierPath::LineTo: {
            const QPointF& to = element.points[0];
            const double d = ZRPointDistance(current, to);
            if (accumulated > length) {
                result.lineToPoint(to);
            } else if (accumulated + d > length) {
                cutTo(pointAlong(current, to, (length - accumulated) / d));
                result.lineToPoint(to);
            }
            accumulated += d;
            current = to;
            break;
        }
        case ZRBezierPath::CurveTo: {
            const QPointF bezier[4] = {current, element.points[0], element.points[1], element.points[2]};
            const double d = lengthOfBezier(bezier, error);
            if (accumulated > length) {
                result.curveToPoint(element.points[2], element.points[0], element.points[1]);
            } else if (accumulated + d > length) {
                QPointF left[4], right[4];
                subdivideBezierAtLength(bezier, left, right, length - accumulated, error);
                cutTo(right[0]);
                result.curveToPoint(right[3], right[1], right[2]);
            }
            accumulated += d;
            current = element.points[2];
            break;
        }
        case ZRBezierPath::ClosePath: {
            const double d = ZRPointDistance(current, subpathStart);
            if (accumulated > length) {
                if (startCutAway)
                    result.lineToPoint(subpathStart);
                else
                    result.closePath();
            } else if (accumulated + d > length) {
                cutTo(pointAlong(current, subpathStart, (length - accumulated) / d));
                result.lineToPoint(subpathStart);
            }
            accumulated += d;
            current = subpathStart;
            break;
        }
        }
    }
    return result;
}

QPointF ZRBezierUtils::firstPoint(const ZRBezierPath& path)
{
    if (path.isEmpty() || path.elementAtIndex(0).type != ZRBezierPath::MoveTo)
        return QPointF(0, 0);
    return path.elementAtIndex(0).points[0];
}

void ZRBezierUtils::appendBezierPathRemovingInitialMoveToPoint(ZRBezierPath& path, const ZRBezierPath& other)
{
    for (int i = 0; i < other.elementCount(); ++i) {
        const ZRBezierPath::Element& element = other.elementAtIndex(i);
        switch (element.type) {
        case ZRBezierPath::MoveTo:
            if (i != 0)
                path.moveToPoint(element.points[0]);
            break;
        case ZRBezierPath::LineTo: path.lineToPoint(element.points[0]); break;
        case ZRBezierPath::CurveTo: path.curveToPoint(element.points[2], element.points[0], element.points[1]); break;
        case ZRBezierPath::ClosePath: path.closePath(); break;
        }
    }
}

ZRBezierPath ZRBezierUtils::bezierPathWithArrowHeadForStartOfLength(const ZRBezierPath& path, double length,
                                                                    double angle)
{
    ZRBezierPath shaft = bezierPathByTrimmingToLength(path, length, kDefaultError);
    ZRBezierPath back = shaft.bezierPathByReversingPath();
    const QPointF tip = firstPoint(path);
    shaft.transformUsingAffineTransform(rotationAbout(tip, angle));
    back.transformUsingAffineTransform(rotationAbout(tip, -angle));
    appendBezierPathRemovingInitialMoveToPoint(back, shaft);
    return back;
}

ZRBezierPath ZRBezierUtils::bezierPathWithArrowHeadForEndOfLength(const ZRBezierPath& path, double length,
                                                                  double angle)
{
    return bezierPathWithArrowHeadForStartOfLength(path.bezierPathByReversingPath(), length, angle);
}

void ZRBezierUtils::appendBezierPathWithPolygon(ZRBezierPath& path, const QPointF& center, const QPointF& start,
                                                int corners)
{
    const double radius = ZRPointDistance(center, start);
    if (corners < 3 || radius <= 0.0)
        return;
    const double first = std::atan2(start.y() - center.y(), start.x() - center.x());
    const auto corner = [&](double a) {
        return QPointF(center.x() + radius * std::cos(a), center.y() + radius * std::sin(a));
    };
    path.moveToPoint(corner(first));
    const double step = 2.0 * std::numbers::pi / corners;
    for (int k = 1; k < corners; ++k)
        path.lineToPoint(corner(first + step * k));
    path.lineToPoint(corner(first));
}
