#pragma once
// One undoable change of the canvas's committed image, kept compact: it starts as a full
// snapshot (sharing pixels with the image until the image is next written) and is then cut
// down to the 64 x 64-pixel tiles that differ from the image after the change. Applying it
// writes those pixels back bit for bit and returns the change that undoes the application.
// Main thread (the canvas's). Tiles are kept in image pixels, top row first, anchored at the
// image's bottom edge so that they stay valid when the canvas grows or shrinks. A tile that was
// wholly transparent (most of them: figures drawn on the empty canvas) keeps no pixels.
#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

class CorePaintImageChange {
public:
    static constexpr int kTileSize = 64;

    explicit CorePaintImageChange(const QImage& before);
    // An empty change of an image of that size, for captureTiles() to fill.
    explicit CorePaintImageChange(QSize imageSize);

    // Keeps, of the 64 x 64-pixel tiles that rects touch, those in which before and after differ,
    // with before's pixels: the change that takes after back to before there. Both images have
    // the change's size; rects are pixels, top row first.
    void captureTiles(const QImage& before, const QImage& after, const std::vector<QRect>& rects);
    // The pixel rectangles a compact change writes.
    std::vector<QRect> tileRects() const;

    // Keeps only the tiles in which the stored image differs from after; an image of another
    // size keeps the full snapshot.
    void compact(const QImage& after);
    bool isCompact() const;
    // Writes the stored pixels into image; answers the change that undoes this.
    std::shared_ptr<CorePaintImageChange> applyTo(QImage& image) const;
    // Bytes of pixel data and tile records this change holds.
    qint64 byteCount() const;
    int tileCount() const;

private:
    CorePaintImageChange() = default;
    struct Tile {
        QRect rect;    // pixels, top row first, for an image m_imageSize high
        QImage pixels; // null: transparent
    };
    // The tile of image at rect, without pixels where they are all transparent.
    static Tile tileOf(const QImage& image, const QRect& rect);

    QImage m_full;
    bool m_compact = false;
    QSize m_imageSize;
    QImage::Format m_format = QImage::Format_Invalid; // of the image the tiles came from
    std::vector<Tile> m_tiles;
};
