#pragma once
// Pixel work on the canvas's two layers, the committed image and the overlay (both ARGB32
// premultiplied, one pixel per device pixel, the same size): composing them into the window's
// pixels, committing the overlay into the image, clearing. Source-over rounds as Qt's blends do,
// so that a composed preview and the committed figure are the same pixels. Main thread (the
// canvas's); the work on many rectangles is spread over a few threads (ZRParallelTiles).
#include <QImage>
#include <QPoint>
#include <QRect>

class QRegion;

class CorePaintLayers {
public:
    // image and then overlay over target's pixels in rect (the layers' pixels), placed offset
    // further in target. Safe to call for disjoint rectangles of one target on several threads.
    static void compose(QImage& target, const QImage& image, const QImage& overlay, const QRect& rect, QPoint offset);
    // The overlay's pixels in pixels, source-over into image, and cleared from the overlay.
    static void commit(QImage& image, QImage& overlay, const QRegion& pixels);
    // Transparent pixels there (clipped to the image).
    static void clear(QImage& image, const QRect& pixels);
    // The same for every rectangle of a region, on a few threads.
    static void clear(QImage& image, const QRegion& pixels);
};
