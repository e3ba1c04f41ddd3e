#include "Common/ZRPaintFlushPlan.h"

#include <algorithm>
#include <vector>

namespace {
// The shape's painted pixels are counted per tile of this size over the repaint's box; a tile a
// rectangle touches counts whole, so joins are judged a little dearer than they are.
constexpr int kTile = 32;

class PaintedArea {
public:
    PaintedArea(const QRegion& shape, const QRect& box)
        : m_box(box)
        , m_cols((box.width() + kTile - 1) / kTile)
        , m_rows((box.height() + kTile - 1) / kTile)
        , m_sum(size_t(m_cols + 1) * size_t(m_rows + 1), 0)
    {
        // The shape's rectangles are banded, so their bottoms only grow: the first one reaching
        // the box is found by bisection, and the walk ends below it.
        const QRect* it = std::lower_bound(shape.begin(), shape.end(), box.top(),
                                           [](const QRect& r, int top) { return r.bottom() < top; });
        for (; it != shape.end() && it->top() <= box.bottom(); ++it) {
            const QRect c = *it & box;
            if (c.isEmpty())
                continue;
            for (int ty = tileRow(c.top()); ty <= tileRow(c.bottom()); ++ty) {
                const int y0 = std::max(c.top(), box.top() + ty * kTile);
                const int y1 = std::min(c.bottom(), box.top() + ty * kTile + kTile - 1);
                for (int tx = tileCol(c.left()); tx <= tileCol(c.right()); ++tx) {
                    const int x0 = std::max(c.left(), box.left() + tx * kTile);
                    const int x1 = std::min(c.right(), box.left() + tx * kTile + kTile - 1);
                    at(ty + 1, tx + 1) += qint64(x1 - x0 + 1) * (y1 - y0 + 1);
                }
            }
        }
        for (int r = 1; r <= m_rows; ++r)
            for (int c = 1; c <= m_cols; ++c)
                at(r, c) += at(r - 1, c) + at(r, c - 1) - at(r - 1, c - 1);
    }

    // Painted pixels in the tiles `rect` (within the box) touches.
    qint64 operator()(const QRect& rect) const
    {
        const int r0 = tileRow(rect.top()), r1 = tileRow(rect.bottom()) + 1;
        const int c0 = tileCol(rect.left()), c1 = tileCol(rect.right()) + 1;
        return at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0);
    }

private:
    int tileRow(int y) const { return (y - m_box.top()) / kTile; }
    int tileCol(int x) const { return (x - m_box.left()) / kTile; }
    qint64& at(int r, int c) { return m_sum[size_t(r) * size_t(m_cols + 1) + size_t(c)]; }
    qint64 at(int r, int c) const { return m_sum[size_t(r) * size_t(m_cols + 1) + size_t(c)]; }

    QRect m_box;
    int m_cols, m_rows;
    std::vector<qint64> m_sum; // summed-area table of painted pixels per tile
};
} // namespace

QRegion ZRPaintFlushPlan::flushRegion(const QRegion& repaint, const QRegion& shape, qint64 putCost)
{
    if (repaint.rectCount() <= 1)
        return repaint;
    const PaintedArea painted(shape, repaint.boundingRect());
    struct Put {
        QRect box;
        qint64 cost; // one put plus the painted pixels it copies
    };
    auto putOf = [&](const QRect& box) { return Put{box, putCost + painted(box)}; };
    std::vector<QRect> closed; // puts that grow no further
    std::vector<Put> open;     // puts that reach the band above, which may grow downwards
    std::vector<Put> pieces, next;
    std::vector<bool> extended;
    // Whether a grown put would overlap another: all are kept apart, so each pixel is put once.
    auto overlapsOthers = [&](const QRect& box, size_t self) {
        for (size_t i = 0; i < open.size(); ++i)
            if (i != self && open[i].box.intersects(box))
                return true;
        for (const Put& p : next)
            if (p.box.intersects(box))
                return true;
        for (const QRect& c : closed)
            if (c.intersects(box))
                return true;
        return false;
    };
    auto band = repaint.begin();
    while (band != repaint.end()) {
        // The band's rectangles, neighbours joined where that costs less than their puts.
        pieces.clear();
        auto bandEnd = band;
        for (; bandEnd != repaint.end() && bandEnd->top() == band->top(); ++bandEnd) {
            const Put alone = putOf(*bandEnd);
            if (!pieces.empty()) {
                const Put joined = putOf(pieces.back().box | *bandEnd);
                if (joined.cost <= pieces.back().cost + alone.cost) {
                    pieces.back() = joined;
                    continue;
                }
            }
            pieces.push_back(alone);
        }
        // Each piece grows a put from above into it, the first that pays and overlaps nothing.
        next.clear();
        extended.assign(open.size(), false);
        for (const Put& piece : pieces) {
            bool placed = false;
            for (size_t i = 0; i < open.size() && !placed; ++i) {
                if (extended[i])
                    continue;
                const Put grown = putOf(open[i].box | piece.box);
                if (grown.cost <= open[i].cost + piece.cost && !overlapsOthers(grown.box, i)) {
                    extended[i] = true;
                    open[i].box = QRect(); // taken over by `grown`, out of the overlap test
                    next.push_back(grown);
                    placed = true;
                }
            }
            if (!placed)
                next.push_back(piece);
        }
        for (size_t i = 0; i < open.size(); ++i)
            if (!extended[i])
                closed.push_back(open[i].box);
        open.swap(next);
        band = bandEnd;
    }
    for (const Put& p : open)
        closed.push_back(p.box);
    QRegion result;
    for (const QRect& r : closed)
        result += r;
    return result;
}
