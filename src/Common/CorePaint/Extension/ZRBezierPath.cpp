#include "Common/CorePaint/Extension/ZRBezierPath.h"

#include <cmath>
#include <numbers>

namespace {
constexpr double kDegrees = std::numbers::pi / 180.0;
// Control-point distance of a cubic that approximates a quarter circle of radius 1.
constexpr double kQuarterArc = 0.5522847498307936;
} // namespace

ZRBezierPath ZRBezierPath::bezierPathWithRect(const QRectF& rect)
{
    ZRBezierPath path;
    path.moveToPoint(QPointF(rect.x(), rect.y()));
    path.lineToPoint(QPointF(rect.x() + rect.width(), rect.y()));
    path.lineToPoint(QPointF(rect.x() + rect.width(), rect.y() + rect.height()));
    path.lineToPoint(QPointF(rect.x(), rect.y() + rect.height()));
    path.closePath();
    return path;
}

ZRBezierPath ZRBezierPath::bezierPathWithOvalInRect(const QRectF& rect)
{
    const double rx = rect.width() * 0.5, ry = rect.height() * 0.5;
    const double cx = rect.x() + rx, cy = rect.y() + ry;
    const double kx = rx * kQuarterArc, ky = ry * kQuarterArc;
    ZRBezierPath path;
    path.moveToPoint(QPointF(cx + rx, cy));
    path.curveToPoint(QPointF(cx, cy + ry), QPointF(cx + rx, cy + ky), QPointF(cx + kx, cy + ry));
    path.curveToPoint(QPointF(cx - rx, cy), QPointF(cx - kx, cy + ry), QPointF(cx - rx, cy + ky));
    path.curveToPoint(QPointF(cx, cy - ry), QPointF(cx - rx, cy - ky), QPointF(cx - kx, cy - ry));
    path.curveToPoint(QPointF(cx + rx, cy), QPointF(cx + kx, cy - ry), QPointF(cx + rx, cy - ky));
    path.closePath();
    return path;
}

void ZRBezierPath::moveToPoint(const QPointF& point)
{
    m_elements.push_back({MoveTo, {point, QPointF(), QPointF()}});
    m_current = m_subpathStart = point;
}

void ZRBezierPath::lineToPoint(const QPointF& point)
{
    m_elements.push_back({LineTo, {point, QPointF(), QPointF()}});
    m_current = point;
}

void ZRBezierPath::curveToPoint(const QPointF& end, const QPointF& control1, const QPointF& control2)
{
    m_elements.push_back({CurveTo, {control1, control2, end}});
    m_current = end;
}

void ZRBezierPath::closePath()
{
    m_elements.push_back({ClosePath, {}});
    m_current = m_subpathStart;
}

void ZRBezierPath::relativeLineToPoint(const QPointF& delta)
{
    lineToPoint(m_current + delta);
}

void ZRBezierPath::appendBezierPathWithArcWithCenter(const QPointF& center, double radius, double startAngle,
                                                     double endAngle)
{
    while (endAngle < startAngle)
        endAngle += 360.0;
    const auto pointAt = [&](double degrees) {
        return QPointF(center.x() + radius * std::cos(degrees * kDegrees),
                       center.y() + radius * std::sin(degrees * kDegrees));
    };
    const QPointF start = pointAt(startAngle);
    if (m_elements.empty())
        moveToPoint(start);
    else if (std::abs(start.x() - m_current.x()) > 1e-9 || std::abs(start.y() - m_current.y()) > 1e-9)
        lineToPoint(start);

    const double sweep = endAngle - startAngle;
    const int pieces = std::max(1, int(std::ceil(sweep / 90.0 - 1e-9)));
    const double step = sweep / pieces;
    // Tangent length of a cubic that matches a circular arc of `step` degrees.
    const double k = 4.0 / 3.0 * std::tan(step * kDegrees / 4.0) * radius;
    for (int i = 0; i < pieces; ++i) {
        const double a0 = (startAngle + step * i) * kDegrees;
        const double a1 = (startAngle + step * (i + 1)) * kDegrees;
        const QPointF p0 = pointAt(startAngle + step * i);
        const QPointF p1 = pointAt(i + 1 == pieces ? endAngle : startAngle + step * (i + 1));
        const QPointF c1 = p0 + QPointF(-std::sin(a0), std::cos(a0)) * k;
        const QPointF c2 = p1 - QPointF(-std::sin(a1), std::cos(a1)) * k;
        curveToPoint(p1, c1, c2);
    }
}

void ZRBezierPath::appendBezierPath(const ZRBezierPath& other)
{
    for (const Element& element : other.m_elements) {
        switch (element.type) {
        case MoveTo: moveToPoint(element.points[0]); break;
        case LineTo: lineToPoint(element.points[0]); break;
        case CurveTo: curveToPoint(element.points[2], element.points[0], element.points[1]); break;
        case ClosePath: closePath(); break;
        }
    }
}

ZRBezierPath ZRBezierPath::bezierPathByReversingPath() const
{
    // One segment of a subpath, walked forwards: from -> to (with controls for a curve).
    struct Segment {
        bool curve;
        QPointF from, c1, c2, to;
    };
    ZRBezierPath reversed;
    std::vector<Segment> segments;
    QPointF start, current;
    bool haveSubpath = false;

    const auto flush = [&](bool closed) {
        if (!haveSubpath)
            return;
        if (closed && (current.x() != start.x() || current.y() != start.y()))
            segments.push_back({false, current, {}, {}, start});
        reversed.moveToPoint(segments.empty() ? start : segments.back().to);
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            // The close draws the last line back to the start itself.
            if (closed && !it->curve && it + 1 == segments.rend())
                break;
            if (it->curve)
                reversed.curveToPoint(it->from, it->c2, it->c1);
            else
                reversed.lineToPoint(it->from);
        }
        if (closed)
            reversed.closePath();
        segments.clear();
        haveSubpath = false;
    };

    for (const Element& element : m_elements) {
        switch (element.type) {
        case MoveTo:
            flush(false);
            start = current = element.points[0];
            haveSubpath = true;
            break;
        case LineTo:
            haveSubpath = true;
            segments.push_back({false, current, {}, {}, element.points[0]});
            current = element.points[0];
            break;
        case CurveTo:
            haveSubpath = true;
            segments.push_back({true, current, element.points[0], element.points[1], element.points[2]});
            current = element.points[2];
            break;
        case ClosePath:
            haveSubpath = true;
            flush(true);
            current = start;
            break;
        }
    }
    flush(false);
    return reversed;
}

void ZRBezierPath::transformUsingAffineTransform(const QTransform& transform)
{
    for (Element& element : m_elements) {
        const int count = element.type == CurveTo ? 3 : element.type == ClosePath ? 0 : 1;
        for (int i = 0; i < count; ++i)
            element.points[size_t(i)] = transform.map(element.points[size_t(i)]);
    }
    m_current = transform.map(m_current);
    m_subpathStart = transform.map(m_subpathStart);
}

QRectF ZRBezierPath::controlPointBounds() const
{
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const Element& element : m_elements) {
        const int count = element.type == CurveTo ? 3 : element.type == ClosePath ? 0 : 1;
        for (int i = 0; i < count; ++i) {
            const QPointF& p = element.points[size_t(i)];
            if (!any) {
                minX = maxX = p.x();
                minY = maxY = p.y();
                any = true;
            }
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QPainterPath ZRBezierPath::toPainterPath() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const Element& element : m_elements) {
        switch (element.type) {
        case MoveTo: path.moveTo(element.points[0]); break;
        case LineTo: path.lineTo(element.points[0]); break;
        case CurveTo: path.cubicTo(element.points[0], element.points[1], element.points[2]); break;
        case ClosePath: path.closeSubpath(); break;
        }
    }
    return path;
}
