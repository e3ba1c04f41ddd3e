#include "Common/CorePaint/Tools/CorePaintShapeTool.h"

#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Extension/CorePaintShadow.h"
#include "Common/CorePaint/Tools/CorePaintStroke.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Qt measures the miter limit from the join point in pen widths, CoreGraphics the whole miter
// in line widths; 5 here is CoreGraphics' default of 10.
constexpr double kMiterLimit = 5.0;

// How far the shadow reaches beyond the stroke (blur of three standard deviations, offset),
// and antialiasing.
double shadowReach()
{
    const CorePaintTool::Shadow s = CorePaintTool::shadow();
    return 1.5 * s.blurRadius + std::abs(s.offset.x()) + std::abs(s.offset.y()) + 2.0;
}
} // namespace

CorePaintShapeTool::CorePaintShapeTool(CorePaintView* paintView)
    : CorePaintTool(paintView)
{
}

void CorePaintShapeTool::trackingWillStart()
{
    m_lastStrips = QRegion();
    m_previewCommitted = false;
}

bool CorePaintShapeTool::commitPreviewAsFinal(QPointF from, QPointF to)
{
    // lastPos is the point the last preview was drawn for.
    m_previewCommitted = from == to && !m_lastStrips.isEmpty();
    return m_previewCommitted;
}

void CorePaintShapeTool::drawFinalToolShapeFrom(QPointF& from, QPointF to)
{
    if (!m_previewCommitted) {
        CorePaintTool::drawFinalToolShapeFrom(from, to);
        return;
    }
    m_previewCommitted = false;
    // Where the figure now lies in the committed image: redrawn, and part of the undo step.
    setNeedsDisplayInRegion(m_lastStrips);
    from = to;
}

void CorePaintShapeTool::paintToolDidLoad(CorePaintView* paintView)
{
    CorePaintTool::paintToolDidLoad(paintView);
    if (paintView)
        CorePaintShadow::reserve(paintView->tempTrackImage().size());
}

void CorePaintShapeTool::drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    const QPointF p = initialPos();
    const QPainterPath outline = figurePath(p, to);
    const QPen pen = figurePen();
    const QRegion strips = outlineStrips(outline, pen);
    if (QPainter* target = painter()) {
        const Shadow s = shadow();
        const CorePaintShadow dropShadow(s.color, s.blurRadius, s.offset);
        target->setRenderHint(QPainter::Antialiasing, true);
        CorePaintStroke::strokePath(*target, outline, pen, &dropShadow, solidWhenNarrow(), &strips);
    }
    // The old figure's strips, so that the previous preview disappears, and the new one's.
    setNeedsDisplayInRegion(m_lastStrips.united(strips));
    m_lastStrips = strips;
    from = to;
}

QRegion CorePaintShapeTool::outlineStrips(const QPainterPath& outline, const QPen& pen)
{
    const double half = pen.widthF() * 0.5;
    const double extra = shadowReach();
    const double cell = kStripCell;
    QList<QPolygonF> polygons = outline.toSubpathPolygons();
    // Qt drops zero-length segments, yet a click strokes a round dot there: every point of the
    // path counts too (a curve's control points only add a little).
    QPolygonF points;
    for (int i = 0; i < outline.elementCount(); ++i)
        points << QPointF(outline.elementAt(i));
    for (const QPointF& point : std::as_const(points))
        polygons.append(QPolygonF{point});
    QRectF bounds = points.boundingRect();
    for (const QPolygonF& polygon : std::as_const(polygons))
        bounds |= polygon.boundingRect();
    if (points.isEmpty())
        return QRegion();
    const double margin = std::max(half, kMiterLimit * pen.widthF()) + extra + cell;
    const int x0 = int(std::floor((bounds.left() - margin) / cell));
    const int y0 = int(std::floor((bounds.top() - margin) / cell));
    const int columns = int(std::floor((bounds.right() + margin) / cell)) - x0 + 1;
    const int rows = int(std::floor((bounds.bottom() + margin) / cell)) - y0 + 1;
    std::vector<unsigned char> marks(size_t(columns) * size_t(rows), 0);
    auto markBox = [&](QPointF c, double r) {
        const int cx0 = std::max(0, int(std::floor((c.x() - r) / cell)) - x0);
        const int cx1 = std::min(columns - 1, int(std::floor((c.x() + r) / cell)) - x0);
        const int cy0 = std::max(0, int(std::floor((c.y() - r) / cell)) - y0);
        const int cy1 = std::min(rows - 1, int(std::floor((c.y() + r) / cell)) - y0);
        for (int y = cy0; y <= cy1; ++y)
            std::fill(marks.begin() + long(size_t(y) * size_t(columns) + size_t(cx0)),
                      marks.begin() + long(size_t(y) * size_t(columns) + size_t(cx1) + 1), 1);
    };
    // Along every segment: samples half a cell apart, each with the stroke's reach around it.
    const double spacing = cell * 0.5;
    const double reach = half + extra + spacing * 0.5;
    for (const QPolygonF& polygon : std::as_const(polygons)) {
        const qsizetype n = polygon.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF a = polygon[i];
            if (i + 1 == n) {
                markBox(a, reach);
                break;
            }
            const QPointF b = polygon[i + 1];
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            const int samples = std::max(1, int(std::ceil(length / spacing)));
            for (int k = 0; k < samples; ++k)
                markBox(a + (b - a) * (double(k) / samples), reach);
        }
        // Joins: a miter reaches (W / 2) / sin(angle / 2) beyond its point, clipped at the limit.
        if (pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin) {
            const bool closed = n > 2 && polygon.first() == polygon.last();
            for (qsizetype i = 0; i < n; ++i) {
                const bool inner = i > 0 && i + 1 < n;
                if (!inner && !(closed && i == 0))
                    continue;
                const QPointF b = polygon[i];
                const QPointF a = i > 0 ? polygon[i - 1] : polygon[n - 2];
                const QPointF c = i + 1 < n ? polygon[i + 1] : polygon[1];
                const QPointF u = a - b, v = c - b;
                const double lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
                if (lu <= 0 || lv <= 0)
                    continue;
                const double cosine = std::clamp((u.x() * v.x() + u.y() * v.y()) / (lu * lv), -1.0, 1.0);
                const double sine = std::sin(std::acos(cosine) * 0.5);
                const double miter = sine > 0 ? std::min(half / sine, kMiterLimit * pen.widthF()) : kMiterLimit * pen.widthF();
                if (miter > half)
                    markBox(b, miter + extra + 1.0);
            }
        }
    }
    // Runs of marked cells, row by row: y-x banded rectangles as QRegion wants them.
    std::vector<QRect> rects;
    for (int y = 0; y < rows; ++y) {
        const unsigned char* row = &marks[size_t(y) * size_t(columns)];
        for (int x = 0; x < columns;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < columns && row[x])
                ++x;
            rects.push_back(QRect((x0 + start) * kStripCell, (y0 + y) * kStripCell, (x - start) * kStripCell, kStripCell));
        }
    }
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), int(rects.size()));
    return region;
}

QPen CorePaintShapeTool::strokePen(Qt::PenCapStyle cap, Qt::PenJoinStyle join) const
{
    QPen pen(color(), lineSize().width(), Qt::SolidLine, cap, join);
    pen.setMiterLimit(kMiterLimit);
    return pen;
}
