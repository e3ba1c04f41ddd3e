#include "Common/CorePaint/Extension/CorePaintShadow.h"

#include "Common/CorePaint/Extension/ZRCoverageRaster.h"
#include "Common/CorePaint/Extension/ZRLargePixelBuffer.h"
#include "Common/CorePaint/Extension/ZRParallelTiles.h"

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
constexpr int kTile = ZRCoverageRaster::kTile;

// Integer Gaussian taps (weights sum to 256) for standard deviation sigma.
std::vector<int> gaussianTaps(double sigma, int radius)
{
    std::vector<double> raw(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        raw[size_t(i + radius)] = std::exp(-double(i * i) / (2.0 * sigma * sigma));
        sum += raw[size_t(i + radius)];
    }
    std::vector<int> taps(raw.size());
    int total = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        taps[i] = int(std::lround(raw[i] / sum * 256.0));
        total += taps[i];
    }
    taps[size_t(radius)] += 256 - total; // keep an opaque interior opaque
    return taps;
}

using TileBox = ZRCoverageRaster::TileBounds;

// A zeroed mask buffer kept between calls: afterwards only the tiles that received coverage
// are zeroed again, instead of clearing the whole area every time.
struct MaskScratch {
    std::unique_ptr<uchar, decltype(&ZRLargePixelBuffer::free)> bytes{nullptr, &ZRLargePixelBuffer::free};
    int stride = 0, rows = 0;
    uchar* data() const { return bytes.get(); }
};

MaskScratch& maskScratch(QSize atLeast)
{
    thread_local MaskScratch scratch;
    if (atLeast.width() > scratch.stride || atLeast.height() > scratch.rows) {
        const int stride = std::max(scratch.stride, (atLeast.width() + 63) / 64 * 64);
        const int rows = std::max(scratch.rows, atLeast.height());
        uchar* fresh = ZRLargePixelBuffer::allocate(size_t(stride) * size_t(rows));
        if (!fresh)
            throw std::bad_alloc();
        scratch.bytes.reset(fresh);
        scratch.stride = stride;
        scratch.rows = rows;
    }
    return scratch;
}

// Per channel (x * a + (x * a >> 8) + 128) >> 8, as Qt's solid fills round.
inline QRgb byteMul(QRgb x, unsigned a)
{
    std::uint64_t t = ((std::uint64_t(x) | (std::uint64_t(x) << 24)) & 0x00ff00ff00ff00ffull) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffull) + 0x0080008000800080ull) >> 8;
    t &= 0x00ff00ff00ff00ffull;
    return QRgb(std::uint32_t(t) | std::uint32_t(t >> 24));
}
// The first non-zero byte of row[from, end), or end; empty stretches are skipped eight bytes at a time.
int firstNonZero(const uchar* row, int from, int end)
{
    while (from + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, row + from, 8);
        if (word)
            break;
        from += 8;
    }
    while (from < end && !row[from])
        ++from;
    return from;
}

using RowSpans = ZRCoverageRaster::RowSpans;

// Each mask row's stretches as a thread's scratch, kept between calls; rows 0 .. height - 1 empty.
RowSpans& rowSpansFor(int height)
{
    thread_local RowSpans spans;
    if (spans.size() < size_t(height))
        spans.resize(size_t(height));
    for (int y = 0; y < height; ++y)
        spans[size_t(y)].clear();
    return spans;
}

// The shadow blended straight onto an image, row by row: each mask row's stretches grown by the
// radius are blurred across once (kept for the 2 radius + 1 rows below that read them), then
// down over the stretches of those rows, and blended source-over. Bands of rows on a few threads,
// each writing its own rows of the target. The same sums as a blur tile by tile, in far fewer
// and longer runs where a thin outline crosses many tiles.
struct RowBlur {
    const uchar* mask;
    qsizetype maskStride;
    int width, height;
    const RowSpans* spans;
    int radius;
    const int* taps;
    int shade;
    const QRgb* premultiplied;
    uchar* target;
    qsizetype targetStride;
    int targetWidth, targetHeight;
    QPoint origin; // the target pixel of the mask's (0, 0), offset included
    QPoint shift; // the offset alone
    bool covered; // the mask's fully covered pixels are painted over afterwards: no shadow there
};

void blurRows(const RowBlur& b)
{
    constexpr int kBand = 64;
    const int r = b.radius, span = 2 * r + 1;
    const int bandCount = (b.height + kBand - 1) / kBand;
    auto rowHas = [&](int m) { return m >= 0 && m < b.height && !(*b.spans)[size_t(m)].empty(); };
    std::vector<int> work;
    for (int band = 0; band < bandCount; ++band) {
        const int y0 = band * kBand, y1 = std::min(b.height, y0 + kBand);
        if (y0 + b.origin.y() >= b.targetHeight || y1 + b.origin.y() <= 0)
            continue;
        for (int m = y0 - r; m < y1 + r; ++m)
            if (rowHas(m)) {
                work.push_back(band);
                break;
            }
    }
    struct Scratch {
        std::vector<std::uint16_t> across; // span rows of the mask's width, a ring
        std::vector<std::vector<std::pair<int, int>>> grown; // per ring row, where it is valid
        std::vector<std::uint32_t> sums;
        std::vector<uchar> padded;
        std::vector<std::pair<int, int>> united, merged;
    };
    std::vector<Scratch> scratches(size_t(ZRParallelTiles::workers()));
    ZRParallelTiles::run(int(work.size()), [&](int index, int worker) {
        Scratch& own = scratches[size_t(worker)];
        if (own.across.empty()) {
            own.across.resize(size_t(span) * size_t(b.width));
            own.grown.resize(size_t(span));
            own.sums.resize(size_t(b.width));
        }
        const int y0 = work[size_t(index)] * kBand, y1 = std::min(b.height, y0 + kBand);
        auto slot = [&](int m) { return size_t(((m % span) + span) % span); };
        // Mask row m blurred across, where it can be non-zero.
        auto across = [&](int m) {
            auto& grown = own.grown[slot(m)];
            grown.clear();
            if (!rowHas(m))
                return;
            for (const auto& [x0, x1] : (*b.spans)[size_t(m)]) {
                const int from = std::max(0, x0 - r), to = std::min(b.width - 1, x1 + r);
                if (!grown.empty() && from <= grown.back().second + 1)
                    grown.back().second = std::max(grown.back().second, to);
                else
                    grown.emplace_back(from, to);
            }
            const uchar* row = b.mask + qsizetype(m) * b.maskStride;
            std::uint16_t* out = own.across.data() + slot(m) * size_t(b.width);
            for (const auto& [from, to] : grown) {
                // Source from - r .. to + r, zero beyond the mask.
                const int n = to - from + 1 + 2 * r;
                own.padded.assign(size_t(n), 0);
                const int s0 = std::max(0, from - r), s1 = std::min(b.width, to + r + 1);
                std::memcpy(own.padded.data() + (s0 - (from - r)), row + s0, size_t(s1 - s0));
                std::uint16_t* o = out + from;
                const int len = to - from + 1;
                for (int x = 0; x < len; ++x)
                    o[x] = 0;
                for (int k = 0; k < span; ++k) {
                    const std::uint16_t w = std::uint16_t(b.taps[k]);
                    const uchar* src = own.padded.data() + k;
                    for (int x = 0; x < len; ++x)
                        o[x] = std::uint16_t(o[x] + w * src[x]);
                }
            }
        };
        for (int m = y0 - r; m < y0 + r; ++m)
            across(m);
        for (int y = y0; y < y1; ++y) {
            across(y + r);
            const int dy = b.origin.y() + y;
            if (dy < 0 || dy >= b.targetHeight)
                continue;
            // Where any of the rows read has values.
            own.united.clear();
            for (int k = 0; k < span; ++k) {
                const auto& grown = own.grown[slot(y - r + k)];
                if (grown.empty())
                    continue;
                own.merged.clear();
                size_t i = 0, j = 0;
                while (i < own.united.size() || j < grown.size()) {
                    const auto next = j == grown.size() || (i < own.united.size() && own.united[i].first <= grown[j].first)
                        ? own.united[i++]
                        : grown[j++];
                    if (!own.merged.empty() && next.first <= own.merged.back().second + 1)
                        own.merged.back().second = std::max(own.merged.back().second, next.second);
                    else
                        own.merged.push_back(next);
                }
                own.united.swap(own.merged);
            }
            if (own.united.empty())
                continue;
            std::uint32_t* sums = own.sums.data();
            for (const auto& [from, to] : own.united)
                for (int x = from; x <= to; ++x)
                    sums[x] = 0;
            for (int k = 0; k < span; ++k) {
                const size_t at = slot(y - r + k);
                const std::uint32_t w = std::uint32_t(b.taps[k]);
                const std::uint16_t* h = own.across.data() + at * size_t(b.width);
                for (const auto& [from, to] : own.grown[at])
                    for (int x = from; x <= to; ++x)
                        sums[x] += w * h[x];
            }
            QRgb* out = reinterpret_cast<QRgb*>(b.target + qsizetype(dy) * b.targetStride) + b.origin.x();
            // The fill's coverage over this row of the target, at the shadow's columns.
            const int my = y + b.shift.y();
            const uchar* over = b.covered && my >= 0 && my < b.height ? b.mask + qsizetype(my) * b.maskStride : nullptr;
            for (const auto& [from, to] : own.united) {
                const int fromX = std::max(from, -b.origin.x());
                const int toX = std::min(to + 1, b.targetWidth - b.origin.x());
                for (int x = fromX; x < toX; ++x) {
                    const int mx = x + b.shift.x();
                    if (over && mx >= 0 && mx < b.width && over[mx] == 255)
                        continue;
                    const int alpha = int((((sums[x] + 128) >> 8) * std::uint32_t(b.shade) + 32768) >> 16);
                    if (alpha == 0)
                        continue;
                    // Source-over of a premultiplied pixel.
                    const QRgb s = b.premultiplied[std::min(alpha, 255)];
                    const QRgb d = out[x];
                    if (d == 0 || alpha >= 255) { // over nothing, or covering: the shadow itself
                        out[x] = s;
                        continue;
                    }
                    const int keep = 255 - alpha;
                    out[x] = qRgba(qRed(s) + (qRed(d) * keep + 127) / 255, qGreen(s) + (qGreen(d) * keep + 127) / 255,
                                   qBlue(s) + (qBlue(d) * keep + 127) / 255, alpha + (qAlpha(d) * keep + 127) / 255);
                }
            }
        }
    });
}

} // namespace

CorePaintShadow::CorePaintShadow(const QColor& color, double blurRadius, const QPointF& offset)
    : m_color(color)
    , m_blurRadius(blurRadius)
    , m_offset(offset)
{
}

void CorePaintShadow::reserve(QSize devicePixels)
{
    // The area shadowed is the drawing's, grown by the blur, within the device grown by the blur.
    maskScratch(devicePixels.grownBy(QMargins(kTile / 2 + 2, kTile / 2 + 2, kTile / 2 + 2, kTile / 2 + 2)));
}

void CorePaintShadow::strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen) const
{
    // Generous bounds: half the width, the miter of sharp joins, antialiasing.
    const double margin = pen.widthF() * std::max(1.0, pen.miterLimit()) + 2.0;
    const QRectF bounds = path.controlPointRect().adjusted(-margin, -margin, margin, margin);
    drawWithShadow(painter, bounds, [&](QPainter& target) { target.strokePath(path, pen); });
}

void CorePaintShadow::drawWithShadow(QPainter& painter, const QRectF& bounds,
                                     const std::function<void(QPainter&)>& draw, const QRegion* coverage) const
{
    render(painter, bounds, draw, coverage, nullptr);
}

void CorePaintShadow::fillWithShadow(QPainter& painter, const QRectF& bounds, const QList<QPolygonF>& polygons,
                                     Qt::FillRule rule, const QColor& color,
                                     const std::function<void(QPainter&)>& fallback, const QRegion* coverage) const
{
    const SolidFill solid{&polygons, rule, color};
    render(painter, bounds, fallback, coverage, color.alpha() == 255 ? &solid : nullptr);
}

void CorePaintShadow::render(QPainter& painter, const QRectF& bounds, const std::function<void(QPainter&)>& draw,
                             const QRegion* coverage, const SolidFill* solid) const
{
    QPaintDevice* device = painter.device();
    const QTransform toDevice = painter.combinedTransform();
    // The blur follows the painter's scale (device pixel ratio included).
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    const double sigma = std::max(m_blurRadius, 0.0) * scale * 0.5;
    // Tiles only look one tile beyond themselves, so the kernel stops at half a tile.
    const int radius = sigma > 0 ? std::min(kTile / 2, int(std::ceil(3.0 * sigma))) : 0;
    const QPointF deviceOffset = toDevice.map(m_offset) - toDevice.map(QPointF(0, 0));
    const QPoint shift(int(std::lround(deviceOffset.x())), int(std::lround(deviceOffset.y())));

    // Only coverage whose shadow can land on the device is rendered.
    QRect area = toDevice.mapRect(bounds).toAlignedRect().adjusted(-radius - 1, -radius - 1, radius + 1, radius + 1);
    if (device)
        area &= QRect(QPoint(0, 0), QSize(device->width(), device->height()))
                    .translated(-shift)
                    .adjusted(-radius, -radius, radius, radius);
    if (area.isEmpty() || m_color.alpha() == 0) {
        draw(painter);
        return;
    }

    MaskScratch& buffer = maskScratch(area.size());
    uchar* const scratch = buffer.data();
    const int scratchStride = buffer.stride;
    QImage mask(scratch, area.width(), area.height(), scratchStride, QImage::Format_Alpha8);
    const int width = mask.width(), height = mask.height();
    const int tilesX = (width + kTile - 1) / kTile, tilesY = (height + kTile - 1) / kTile;

    // Blend straight into an image target when nothing but plain source-over would apply.
    QImage* targetImage = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const bool direct = targetImage && targetImage->format() == QImage::Format_ARGB32_Premultiplied
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver && !painter.hasClipping()
        && painter.opacity() == 1.0;
    // A solid antialiased fill onto such a target: its coverage once, here, for mask and colour.
    const bool ownFill = solid && direct && painter.testRenderHint(QPainter::Antialiasing);
    std::vector<TileBox> boxes;
    // Onto an image the blur goes by rows and needs each row's stretches of coverage.
    RowSpans* const rowSpans = direct ? &rowSpansFor(height) : nullptr;
    if (ownFill) {
        const QTransform toMask = toDevice * QTransform::fromTranslate(-area.x(), -area.y());
        std::vector<QPolygonF> polygons;
        polygons.reserve(size_t(solid->polygons->size()));
        for (const QPolygonF& polygon : *solid->polygons)
            polygons.push_back(toMask.map(polygon));
        boxes = ZRCoverageRaster::fill(scratch, scratchStride, width, height, polygons, solid->rule, rowSpans);
    } else {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHints(painter.renderHints());
        maskPainter.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
        draw(maskPainter);
        boxes.resize(size_t(tilesX * tilesY));
    }
    // Tiles that can hold coverage: all of them, or those the caller's coverage touches (none
    // when the coverage came with its bounds).
    std::vector<char> searched(boxes.size(), coverage || ownFill ? 0 : 1);
    if (coverage && !ownFill) {
        for (const QRect& r : *coverage) {
            const QRect inMask = toDevice.mapRect(QRectF(r)).toAlignedRect().adjusted(-1, -1, 1, 1).translated(-area.topLeft())
                & QRect(0, 0, width, height);
            if (inMask.isEmpty())
                continue;
            for (int ty = inMask.top() / kTile; ty <= inMask.bottom() / kTile; ++ty)
                std::fill(searched.begin() + ty * tilesX + inMask.left() / kTile,
                          searched.begin() + ty * tilesX + inMask.right() / kTile + 1, 1);
        }
    }
    for (int y = 0; y < height && !ownFill; ++y) {
        const uchar* row = mask.constScanLine(y);
        const char* rowSearched = &searched[size_t((y / kTile) * tilesX)];
        for (int tx = 0; tx < tilesX; ++tx) {
            if (!rowSearched[tx])
                continue;
            const int start = tx * kTile, end = std::min(width, start + kTile);
            const int first = firstNonZero(row, start, end);
            if (first == end)
                continue;
            int last = end - 1;
            while (!row[last])
                --last;
            if (rowSpans) {
                auto& spans = (*rowSpans)[size_t(y)];
                if (!spans.empty() && spans.back().second + 1 >= first)
                    spans.back().second = last;
                else
                    spans.emplace_back(first, last);
            }
            TileBox& box = boxes[size_t((y / kTile) * tilesX + tx)];
            box.occupied = true;
            box.x0 = std::min(box.x0, first - start);
            box.x1 = std::max(box.x1, last - start);
            box.y0 = std::min(box.y0, y % kTile);
            box.y1 = std::max(box.y1, y % kTile);
        }
    }

    // Elsewhere a tile needs blurring when coverage lies in it or within the blur radius of its edge.
    std::vector<char> needed(boxes.size(), 0);
    for (int ty = 0; ty < tilesY && !direct; ++ty) {
        for (int tx = 0; tx < tilesX; ++tx) {
            const TileBox& box = boxes[size_t(ty * tilesX + tx)];
            if (!box.occupied)
                continue;
            const int fromX = box.x0 < radius ? -1 : 0, toX = box.x1 >= kTile - radius ? 1 : 0;
            const int fromY = box.y0 < radius ? -1 : 0, toY = box.y1 >= kTile - radius ? 1 : 0;
            for (int dy = fromY; dy <= toY; ++dy)
                for (int dx = fromX; dx <= toX; ++dx) {
                    const int nx = tx + dx, ny = ty + dy;
                    if (nx >= 0 && ny >= 0 && nx < tilesX && ny < tilesY)
                        needed[size_t(ny * tilesX + nx)] = 1;
                }
        }
    }

    const std::vector<int> taps = gaussianTaps(std::max(sigma, 1e-6), radius);
    const int span = 2 * radius + 1;
    const int padded = kTile + 2 * radius;
    // Premultiplied shadow pixel for each blurred coverage value.
    const int shade = int(std::lround(m_color.alphaF() * 256.0));
    QRgb premultiplied[256];
    for (int a = 0; a < 256; ++a)
        premultiplied[a] = qRgba((m_color.red() * a + 127) / 255, (m_color.green() * a + 127) / 255,
                                 (m_color.blue() * a + 127) / 255, a);

    QImage tile;
    if (!direct)
        tile = QImage(kTile, kTile, QImage::Format_ARGB32_Premultiplied);

    // Composite in device pixels: undo the device pixel ratio the painter applies on its own.
    const double ratio = device ? device->devicePixelRatio() : 1.0;
    painter.save();
    painter.setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    // Elsewhere tile by tile, each drawn where it has pixels.
    std::vector<int> neededTiles;
    for (int i = 0; i < tilesX * tilesY; ++i)
        if (needed[size_t(i)])
            neededTiles.push_back(i);
    struct BlurScratch {
        std::vector<uchar> source;
        std::vector<char> sourceRowUsed;
        std::vector<int> rowFrom, rowTo;
        std::vector<std::uint16_t> horizontal;
    };
    std::vector<BlurScratch> scratches(direct ? 0 : 1);
    for (BlurScratch& s : scratches) {
        s.source.resize(size_t(padded * padded));
        s.sourceRowUsed.resize(size_t(padded));
        s.rowFrom.resize(size_t(padded));
        s.rowTo.resize(size_t(padded));
        s.horizontal.resize(size_t(padded * kTile));
    }
    uchar* const targetBits = direct ? targetImage->bits() : nullptr;
    const qsizetype targetStride = direct ? targetImage->bytesPerLine() : 0;
    const int targetWidth = direct ? targetImage->width() : 0, targetHeight = direct ? targetImage->height() : 0;
    const uchar* const maskBits = mask.constBits();
    const qsizetype maskStride = mask.bytesPerLine();
    auto blurTile = [&](int index, BlurScratch& own) {
        const int tx = index % tilesX, ty = index / tilesX;
        std::vector<uchar>& source = own.source;
        std::vector<char>& sourceRowUsed = own.sourceRowUsed;
        std::vector<int>& rowFrom = own.rowFrom;
        std::vector<int>& rowTo = own.rowTo;
        std::vector<std::uint16_t>& horizontal = own.horizontal;
        const int ox = tx * kTile, oy = ty * kTile;
        const int tw = std::min(kTile, width - ox), th = std::min(kTile, height - oy);
        // Only pixels within the blur radius of some coverage can be shadowed: the boxes of
        // this tile and its neighbours, grown by the radius, bound what is blurred here.
        int bx0 = tw, by0 = th, bx1 = -1, by1 = -1;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = tx + dx, ny = ty + dy;
                if (nx < 0 || ny < 0 || nx >= tilesX || ny >= tilesY)
                    continue;
                const TileBox& box = boxes[size_t(ny * tilesX + nx)];
                if (!box.occupied)
                    continue;
                bx0 = std::min(bx0, box.x0 + dx * kTile - radius);
                bx1 = std::max(bx1, box.x1 + dx * kTile + radius);
                by0 = std::min(by0, box.y0 + dy * kTile - radius);
                by1 = std::max(by1, box.y1 + dy * kTile + radius);
            }
        bx0 = std::max(bx0, 0), by0 = std::max(by0, 0);
        bx1 = std::min(bx1, tw - 1), by1 = std::min(by1, th - 1);
        if (bx1 < bx0 || by1 < by0)
            return;
        // Source rows by0 .. by1 + 2 radius feed output rows by0 .. by1.
        const int rows = th + 2 * radius;
        const int syEnd = std::min(rows, by1 + 2 * radius + 1);
        // The tile's neighbourhood, zero outside the mask; rows without coverage are skipped.
        const int mx0 = std::max(0, ox - radius), mx1 = std::min(width, ox + tw + radius);
        std::fill(sourceRowUsed.begin(), sourceRowUsed.end(), 0);
        for (int sy = by0; sy < syEnd; ++sy) {
            const int my = oy - radius + sy;
            uchar* row = &source[size_t(sy * padded)];
            if (my < 0 || my >= height)
                continue;
            const uchar* maskRow = maskBits + qsizetype(my) * maskStride;
            if (firstNonZero(maskRow, mx0, mx1) >= mx1)
                continue;
            std::memset(row, 0, size_t(padded));
            std::memcpy(row + (mx0 - (ox - radius)), maskRow + mx0, size_t(mx1 - mx0));
            sourceRowUsed[size_t(sy)] = 1;
            // A tile image is written whole.
            rowFrom[size_t(sy)] = bx0;
            rowTo[size_t(sy)] = bx1;
        }
        for (int sy = by0; sy < syEnd; ++sy) {
            std::uint16_t* out = &horizontal[size_t(sy * kTile)];
            if (!sourceRowUsed[size_t(sy)])
                continue;
            const uchar* in = &source[size_t(sy * padded)];
            const int from = rowFrom[size_t(sy)], to = rowTo[size_t(sy)];
            // Tap by tap over the row, which the compiler turns into vector code.
            for (int x = from; x <= to; ++x)
                out[x] = 0;
            for (int k = 0; k < span; ++k) {
                const std::uint16_t w = std::uint16_t(taps[size_t(k)]);
                const uchar* src = in + k;
                for (int x = from; x <= to; ++x)
                    out[x] = std::uint16_t(out[x] + w * src[x]);
            }
        }
        const int destX = area.x() + ox + shift.x(), destY = area.y() + oy + shift.y();
        bool any = false;
        for (int y = by0; y <= by1; ++y) {
            // The rows this output row reads, those with coverage.
            int used[2 * kTile + 1];
            int usedCount = 0;
            for (int k = 0; k < span; ++k)
                if (sourceRowUsed[size_t(y + k)])
                    used[usedCount++] = k;
            const int fromX = bx0, toX = bx1 + 1;
            QRgb* out = reinterpret_cast<QRgb*>(tile.scanLine(y));
            if (!usedCount) {
                std::memset(out + bx0, 0, sizeof(QRgb) * size_t(bx1 - bx0 + 1));
                continue;
            }
            std::uint32_t sums[kTile];
            for (int x = fromX; x < toX; ++x)
                sums[x] = 0;
            for (int u = 0; u < usedCount; ++u) {
                const int k = used[u];
                const std::uint32_t w = std::uint32_t(taps[size_t(k)]);
                const std::uint16_t* h = &horizontal[size_t((y + k) * kTile)];
                const int from = std::max(fromX, rowFrom[size_t(y + k)]);
                const int to = std::min(toX, rowTo[size_t(y + k)] + 1);
                for (int x = from; x < to; ++x)
                    sums[x] += w * h[x];
            }
            for (int x = fromX; x < toX; ++x) {
                const std::uint32_t sum = sums[x];
                const int alpha = int((((sum + 128) >> 8) * std::uint32_t(shade) + 32768) >> 16);
                any |= alpha != 0;
                out[x] = premultiplied[std::min(alpha, 255)];
            }
        }
        if (any)
            painter.drawImage(QPoint(destX + bx0, destY + by0), tile, QRect(bx0, by0, bx1 - bx0 + 1, by1 - by0 + 1));
    };
    if (direct) {
        const RowBlur rows{maskBits, maskStride, width, height, rowSpans, radius, taps.data(), shade, premultiplied,
                           targetBits, targetStride, targetWidth, targetHeight,
                           QPoint(area.x() + shift.x(), area.y() + shift.y()), shift, ownFill};
        blurRows(rows);
    } else {
        for (const int i : neededTiles)
            blurTile(i, scratches[0]);
    }
    painter.restore();

    if (ownFill) {
        // The fill itself over the shadow, as Qt blends a solid colour of this coverage.
        const QRgb colour = qPremultiply(solid->color.rgba());
        // Along each row's stretches of coverage, in bands of rows on a few threads. The blur is
        // done with the mask: its coverage is zeroed as it is blended, instead of afterwards.
        constexpr int kBand = 32;
        ZRParallelTiles::run((height + kBand - 1) / kBand, [&](int band, int) {
            for (int y = band * kBand; y < std::min(height, band * kBand + kBand); ++y) {
                auto& spans = (*rowSpans)[size_t(y)];
                if (spans.empty())
                    continue;
                uchar* m = scratch + size_t(y) * size_t(scratchStride);
                const int dy = area.y() + y;
                QRgb* out = reinterpret_cast<QRgb*>(targetBits + qsizetype(dy) * targetStride) + area.x();
                for (const auto& [x0, x1] : spans) {
                    if (dy >= 0 && dy < targetHeight) {
                        const int fromX = std::max(x0, -area.x()), toX = std::min(x1 + 1, targetWidth - area.x());
                        for (int x = firstNonZero(m, fromX, toX); x < toX; x = firstNonZero(m, x + 1, toX)) {
                            const unsigned c = m[x];
                            if (c == 255) {
                                out[x] = colour;
                            } else {
                                const QRgb s = byteMul(colour, c);
                                out[x] = s + byteMul(out[x], 255 - qAlpha(s));
                            }
                        }
                    }
                    std::memset(m + x0, 0, size_t(x1 - x0 + 1));
                }
            }
        });
    }

    for (int ty = 0; ty < tilesY && !ownFill; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
            if (!boxes[size_t(ty * tilesX + tx)].occupied)
                continue;
            const int ox = tx * kTile, oy = ty * kTile;
            const int tw = std::min(kTile, width - ox), th = std::min(kTile, height - oy);
            for (int y = oy; y < oy + th; ++y)
                std::memset(scratch + size_t(y) * size_t(scratchStride) + size_t(ox), 0, size_t(tw));
        }

    if (!ownFill)
        draw(painter);
}
