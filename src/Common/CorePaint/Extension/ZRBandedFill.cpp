#include "Common/CorePaint/Extension/ZRBandedFill.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Curves are flattened at a finer scale than the device's: the rasteriser itself follows
// them more closely than Qt's default flattening does at small radii (round caps).
constexpr double kFlattenScale = 4.0;
} // namespace

ZRBandedFill::Outline ZRBandedFill::outlineOf(const QPainterPath& path, const QTransform& toDevice)
{
    const double scale = kFlattenScale * std::max(1e-6, std::sqrt(std::abs(toDevice.determinant())));
    Outline outline;
    outline.fillRule = path.fillRule();
    outline.polygons = path.toSubpathPolygons(QTransform::fromScale(scale, scale));
    for (QPolygonF& polygon : outline.polygons)
        for (QPointF& point : polygon)
            point /= scale;
    return outline;
}

void ZRBandedFill::fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush)
{
    fillOutline(painter, outlineOf(path, painter.combinedTransform()), brush);
}

void ZRBandedFill::fillOutline(QPainter& painter, const Outline& outline, const QBrush& brush)
{
    const QTransform toDevice = painter.combinedTransform();
    std::vector<QPolygonF> polygons;
    polygons.reserve(size_t(outline.polygons.size()));
    QRectF bounds;
    for (const QPolygonF& polygon : outline.polygons) {
        polygons.push_back(toDevice.map(polygon));
        bounds |= polygons.back().boundingRect();
    }
    if (polygons.empty())
        return;

    const QPaintDevice* device = painter.device();
    const double ratio = device ? device->devicePixelRatio() : 1.0;
    painter.save();
    painter.setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));

    // A few bands are not worth the cutting.
    if (bounds.height() <= 2 * kBandRows) {
        QPainterPath whole;
        whole.setFillRule(outline.fillRule);
        for (const QPolygonF& polygon : polygons)
            whole.addPolygon(polygon);
        painter.fillPath(whole, brush);
        painter.restore();
        return;
    }

    int firstRow = int(std::floor(bounds.top()));
    int endRow = int(std::ceil(bounds.bottom()));
    if (device) {
        firstRow = std::max(firstRow, 0);
        endRow = std::min(endRow, device->height());
    }
    firstRow -= ((firstRow % kBandRows) + kBandRows) % kBandRows;
    const int bandCount = endRow > firstRow ? (endRow - firstRow + kBandRows - 1) / kBandRows : 0;
    std::vector<QPainterPath> bands(static_cast<size_t>(bandCount));
    for (QPainterPath& band : bands)
        band.setFillRule(outline.fillRule);

    // Each band's piece of a polygon is the polygon clipped to the band's rows. Where the polygon
    // leaves the band and comes back across the same edge line, the part outside folds onto
    // that line and has no area, so it is left out and the exit joined straight to the re-entry.
    std::vector<QPolygonF> pieces(static_cast<size_t>(bandCount));
    const auto append = [](QPolygonF& piece, const QPointF& point) {
        if (piece.isEmpty() || piece.last() != point)
            piece.append(point);
    };
    for (const QPolygonF& polygon : polygons) {
        const qsizetype n = polygon.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF p = polygon[i], q = polygon[(i + 1) % n];
            const double low = std::min(p.y(), q.y()), high = std::max(p.y(), q.y());
            const int b0 = std::max(0, int(std::floor((low - firstRow) / kBandRows)));
            const int b1 = std::min(bandCount - 1, int(std::floor((high - firstRow) / kBandRows)));
            for (int b = b0; b <= b1; ++b) {
                const double top = firstRow + double(b) * kBandRows, bottom = top + kBandRows;
                QPointF from = p, to = q;
                if (p.y() != q.y()) {
                    const double t0 = (top - p.y()) / (q.y() - p.y()), t1 = (bottom - p.y()) / (q.y() - p.y());
                    const double tMin = std::clamp(std::min(t0, t1), 0.0, 1.0);
                    const double tMax = std::clamp(std::max(t0, t1), 0.0, 1.0);
                    from = p + (q - p) * tMin;
                    to = p + (q - p) * tMax;
                    // Exact edge lines, so that neighbouring bands meet without a seam.
                    from.setY(std::clamp(from.y(), top, bottom));
                    to.setY(std::clamp(to.y(), top, bottom));
                }
                append(pieces[size_t(b)], from);
                append(pieces[size_t(b)], to);
            }
        }
        for (int b = 0; b < bandCount; ++b) {
            QPolygonF& piece = pieces[size_t(b)];
            if (piece.size() >= 3)
                bands[size_t(b)].addPolygon(piece);
            piece.clear();
        }
    }
    for (const QPainterPath& band : bands)
        if (!band.isEmpty())
            painter.fillPath(band, brush);
    painter.restore();
}
