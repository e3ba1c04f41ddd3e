#pragma once
// A path as a list of elements (move, line, cubic curve, close) in the canvas's
// y-up point space, with the building and editing operations the annotation
// geometry needs. Arcs are stored as cubic curves. Value type; main thread.
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <array>
#include <vector>

class ZRBezierPath {
public:
    enum ElementType { MoveTo, LineTo, CurveTo, ClosePath };
    struct Element {
        ElementType type = MoveTo;
        // MoveTo/LineTo: points[0] is the point. CurveTo: control 1, control 2, end.
        // ClosePath: no point.
        std::array<QPointF, 3> points {};
        bool operator==(const Element& other) const = default;
    };

    ZRBezierPath() = default;
    static ZRBezierPath bezierPathWithRect(const QRectF& rect);
    // The ellipse inscribed in rect: four quarter arcs counter-clockwise from the right-most point.
    static ZRBezierPath bezierPathWithOvalInRect(const QRectF& rect);

    void moveToPoint(const QPointF& point);
    void lineToPoint(const QPointF& point);
    void curveToPoint(const QPointF& end, const QPointF& control1, const QPointF& control2);
    void closePath();
    void relativeLineToPoint(const QPointF& delta);
    // Counter-clockwise arc, angles in degrees; joined to the current point by a line
    // (or started with a move on an empty path).
    void appendBezierPathWithArcWithCenter(const QPointF& center, double radius, double startAngle,
                                           double endAngle);
    // Appends every element of other, its moves included.
    void appendBezierPath(const ZRBezierPath& other);

    // Same points, opposite direction, subpath by subpath (closed subpaths stay closed).
    ZRBezierPath bezierPathByReversingPath() const;
    void transformUsingAffineTransform(const QTransform& transform);

    int elementCount() const { return int(m_elements.size()); }
    const Element& elementAtIndex(int index) const { return m_elements[size_t(index)]; }
    const std::vector<Element>& elements() const { return m_elements; }
    bool isEmpty() const { return m_elements.empty(); }
    QPointF currentPoint() const { return m_current; }
    // Bounds of every point and control point, (0, 0, 0, 0) when empty.
    QRectF controlPointBounds() const;

    // The same geometry for Qt's painter (non-zero winding).
    QPainterPath toPainterPath() const;

    bool operator==(const ZRBezierPath& other) const { return m_elements == other.m_elements; }

private:
    std::vector<Element> m_elements;
    QPointF m_current;
    QPointF m_subpathStart;
};
