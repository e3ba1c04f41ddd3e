#include "Common/CorePaint/Extension/ZRCoverageRaster.h"

#include "Common/CorePaint/Extension/ZRParallelTiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {
constexpr int kTile = ZRCoverageRaster::kTile;
constexpr int kTileArea = kTile * kTile;

// A tile's signed areas, and per row the columns that received any (lo > hi: none), so that
// the sum is carried across the rest of the row without visiting it.
constexpr unsigned char kEmptyLo = 255;
struct Tile {
    float cells[kTileArea];
    unsigned char lo[kTile], hi[kTile];
};

// Signed area per pixel, summed along each row into the coverage: a sparse grid of tiles.
class Accumulator {
public:
    Accumulator(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_columns((width + 2 + kTile - 1) / kTile) // an edge on the right border writes two past it
        , m_rows((height + kTile - 1) / kTile)
        , m_grid(size_t(m_columns) * size_t(m_rows), nullptr)
    {
    }
    ~Accumulator()
    {
        for (Tile* tile : m_grid)
            if (tile)
                release(tile);
    }

    int columns() const { return m_columns; }
    Tile* tile(int tx, int ty) const { return m_grid[size_t(ty) * size_t(m_columns) + size_t(tx)]; }
    void drop(int tx, int ty)
    {
        Tile*& t = m_grid[size_t(ty) * size_t(m_columns) + size_t(tx)];
        if (t)
            release(t);
        t = nullptr;
    }

    void add(int x, int y, float value)
    {
        Tile*& t = m_grid[size_t(y / kTile) * size_t(m_columns) + size_t(x / kTile)];
        if (!t)
            t = acquire();
        const int r = y % kTile, c = x % kTile;
        t->cells[r * kTile + c] += value;
        t->lo[r] = std::min(t->lo[r], static_cast<unsigned char>(c));
        t->hi[r] = std::max(t->hi[r], static_cast<unsigned char>(c));
    }

    // One edge, x already within 0 .. width, on the rows from yLo to yHi; rows outside the mask
    // are left out. Where each row starts and ends along the edge does not depend on the rows
    // asked for, so an edge drawn band by band is the edge drawn whole.
    void edge(QPointF p0, QPointF p1, double yLo, double yHi)
    {
        if (p0.y() == p1.y())
            return;
        float dir = 1.0f;
        if (p0.y() > p1.y()) {
            std::swap(p0, p1);
            dir = -1.0f;
        }
        const double dxdy = (p1.x() - p0.x()) / (p1.y() - p0.y());
        const double top = std::max({p0.y(), 0.0, yLo}), bottom = std::min({p1.y(), double(m_height), yHi});
        if (top >= bottom)
            return;
        const auto xAt = [&](double y) {
            return std::clamp(y <= p0.y() ? p0.x() : y >= p1.y() ? p1.x() : p0.x() + (y - p0.y()) * dxdy, 0.0,
                              double(m_width));
        };
        for (int y = int(std::floor(top)); y < bottom; ++y) {
            const double from = std::max(double(y), top), to = std::min(double(y + 1), bottom);
            const double dy = to - from;
            const double x = xAt(from), next = xAt(to);
            const float d = float(dy) * dir;
            const double x0 = std::min(x, next), x1 = std::max(x, next);
            const double x0floor = std::floor(x0), x1ceil = std::ceil(x1);
            const int x0i = int(x0floor), x1i = int(x1ceil);
            if (x1i <= x0i + 1) {
                const float mid = float(0.5 * (x + next) - x0floor);
                add(x0i, y, d - d * mid);
                add(x0i + 1, y, d * mid);
            } else {
                const double s = 1.0 / (x1 - x0);
                const double x0f = x0 - x0floor;
                const double a0 = 0.5 * s * (1.0 - x0f) * (1.0 - x0f);
                const double x1f = x1 - x1ceil + 1.0;
                const double am = 0.5 * s * x1f * x1f;
                add(x0i, y, float(d * a0));
                if (x1i == x0i + 2) {
                    add(x0i + 1, y, float(d * (1.0 - a0 - am)));
                } else {
                    const double a1 = s * (1.5 - x0f);
                    add(x0i + 1, y, float(d * (a1 - a0)));
                    for (int xi = x0i + 2; xi < x1i - 1; ++xi)
                        add(xi, y, float(d * s));
                    const double a2 = a1 + double(x1i - x0i - 3) * s;
                    add(x1i - 1, y, float(d * (1.0 - a2 - am)));
                }
                add(x1i, y, float(d * am));
            }
        }
    }

    // An edge clipped to 0 .. width across: the parts beyond either side run along that side,
    // which leaves the coverage inside as it was.
    void clippedEdge(QPointF p, QPointF q, double yLo, double yHi)
    {
        double cuts[2];
        int n = 0;
        for (const double side : {0.0, double(m_width)}) {
            if ((p.x() - side) * (q.x() - side) < 0)
                cuts[n++] = (side - p.x()) / (q.x() - p.x());
        }
        if (n == 2 && cuts[0] > cuts[1])
            std::swap(cuts[0], cuts[1]);
        QPointF from = p;
        auto clampX = [this](QPointF a) { return QPointF(std::clamp(a.x(), 0.0, double(m_width)), a.y()); };
        for (int i = 0; i < n; ++i) {
            const QPointF at = p + (q - p) * cuts[i];
            edge(clampX(from), clampX(at), yLo, yHi);
            from = at;
        }
        edge(clampX(from), clampX(q), yLo, yHi);
    }

private:
    static std::vector<std::unique_ptr<Tile>>& pool()
    {
        thread_local std::vector<std::unique_ptr<Tile>> free;
        return free;
    }
    static Tile* acquire()
    {
        auto& free = pool();
        if (free.empty()) {
            auto tile = std::make_unique<Tile>();
            std::fill(std::begin(tile->cells), std::end(tile->cells), 0.0f);
            std::fill(std::begin(tile->lo), std::end(tile->lo), kEmptyLo);
            std::fill(std::begin(tile->hi), std::end(tile->hi), static_cast<unsigned char>(0));
            return tile.release();
        }
        Tile* tile = free.back().release();
        free.pop_back();
        return tile;
    }
    // Tiles go back zeroed, their rows marked empty.
    static void release(Tile* tile) { pool().emplace_back(tile); }

    int m_width, m_height, m_columns, m_rows;
    std::vector<Tile*> m_grid;
};

inline unsigned char coverageOf(float sum, Qt::FillRule rule)
{
    float a = std::abs(sum);
    if (rule == Qt::OddEvenFill) {
        a = std::fmod(a, 2.0f);
        if (a > 1.0f)
            a = 2.0f - a;
    } else if (a > 1.0f) {
        a = 1.0f;
    }
    return static_cast<unsigned char>(a * 255.0f + 0.5f);
}
} // namespace

std::vector<ZRCoverageRaster::TileBounds> ZRCoverageRaster::fill(unsigned char* mask, int stride, int width, int height,
                                                                 const std::vector<QPolygonF>& polygons, Qt::FillRule rule,
                                                                 RowSpans* rowSpans)
{
    const int tilesX = (width + kTile - 1) / kTile, tilesY = (height + kTile - 1) / kTile;
    std::vector<TileBounds> bounds(size_t(tilesX) * size_t(tilesY));
    if (width <= 0 || height <= 0)
        return bounds;
    Accumulator acc(width, height);
    // The edges by the rows of tiles they cross, in their order (each tile's sums add up in the
    // same order whatever thread does the row).
    std::vector<std::pair<QPointF, QPointF>> edges;
    std::vector<int> firstEdge(size_t(tilesY) + 1, 0);
    std::vector<std::pair<int, int>> edgeRows; // (tile row, edge), sorted by tile row below
    for (const QPolygonF& polygon : polygons) {
        const qsizetype n = polygon.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF p = polygon[i], q = polygon[(i + 1) % n];
            const double top = std::max(std::min(p.y(), q.y()), 0.0);
            const double bottom = std::min(std::max(p.y(), q.y()), double(height));
            if (!(top < bottom))
                continue;
            const int e = int(edges.size());
            edges.emplace_back(p, q);
            const int t0 = int(std::floor(top)) / kTile, t1 = std::min(tilesY - 1, (int(std::ceil(bottom)) - 1) / kTile);
            for (int ty = t0; ty <= t1; ++ty)
                edgeRows.emplace_back(ty, e);
        }
    }
    std::stable_sort(edgeRows.begin(), edgeRows.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
    std::vector<int> tileRows, tileRowStart;
    for (size_t k = 0; k < edgeRows.size(); ++k)
        if (k == 0 || edgeRows[k].first != edgeRows[k - 1].first) {
            tileRows.push_back(edgeRows[k].first);
            tileRowStart.push_back(int(k));
        }
    tileRowStart.push_back(int(edgeRows.size()));
    // Row by row, the running sum of the signed areas is the coverage; tiles without edges keep
    // the sum they were entered with (the inside of a wide figure, or nothing).
    // Tile rows apart on a few threads: each accumulates its edges' part in its own tiles (from
    // its own thread's pool, and back there when summed), writes its own mask rows and bounds.
    const int columns = acc.columns();
    ZRParallelTiles::run(int(tileRows.size()), [&](int index, int) {
        const int ty = tileRows[size_t(index)];
        const int rows = std::min(kTile, height - ty * kTile);
        for (int k = tileRowStart[size_t(index)]; k < tileRowStart[size_t(index) + 1]; ++k) {
            const auto& [p, q] = edges[size_t(edgeRows[size_t(k)].second)];
            acc.clippedEdge(p, q, double(ty * kTile), double(ty * kTile + rows));
        }
        // Columns that hold a tile: between them the sum stays as it is.
        std::vector<int> present;
        for (int tx = 0; tx < columns; ++tx)
            if (acc.tile(tx, ty))
                present.push_back(tx);
        for (int r = 0; r < rows; ++r) {
            const int y = ty * kTile + r;
            unsigned char* out = mask + size_t(y) * size_t(stride);
            float sum = 0.0f;
            size_t next = 0; // into present: the first at or after tx
            for (int tx = 0; tx < columns; ++tx) {
                while (next < present.size() && present[next] < tx)
                    ++next;
                Tile* tile = acc.tile(tx, ty);
                if (!tile && coverageOf(sum, rule) == 0) {
                    // Nothing up to the next tile: skipped whole.
                    if (next == present.size())
                        break;
                    tx = present[next] - 1;
                    continue;
                }
                const int x0 = tx * kTile, end = std::min(width, x0 + kTile);
                TileBounds* box = tx < tilesX ? &bounds[size_t(ty) * size_t(tilesX) + size_t(tx)] : nullptr;
                int first = kTile, last = -1;
                // Where the sum does not change, one coverage value over the stretch.
                auto constant = [&](int from, int to) { // tile columns, to exclusive
                    to = std::min(to, end - x0);
                    if (from >= to || sum == 0.0f)
                        return;
                    const unsigned char c = coverageOf(sum, rule);
                    if (!c)
                        return;
                    std::memset(out + x0 + from, c, size_t(to - from));
                    first = std::min(first, from);
                    last = std::max(last, to - 1);
                };
                if (tile && tile->lo[r] <= tile->hi[r]) {
                    const int lo = tile->lo[r], hi = tile->hi[r];
                    constant(0, lo);
                    float* row = tile->cells + r * kTile;
                    const int stop = std::min(hi + 1, end - x0);
                    for (int i = lo; i <= hi; ++i) {
                        sum += row[i];
                        row[i] = 0.0f;
                        if (i >= stop)
                            continue;
                        const unsigned char c = coverageOf(sum, rule);
                        if (c) {
                            out[x0 + i] = c;
                            first = std::min(first, i);
                            last = std::max(last, i);
                        }
                    }
                    tile->lo[r] = kEmptyLo;
                    tile->hi[r] = 0;
                    constant(hi + 1, kTile);
                } else {
                    constant(0, kTile);
                }
                if (rowSpans && last >= 0) {
                    auto& spans = (*rowSpans)[size_t(y)];
                    if (!spans.empty() && spans.back().second + 1 >= x0 + first)
                        spans.back().second = x0 + last;
                    else
                        spans.emplace_back(x0 + first, x0 + last);
                }
                if (box && last >= 0) {
                    box->occupied = true;
                    box->x0 = std::min(box->x0, first);
                    box->x1 = std::max(box->x1, last);
                    box->y0 = std::min(box->y0, r);
                    box->y1 = std::max(box->y1, r);
                }
            }
        }
        for (int tx = 0; tx < columns; ++tx)
            acc.drop(tx, ty);
    });
    return bounds;
}
