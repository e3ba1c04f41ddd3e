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
    // Where the figure now lies in the committed image: part of the undo step. It shows as it
    // did (the same pixels, now in the image instead of the overlay): nothing is redrawn.
    if (CorePaintView* view = ownerView())
        view->noteImageChangeInRegion(m_lastStrips);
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
    const double band = kStripCell;
    QList<QPolygonF> polygons = outline.toSubpathPolygons();
    // Qt drops zero-length segments, yet a click strokes a round dot there: every point of the
    // path counts too (a curve's control points only add a little).
    QPolygonF points;
    for (int i = 0; i < outline.elementCount(); ++i)
        points << QPointF(outline.elementAt(i));
    if (points.isEmpty())
        return QRegion();
    QRectF bounds = points.boundingRect();
    for (const QPolygonF& polygon : std::as_const(polygons))
        bounds |= polygon.boundingRect();
    const double margin = std::max(half, kMiterLimit * pen.widthF()) + extra + band;
    const int firstBand = int(std::floor((bounds.top() - margin) / band));
    const int bands = int(std::floor((bounds.bottom() + margin) / band)) - firstBand + 1;
    // Per band of rows, the x intervals that something within reach of the outline can touch.
    std::vector<std::vector<std::pair<double, double>>> spans(static_cast<size_t>(bands));
    auto addBox = [&](QPointF c, double r) {
        const int j0 = std::max(0, int(std::floor((c.y() - r) / band)) - firstBand);
        const int j1 = std::min(bands - 1, int(std::floor((c.y() + r) / band)) - firstBand);
        for (int j = j0; j <= j1; ++j)
            spans[size_t(j)].emplace_back(c.x() - r, c.x() + r);
    };
    // A segment with everything within r of it: in each band, the segment's part that lies within
    // r of the band's rows, widened by r.
    const double reach = half + extra;
    auto addSegment = [&](QPointF a, QPointF b) {
        const double top = std::min(a.y(), b.y()) - reach, bottom = std::max(a.y(), b.y()) + reach;
        const int j0 = std::max(0, int(std::floor(top / band)) - firstBand);
        const int j1 = std::min(bands - 1, int(std::floor(bottom / band)) - firstBand);
        const double dy = b.y() - a.y();
        for (int j = j0; j <= j1; ++j) {
            const double y0 = (firstBand + j) * band - reach, y1 = (firstBand + j + 1) * band + reach;
            double t0 = 0.0, t1 = 1.0;
            if (dy != 0.0) {
                t0 = (y0 - a.y()) / dy;
                t1 = (y1 - a.y()) / dy;
                if (t0 > t1)
                    std::swap(t0, t1);
                t0 = std::max(t0, 0.0);
                t1 = std::min(t1, 1.0);
                if (t0 > t1)
                    continue;
            }
            const double xa = a.x() + (b.x() - a.x()) * t0, xb = a.x() + (b.x() - a.x()) * t1;
            spans[size_t(j)].emplace_back(std::min(xa, xb) - reach, std::max(xa, xb) + reach);
        }
    };
    for (const QPointF& point : std::as_const(points))
        addBox(point, reach);
    for (const QPolygonF& polygon : std::as_const(polygons)) {
        const qsizetype n = polygon.size();
        if (n == 1)
            addBox(polygon[0], reach);
        for (qsizetype i = 0; i + 1 < n; ++i)
            addSegment(polygon[i], polygon[i + 1]);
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
                    addBox(b, miter + extra + 1.0);
            }
        }
    }
    // Each band's intervals merged, in whole points (gaps narrower than a band are bridged: fewer
    // rectangles to repaint and hand to the server); y-x banded rectangles as QRegion wants them.
    std::vector<QRect> rects;
    for (int j = 0; j < bands; ++j) {
        auto& list = spans[size_t(j)];
        if (list.empty())
            continue;
        std::sort(list.begin(), list.end());
        const int y = (firstBand + j) * kStripCell;
        int from = int(std::floor(list.front().first)), to = int(std::ceil(list.front().second));
        for (size_t i = 1; i <= list.size(); ++i) {
            if (i < list.size() && std::floor(list[i].first) <= to + kStripCell) {
                to = std::max(to, int(std::ceil(list[i].second)));
                continue;
            }
            rects.push_back(QRect(from, y, to - from, kStripCell));
            if (i < list.size()) {
                from = int(std::floor(list[i].first));
                to = int(std::ceil(list[i].second));
            }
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
