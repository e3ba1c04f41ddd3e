#pragma once
// Which 64 x 64-pixel tiles of an image something touched: marked from rectangles, read back as
// rectangles (whole tiles, runs of a tile row merged, clipped to the image). Lets the canvas and
// its tools clear, compare or copy only where a gesture drew, however large the image.
// Main thread (the canvas's). Pixels, top row first.
#include <QRect>
#include <QSize>

#include <functional>
#include <vector>

class CorePaintTileSet {
public:
    static constexpr int kTileSize = 64;

    CorePaintTileSet() = default;
    explicit CorePaintTileSet(QSize imageSize);

    QSize imageSize() const { return m_imageSize; }
    // Forgets every mark; a new size also changes the grid.
    void reset(QSize imageSize);
    void clear();
    bool isEmpty() const { return m_count == 0; }
    // Marks the tiles that pixels touches (clipped to the image).
    void add(const QRect& pixels);
    void add(const CorePaintTileSet& other);
    // The marked tiles, as rectangles of pixels: each a run of marked tiles in one tile row.
    void forEachRect(const std::function<void(const QRect&)>& visit) const;
    std::vector<QRect> rects() const;

private:
    QSize m_imageSize;
    int m_columns = 0, m_rows = 0, m_count = 0;
    std::vector<unsigned char> m_marks;
};
