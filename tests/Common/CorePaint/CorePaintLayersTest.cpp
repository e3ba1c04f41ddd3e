// A preview composed over the committed image shows the very pixels that committing it gives:
// which lets a release that commits its preview leave the window as it is.
#include "Common/CorePaint/CorePaintLayers.h"

#include <QImage>
#include <QRegion>
#include <gtest/gtest.h>

#include <random>

namespace {
// Premultiplied pixels: a third clear, a third opaque, the rest translucent.
QImage randomLayer(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned kind = random() % 3;
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : int(random() % 254) + 1;
            image.setPixel(x, y, qPremultiply(qRgba(int(random() % 256), int(random() % 256), int(random() % 256), a)));
        }
    return image;
}
} // namespace

TEST(CorePaintLayersTest, ComposedPreviewIsTheCommittedImage)
{
    const int w = 157, h = 93;
    QImage image = randomLayer(w, h, 1), overlay = randomLayer(w, h, 2);
    // The window's pixels start clear where the canvas repaints.
    QImage window(w + 10, h + 20, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    const QRegion strips = QRegion(3, 0, 60, 16) + QRegion(100, 16, 57, 16) + QRegion(0, 32, 157, 61);
    for (const QRect& r : strips)
        CorePaintLayers::compose(window, image, overlay, r, QPoint(10, 20));
    CorePaintLayers::commit(image, overlay, strips);
    int differing = 0, leftOnOverlay = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!strips.contains(QPoint(x, y)))
                continue;
            differing += window.pixel(x + 10, y + 20) != image.pixel(x, y);
            leftOnOverlay += qAlpha(overlay.pixel(x, y)) != 0 || overlay.pixel(x, y) != 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(leftOnOverlay, 0);
    // Outside the strips both layers are as they were.
    EXPECT_EQ(overlay.pixel(80, 5), randomLayer(w, h, 2).pixel(80, 5));
}
