#include "Common/CorePaint/Tools/CorePaintStroke.h"

#include "Common/CorePaint/Extension/CorePaintShadow.h"
#include "Common/CorePaint/Extension/ZRBandedFill.h"

#include <QPainterPathStroker>
#include <QPolygonF>

#include <algorithm>

QPainterPath CorePaintStroke::degenerateSubpathDots(const QPainterPath& path, const QPen& pen)
{
    QPainterPath dots;
    if (pen.capStyle() != Qt::RoundCap)
        return dots;
    const double radius = pen.widthF() * 0.5;
    const int count = path.elementCount();
    for (int start = 0; start < count;) {
        int end = start + 1;
        while (end < count && path.elementAt(end).type != QPainterPath::MoveToElement)
            ++end;
        const QPointF first = path.elementAt(start);
        bool degenerate = true;
        for (int i = start + 1; i < end && degenerate; ++i)
            degenerate = QPointF(path.elementAt(i)) == first;
        // Qt drops zero-length lines, so such a subpath may be a lone move.
        if (degenerate)
            dots.addEllipse(first, radius, radius);
        start = end;
    }
    return dots;
}

void CorePaintStroke::strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen,
                                 const CorePaintShadow* shadow, bool solidWhenNarrow, const QRegion* coverage)
{
    const QPainterPath dots = degenerateSubpathDots(path, pen);
    const QRectF bounds = path.controlPointRect();
    const bool solid = solidWhenNarrow && std::min(bounds.width(), bounds.height()) <= pen.widthF();
    // A convex figure no wider than the pen is covered up to its outer edge: fill that edge alone.
    QPainterPath outerEdge;
    if (solid) {
        double largest = -1;
        for (const QPolygonF& polygon : QPainterPathStroker(pen).createStroke(path).toSubpathPolygons()) {
            const QRectF r = polygon.boundingRect();
            if (r.width() * r.height() > largest) {
                largest = r.width() * r.height();
                outerEdge = QPainterPath();
                outerEdge.addPolygon(polygon);
            }
        }
    }
    // Flattened once for both the shadow's mask and the target (they share one scale).
    const ZRBandedFill::Outline region = ZRBandedFill::outlineOf(
        solid ? outerEdge : QPainterPathStroker(pen).createStroke(path), painter.combinedTransform());
    const auto draw = [&](QPainter& target) {
        ZRBandedFill::fillOutline(target, region, pen.brush());
        if (!dots.isEmpty())
            target.fillPath(dots, pen.brush());
    };
    if (!shadow) {
        draw(painter);
        return;
    }
    const double margin = pen.widthF() * std::max(1.0, pen.miterLimit()) + 2.0;
    const QRectF shadowBounds = bounds.adjusted(-margin, -margin, margin, margin);
    if (dots.isEmpty() && pen.brush().style() == Qt::SolidPattern && pen.brush().transform().isIdentity())
        shadow->fillWithShadow(painter, shadowBounds, region.polygons, region.fillRule, pen.brush().color(), draw, coverage);
    else
        shadow->drawWithShadow(painter, shadowBounds, draw, coverage);
}
