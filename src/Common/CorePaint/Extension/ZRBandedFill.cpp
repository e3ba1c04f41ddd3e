#include "Common/CorePaint/Extension/ZRBandedFill.h"

#include <QPaintDevice>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr double kFlattenScale = 8.0;

// Sutherland-Hodgman against one horizontal edge; keeps points with (y >= edge) == keepAbove.
// Clipping a closed polygon against a half-plane keeps the winding number of every point inside it.
QPolygonF clipAgainst(const QPolygonF& polygon, double edge, bool keepAbove)
{
    QPolygonF out;
    const int n = int(polygon.size());
    if (n == 0)
        return out;
    out.reserve(n + 4);
    const auto inside = [&](const QPointF& p) { return keepAbove ? p.y() >= edge : p.y() <= edge; };
    QPointF previous = polygon[n - 1];
    bool previousInside = inside(previous);
    for (int i = 0; i < n; ++i) {
        const QPointF current = polygon[i];
        const bool currentInside = inside(current);
        if (currentInside != previousInside) {
            const double t = (edge - previous.y()) / (current.y() - previous.y());
            out.append(QPointF(previous.x() + (current.x() - previous.x()) * t, edge));
        }
        if (currentInside)
            out.append(current);
        previous = current;
        previousInside = currentInside;
    }
    return out;
}
} // namespace

void ZRBandedFill::fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush)
{
    const QTransform toDevice = painter.combinedTransform();
    // Curves are flattened at a finer scale than the device's: the rasteriser itself follows
    // them more closely than Qt's default flattening does at small radii (round caps).
    QList<QPolygonF> polygons = path.toSubpathPolygons(toDevice * QTransform::fromScale(kFlattenScale, kFlattenScale));
    for (QPolygonF& polygon : polygons)
        for (QPointF& point : polygon)
            point /= kFlattenScale;
    if (polygons.isEmpty())
        return;
    QRectF bounds;
    std::vector<QRectF> polygonBounds;
    polygonBounds.reserve(size_t(polygons.size()));
    for (const QPolygonF& polygon : polygons) {
        polygonBounds.push_back(polygon.boundingRect());
        bounds |= polygonBounds.back();
    }
    // Slanted outlines are what overflows the rasteriser; a few bands are not worth the cutting.
    if (bounds.height() <= 2 * kBandRows) {
        painter.fillPath(path, brush);
        return;
    }

    const QPaintDevice* device = painter.device();
    const double ratio = device ? device->devicePixelRatio() : 1.0;
    int firstRow = int(std::floor(bounds.top()));
    int endRow = int(std::ceil(bounds.bottom()));
    if (device) {
        firstRow = std::max(firstRow, 0);
        endRow = std::min(endRow, device->height());
    }
    painter.save();
    painter.setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    for (int top = firstRow - firstRow % kBandRows; top < endRow; top += kBandRows) {
        const double bandTop = top, bandBottom = top + kBandRows;
        QPainterPath band;
        band.setFillRule(path.fillRule());
        for (size_t i = 0; i < polygonBounds.size(); ++i) {
            if (polygonBounds[i].bottom() < bandTop || polygonBounds[i].top() > bandBottom)
                continue;
            const QPolygonF clipped =
                clipAgainst(clipAgainst(polygons[qsizetype(i)], bandTop, true), bandBottom, false);
            if (clipped.size() >= 3)
                band.addPolygon(clipped);
        }
        if (!band.isEmpty())
            painter.fillPath(band, brush);
    }
    painter.restore();
}
