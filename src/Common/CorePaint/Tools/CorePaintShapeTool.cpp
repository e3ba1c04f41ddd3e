#include "Common/CorePaint/Tools/CorePaintShapeTool.h"

#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Extension/CorePaintShadow.h"
#include "Common/CorePaint/Tools/CorePaintStroke.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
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
    m_lastCells = OutlineCells();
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
    OutlineCells cells = outlineCells(outline, pen);
    // The old figure's cells, so that the previous preview disappears, and the new one's: one
    // set of bands for both, since two sets cut each other into more rectangles.
    const CorePaintView* view = ownerView();
    const int rectCost = view && view->repaintRectCost() > 0 ? view->repaintRectCost() : kRectCost;
    const QRegion strips = stripsOf(cells, &m_lastCells, rectCost);
    if (QPainter* target = painter()) {
        const Shadow s = shadow();
        const CorePaintShadow dropShadow(s.color, s.blurRadius, s.offset);
        target->setRenderHint(QPainter::Antialiasing, true);
        CorePaintStroke::strokePath(*target, outline, pen, &dropShadow, solidWhenNarrow(), &strips);
    }
    setNeedsDisplayInRegion(strips);
    m_lastCells = std::move(cells);
    m_lastStrips = strips;
    from = to;
}

CorePaintShapeTool::OutlineCells CorePaintShapeTool::outlineCells(const QPainterPath& outline, const QPen& pen)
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
        return OutlineCells();
    QRectF bounds = points.boundingRect();
    for (const QPolygonF& polygon : std::as_const(polygons))
        bounds |= polygon.boundingRect();
    const double margin = std::max(half, kMiterLimit * pen.widthF()) + extra + band;
    const int firstBand = int(std::floor((bounds.top() - margin) / band));
    const int bands = int(std::floor((bounds.bottom() + margin) / band)) - firstBand + 1;
    // Per band of rows, the x intervals that something within reach of the outline can touch
    // (kept between calls: a step would otherwise allocate a list per band).
    thread_local std::vector<std::vector<std::pair<double, double>>> spans;
    if (spans.size() < size_t(bands))
        spans.resize(size_t(bands));
    for (int j = 0; j < bands; ++j)
        spans[size_t(j)].clear();
    auto addBox = [&](QPointF c, double r) {
        const int j0 = std::max(0, int(std::floor((c.y() - r) / band)) - firstBand);
        const int j1 = std::min(bands - 1, int(std::floor((c.y() + r) / band)) - firstBand);
        for (int j = j0; j <= j1; ++j)
            spans[size_t(j)].emplace_back(c.x() - r, c.x() + r);
    };
    // A segment with everything within r of it (round and flat caps stay within that; miter tips
    // are boxed apart): in each band, the x extent of that capsule over the band's rows. The
    // capsule is convex, so its left edge is lowest at the row of its leftmost point (or the band's
    // row nearest to it), and on one row it is lowest where the segment's point at distance
    // u = -r dx sign(dy) / length above the row lies (clamped to the segment).
    const double reach = half + extra;
    auto addSegment = [&](QPointF a, QPointF b) {
        const double dx = b.x() - a.x(), dy = b.y() - a.y(), length = std::hypot(dx, dy);
        if (length <= 0.0)
            return; // its point is boxed
        const double r = reach;
        const double top = std::min(a.y(), b.y()) - r, bottom = std::max(a.y(), b.y()) + r;
        const int j0 = std::max(0, int(std::floor(top / band)) - firstBand);
        const int j1 = std::min(bands - 1, int(std::floor(bottom / band)) - firstBand);
        // side -1: the leftmost x of the capsule on row y, +1: the rightmost.
        auto edgeAt = [&](double y, double side) {
            double t;
            if (dy == 0.0) {
                t = (side < 0) == (dx > 0) ? 0.0 : 1.0;
            } else {
                const double u = side * r * dx * (dy > 0 ? 1.0 : -1.0) / length;
                t = (y + u - a.y()) / dy;
                double lo = (y - r - a.y()) / dy, hi = (y + r - a.y()) / dy;
                if (lo > hi)
                    std::swap(lo, hi);
                t = std::clamp(t, std::max(lo, 0.0), std::min(hi, 1.0));
            }
            const double u = a.y() + t * dy - y;
            return a.x() + t * dx + side * std::sqrt(std::max(0.0, r * r - u * u));
        };
        const double leftY = a.x() <= b.x() ? a.y() : b.y(), rightY = a.x() <= b.x() ? b.y() : a.y();
        for (int j = j0; j <= j1; ++j) {
            const double y0 = std::max(double(firstBand + j) * band, top);
            const double y1 = std::min(double(firstBand + j + 1) * band, bottom);
            if (y0 > y1)
                continue;
            spans[size_t(j)].emplace_back(edgeAt(std::clamp(leftY, y0, y1), -1.0),
                                          edgeAt(std::clamp(rightY, y0, y1), 1.0));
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
    // Each cell's intervals merged, in whole points; no empty cells at either end.
    int lead = 0, trail = bands;
    while (lead < trail && spans[size_t(lead)].empty())
        ++lead;
    while (trail > lead && spans[size_t(trail - 1)].empty())
        --trail;
    OutlineCells cells;
    cells.first = firstBand + lead;
    cells.begin.reserve(size_t(trail - lead + 1));
    for (int j = lead; j < trail; ++j) {
        cells.begin.push_back(int(cells.runs.size()));
        auto& list = spans[size_t(j)];
        if (list.empty())
            continue;
        std::sort(list.begin(), list.end());
        int from = int(std::floor(list.front().first)), to = int(std::ceil(list.front().second));
        for (size_t i = 1; i <= list.size(); ++i) {
            if (i < list.size() && std::floor(list[i].first) <= to) {
                to = std::max(to, int(std::ceil(list[i].second)));
                continue;
            }
            cells.runs.emplace_back(from, to);
            if (i < list.size()) {
                from = int(std::floor(list[i].first));
                to = int(std::ceil(list[i].second));
            }
        }
    }
    cells.begin.push_back(int(cells.runs.size()));
    return cells;
}

namespace {
using Runs = std::vector<std::pair<int, int>>;

// into = into united with more[0 .. count) (both sorted and disjoint; touching runs are joined).
void uniteRuns(Runs& into, const std::pair<int, int>* more, size_t count, Runs& scratch)
{
    if (!count)
        return;
    scratch.clear();
    size_t i = 0, j = 0;
    while (i < into.size() || j < count) {
        const std::pair<int, int> next = j == count || (i < into.size() && into[i].first <= more[j].first) ? into[i++] : more[j++];
        if (!scratch.empty() && next.first <= scratch.back().second)
            scratch.back().second = std::max(scratch.back().second, next.second);
        else
            scratch.push_back(next);
    }
    into.swap(scratch);
}

// Runs over `height` rows: (rectangles, area) once the gaps cheaper to cover than a rectangle are bridged.
std::pair<int, qint64> bandCost(const Runs& runs, int height, int bridged)
{
    int rects = 0;
    qint64 width = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        width += runs[k].second - runs[k].first;
        if (k > 0 && runs[k].first - runs[k - 1].second < bridged)
            width += runs[k].first - runs[k - 1].second;
        else
            ++rects;
    }
    return {rects, width * height};
}
} // namespace

QRegion CorePaintShapeTool::stripsOf(const OutlineCells& a, const OutlineCells* b, int rectCost)
{
    rectCost = std::max(1, rectCost);
    if (b && b->isEmpty())
        b = nullptr;
    if (a.isEmpty() && !b)
        return QRegion();
    const OutlineCells& one = a.isEmpty() ? *b : a;
    const OutlineCells* other = a.isEmpty() ? nullptr : b;
    int first = one.first, end = one.first + one.count();
    if (other) {
        first = std::min(first, other->first);
        end = std::max(end, other->first + other->count());
    }
    const int n = end - first;
    // Both figures' runs per cell (kept between calls).
    thread_local std::vector<Runs> cells;
    if (cells.size() < size_t(n))
        cells.resize(size_t(n));
    for (int k = 0; k < n; ++k)
        cells[size_t(k)].clear();
    Runs scratch;
    for (const OutlineCells* c : {&one, other}) {
        if (!c)
            continue;
        for (int k = 0; k < c->count(); ++k)
            uniteRuns(cells[size_t(c->first - first + k)], c->runs.data() + c->begin[size_t(k)],
                      size_t(c->begin[size_t(k) + 1] - c->begin[size_t(k)]), scratch);
    }
    const auto uniteCell = [&](Runs& into, int k) {
        uniteRuns(into, cells[size_t(k)].data(), cells[size_t(k)].size(), scratch);
    };
    // Cheapest cover of cells 0 .. j - 1, its last band starting at cell start[j]: each band
    // costs its area plus rectCost per rectangle. Bands are at most kMaxCells tall (a long
    // straight side becomes one rectangle all the same: equal bands are joined below), and a band
    // whose area alone exceeds the best cover so far ends the search for taller ones.
    constexpr int kMaxCells = 12;
    std::vector<qint64> best(size_t(n) + 1, 0);
    std::vector<int> start(size_t(n) + 1, 0);
    Runs united;
    for (int j = 1; j <= n; ++j) {
        best[size_t(j)] = std::numeric_limits<qint64>::max();
        united.clear();
        for (int i = j - 1; i >= std::max(0, j - kMaxCells); --i) {
            uniteCell(united, i);
            const int height = (j - i) * kStripCell;
            qint64 raw = 0;
            for (const auto& run : united)
                raw += qint64(run.second - run.first) * height;
            if (!united.empty() && raw >= best[size_t(j)])
                break;
            const auto [rects, area] = bandCost(united, height, (rectCost + height - 1) / height);
            const qint64 cost = best[size_t(i)] + area + qint64(rectCost) * rects;
            if (cost < best[size_t(j)]) {
                best[size_t(j)] = cost;
                start[size_t(j)] = i;
            }
        }
    }
    std::vector<std::pair<int, int>> bands; // [from, to) cells, top to bottom
    for (int j = n; j > 0; j = start[size_t(j)])
        bands.emplace_back(start[size_t(j)], j);
    std::reverse(bands.begin(), bands.end());
    std::vector<QRect> rects;
    size_t previousBand = 0, previousCount = 0; // the last band's rectangles in rects
    for (const auto& [from, to] : bands) {
        united.clear();
        for (int i = from; i < to; ++i)
            uniteCell(united, i);
        const int height = (to - from) * kStripCell;
        const int bridged = (rectCost + height - 1) / height;
        const int y = (first + from) * kStripCell;
        const size_t bandStart = rects.size();
        for (size_t k = 0; k < united.size(); ++k) {
            if (k > 0 && united[k].first - united[k - 1].second < bridged)
                rects.back().setRight(united[k].second - 1);
            else
                rects.push_back(QRect(united[k].first, y, united[k].second - united[k].first, height));
        }
        const size_t count = rects.size() - bandStart;
        // The same runs as the band above it: that band grows instead.
        bool same = count > 0 && count == previousCount && rects[previousBand].bottom() + 1 == y;
        for (size_t k = 0; same && k < count; ++k)
            same = rects[previousBand + k].left() == rects[bandStart + k].left()
                && rects[previousBand + k].right() == rects[bandStart + k].right();
        if (same) {
            for (size_t k = 0; k < count; ++k)
                rects[previousBand + k].setBottom(rects[bandStart + k].bottom());
            rects.resize(bandStart);
        } else if (count > 0) {
            previousBand = bandStart;
            previousCount = count;
        }
    }
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), int(rects.size()));
    return region;
}

QRegion CorePaintShapeTool::outlineStrips(const QPainterPath& outline, const QPen& pen)
{
    return stripsOf(outlineCells(outline, pen));
}

QPen CorePaintShapeTool::strokePen(Qt::PenCapStyle cap, Qt::PenJoinStyle join) const
{
    QPen pen(color(), lineSize().width(), Qt::SolidLine, cap, join);
    pen.setMiterLimit(kMiterLimit);
    return pen;
}
