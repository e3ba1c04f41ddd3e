#include "Common/CorePaint/CorePaintImageChange.h"

#include "Common/CorePaint/Extension/ZRParallelTiles.h"

#include <cstring>
#include <set>
#include <utility>

CorePaintImageChange::CorePaintImageChange(const QImage& before)
    : m_full(before)
    , m_imageSize(before.size())
{
}

CorePaintImageChange::CorePaintImageChange(QSize imageSize)
    : m_compact(true)
    , m_imageSize(imageSize)
{
}

CorePaintImageChange::Tile CorePaintImageChange::tileOf(const QImage& image, const QRect& rect)
{
    const size_t rowBytes = size_t(rect.width()) * size_t(image.depth() / 8);
    for (int row = rect.top(); row <= rect.bottom(); ++row) {
        const uchar* p = image.constScanLine(row) + size_t(rect.x()) * size_t(image.depth() / 8);
        // A row is clear when it equals itself moved by one byte and starts with zero.
        if (p[0] != 0 || (rowBytes > 1 && std::memcmp(p, p + 1, rowBytes - 1) != 0))
            return Tile { rect, image.copy(rect) };
    }
    return Tile { rect, QImage() };
}

void CorePaintImageChange::captureTiles(const QImage& before, const QImage& after, const std::vector<QRect>& rects)
{
    m_full = QImage();
    m_compact = true;
    m_imageSize = after.size();
    m_format = after.format();
    m_tiles.clear();
    if (before.size() != after.size() || before.format() != after.format() || after.isNull())
        return;
    const int bytesPerPixel = after.depth() / 8;
    const QRect bounds = after.rect();
    // Whole tiles of the image's own grid, each once, in the order rects reach them.
    std::set<std::pair<int, int>> seen;
    std::vector<QRect> tiles;
    for (const QRect& area : rects) {
        const QRect r = area & bounds;
        if (r.isEmpty())
            continue;
        const int x0 = r.left() / kTileSize * kTileSize, y0 = r.top() / kTileSize * kTileSize;
        for (int y = y0; y <= r.bottom(); y += kTileSize)
            for (int x = x0; x <= r.right(); x += kTileSize)
                if (seen.insert({x, y}).second)
                    tiles.push_back(QRect(x, y, kTileSize, kTileSize) & bounds);
    }
    // Compared and copied on a few threads (the images are only read); kept in that order.
    std::vector<Tile> kept(tiles.size());
    std::vector<char> differs(tiles.size(), 0);
    const uchar* const beforeBits = before.constBits();
    const uchar* const afterBits = after.constBits();
    const qsizetype beforeStride = before.bytesPerLine(), afterStride = after.bytesPerLine();
    ZRParallelTiles::run(int(tiles.size()), [&](int i, int) {
        const QRect& tile = tiles[size_t(i)];
        const size_t rowBytes = size_t(tile.width()) * size_t(bytesPerPixel);
        const size_t offset = size_t(tile.x()) * size_t(bytesPerPixel);
        bool different = false;
        for (int row = tile.top(); row <= tile.bottom() && !different; ++row)
            different = std::memcmp(beforeBits + qsizetype(row) * beforeStride + offset,
                                    afterBits + qsizetype(row) * afterStride + offset, rowBytes) != 0;
        if (!different)
            return;
        differs[size_t(i)] = 1;
        kept[size_t(i)] = tileOf(before, tile);
    });
    for (size_t i = 0; i < tiles.size(); ++i)
        if (differs[i])
            m_tiles.push_back(std::move(kept[i]));
}

std::vector<QRect> CorePaintImageChange::tileRects() const
{
    std::vector<QRect> rects;
    rects.reserve(m_tiles.size());
    for (const Tile& tile : m_tiles)
        rects.push_back(tile.rect);
    return rects;
}

void CorePaintImageChange::compact(const QImage& after)
{
    if (m_compact || m_full.isNull() || after.size() != m_full.size() || after.format() != m_full.format())
        return;
    const int bytesPerPixel = m_full.depth() / 8;
    m_tiles.clear();
    for (int y = 0; y < m_full.height(); y += kTileSize) {
        const int h = std::min(kTileSize, m_full.height() - y);
        for (int x = 0; x < m_full.width(); x += kTileSize) {
            const int w = std::min(kTileSize, m_full.width() - x);
            const size_t rowBytes = size_t(w) * size_t(bytesPerPixel);
            bool differs = false;
            for (int row = y; row < y + h && !differs; ++row) {
                const uchar* a = m_full.constScanLine(row) + size_t(x) * size_t(bytesPerPixel);
                const uchar* b = after.constScanLine(row) + size_t(x) * size_t(bytesPerPixel);
                differs = std::memcmp(a, b, rowBytes) != 0;
            }
            if (differs) {
                m_tiles.push_back(tileOf(m_full, QRect(x, y, w, h)));
            }
        }
    }
    m_imageSize = m_full.size();
    m_format = m_full.format();
    m_full = QImage();
    m_compact = true;
}

bool CorePaintImageChange::isCompact() const
{
    return m_compact;
}

std::shared_ptr<CorePaintImageChange> CorePaintImageChange::applyTo(QImage& image) const
{
    if (!m_compact) {
        auto inverse = std::make_shared<CorePaintImageChange>(image);
        const qreal dpr = image.isNull() ? m_full.devicePixelRatio() : image.devicePixelRatio();
        image = m_full;
        image.setDevicePixelRatio(dpr);
        inverse->compact(image);
        return inverse;
    }

    std::shared_ptr<CorePaintImageChange> inverse(new CorePaintImageChange());
    inverse->m_compact = true;
    inverse->m_imageSize = image.size();
    if (image.isNull() || m_tiles.empty())
        return inverse;
    if (m_format != QImage::Format_Invalid && image.format() != m_format)
        image.convertTo(m_format);
    inverse->m_format = image.format();
    const int bytesPerPixel = image.depth() / 8;
    // Anchored at the bottom edge: a canvas that changed height keeps its drawing at the same view points.
    const int dy = image.height() - m_imageSize.height();
    for (const Tile& tile : m_tiles) {
        const QRect placed = tile.rect.translated(0, dy);
        const QRect rect = placed & image.rect();
        if (rect.isEmpty())
            continue;
        inverse->m_tiles.push_back(tileOf(image, rect));
        const int sx = rect.x() - placed.x();
        const int sy = rect.y() - placed.y();
        const size_t rowBytes = size_t(rect.width()) * size_t(bytesPerPixel);
        for (int row = 0; row < rect.height(); ++row) {
            uchar* dst = image.scanLine(rect.y() + row) + size_t(rect.x()) * size_t(bytesPerPixel);
            if (tile.pixels.isNull())
                std::memset(dst, 0, rowBytes);
            else
                std::memcpy(dst, tile.pixels.constScanLine(sy + row) + size_t(sx) * size_t(bytesPerPixel), rowBytes);
        }
    }
    return inverse;
}

qint64 CorePaintImageChange::byteCount() const
{
    qint64 bytes = m_compact ? 0 : m_full.sizeInBytes();
    for (const Tile& tile : m_tiles)
        bytes += qint64(sizeof(Tile)) + tile.pixels.sizeInBytes();
    return bytes;
}

int CorePaintImageChange::tileCount() const
{
    return int(m_tiles.size());
}
