#include "Common/CorePaint/CorePaintTileSet.h"

#include <algorithm>

CorePaintTileSet::CorePaintTileSet(QSize imageSize)
{
    reset(imageSize);
}

void CorePaintTileSet::reset(QSize imageSize)
{
    m_imageSize = imageSize.isValid() ? imageSize : QSize(0, 0);
    m_columns = (m_imageSize.width() + kTileSize - 1) / kTileSize;
    m_rows = (m_imageSize.height() + kTileSize - 1) / kTileSize;
    m_marks.assign(size_t(m_columns) * size_t(m_rows), 0);
    m_count = 0;
}

void CorePaintTileSet::clear()
{
    if (m_count)
        std::fill(m_marks.begin(), m_marks.end(), 0);
    m_count = 0;
}

void CorePaintTileSet::add(const QRect& pixels)
{
    const QRect r = pixels & QRect(QPoint(0, 0), m_imageSize);
    if (r.isEmpty())
        return;
    for (int ty = r.top() / kTileSize; ty <= r.bottom() / kTileSize; ++ty)
        for (int tx = r.left() / kTileSize; tx <= r.right() / kTileSize; ++tx) {
            unsigned char& mark = m_marks[size_t(ty) * size_t(m_columns) + size_t(tx)];
            m_count += mark ? 0 : 1;
            mark = 1;
        }
}

void CorePaintTileSet::add(const CorePaintTileSet& other)
{
    if (other.m_imageSize != m_imageSize) {
        other.forEachRect([this](const QRect& r) { add(r); });
        return;
    }
    for (size_t i = 0; i < m_marks.size(); ++i)
        if (other.m_marks[i] && !m_marks[i]) {
            m_marks[i] = 1;
            ++m_count;
        }
}

void CorePaintTileSet::forEachRect(const std::function<void(const QRect&)>& visit) const
{
    if (!m_count)
        return;
    const QRect image(QPoint(0, 0), m_imageSize);
    for (int ty = 0; ty < m_rows; ++ty) {
        const unsigned char* row = &m_marks[size_t(ty) * size_t(m_columns)];
        for (int tx = 0; tx < m_columns;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            const int start = tx;
            while (tx < m_columns && row[tx])
                ++tx;
            visit(QRect(start * kTileSize, ty * kTileSize, (tx - start) * kTileSize, kTileSize) & image);
        }
    }
}

std::vector<QRect> CorePaintTileSet::rects() const
{
    std::vector<QRect> out;
    forEachRect([&](const QRect& r) { out.push_back(r); });
    return out;
}
