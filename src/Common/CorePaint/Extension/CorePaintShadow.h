#pragma once
// A drop shadow (colour, Gaussian blur radius, offset) drawn beneath a painter's drawing:
// the drawing's coverage is rendered into a mask, blurred only along the stretches of each
// row that hold coverage (in tiles that hold some, onto other devices), so long thin strokes
// on a large canvas stay cheap, tinted, offset and composited source-over, then the drawing
// itself goes on top. Offset and bounds are in the
// painter's user space (y up on the canvas), and so is the blur radius (Gaussian with
// standard deviation radius / 2). Main thread (painting); each thread that draws keeps one
// zeroed coverage buffer as large as the largest area it shadowed (8 MB at 3840 x 2160). Onto
// a plain image bands of rows are blurred and filled on a few threads at once (ZRParallelTiles).
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QSize>

#include <functional>

class CorePaintShadow {
public:
    CorePaintShadow(const QColor& color, double blurRadius, const QPointF& offset);

    QColor color() const { return m_color; }
    double blurRadius() const { return m_blurRadius; }
    QPointF offset() const { return m_offset; }

    // Runs draw twice: into the shadow's mask and onto painter. bounds (user space) must hold
    // everything draw paints; the shadow spreads beyond it by itself. coverage (user space), when
    // given, also holds everything draw paints: the mask is searched for coverage only there.
    void drawWithShadow(QPainter& painter, const QRectF& bounds, const std::function<void(QPainter&)>& draw,
                        const QRegion* coverage = nullptr) const;
    // The same for a fill of polygons (user space, fill rule) with an opaque colour: onto a plain
    // image the coverage is computed once (ZRCoverageRaster) for both the mask and the colour,
    // which is blended here; elsewhere fallback is drawn as with drawWithShadow.
    void fillWithShadow(QPainter& painter, const QRectF& bounds, const QList<QPolygonF>& polygons,
                        Qt::FillRule rule, const QColor& color, const std::function<void(QPainter&)>& fallback,
                        const QRegion* coverage = nullptr) const;
    // Makes the calling thread's mask buffer large enough for a device of that size, so that the
    // first shadow drawn there does not wait for it (a gesture's first step).
    static void reserve(QSize devicePixels);
    // Strokes path with pen, shadow first.
    void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen) const;

private:
    struct SolidFill {
        const QList<QPolygonF>* polygons;
        Qt::FillRule rule;
        QColor color;
    };
    void render(QPainter& painter, const QRectF& bounds, const std::function<void(QPainter&)>& draw,
                const QRegion* coverage, const SolidFill* solid) const;

    QColor m_color;
    double m_blurRadius;
    QPointF m_offset;
};
