#include "Common/CorePaint/CorePaintLayers.h"

#include "Common/CorePaint/Extension/ZRParallelTiles.h"

#include <QRegion>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {
// Source-over of premultiplied pixels, rounded as Qt's own blends round.
inline QRgb over(QRgb source, QRgb dest)
{
    const unsigned keep = 255 - qAlpha(source);
    std::uint64_t t = ((std::uint64_t(dest) | (std::uint64_t(dest) << 24)) & 0x00ff00ff00ff00ffull) * keep;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffull) + 0x0080008000800080ull) >> 8;
    t &= 0x00ff00ff00ff00ffull;
    return source + QRgb(std::uint32_t(t) | std::uint32_t(t >> 24));
}
} // namespace

void CorePaintLayers::compose(QImage& target, const QImage& image, const QImage& overlay, const QRect& rect,
                              QPoint offset)
{
    const QRect inTarget = rect.translated(offset) & target.rect();
    const QRect source = inTarget.translated(-offset) & image.rect();
    // Through constBits: scanLine() would count a detach on every row, from several threads.
    uchar* const targetBits = const_cast<uchar*>(std::as_const(target).constBits());
    const uchar* const imageBits = image.constBits();
    const uchar* const overlayBits = overlay.constBits();
    const qsizetype targetStride = target.bytesPerLine(), imageStride = image.bytesPerLine(),
                    overlayStride = overlay.bytesPerLine();
    // A strip's rows are short and a row of the image apart, too far for the hardware to guess:
    // the lines of the three rows kAhead below are asked for while this one is composed (the
    // first few of each; along a row the hardware keeps up by itself).
    constexpr int kAhead = 2;
    const int left = source.left() & ~15;
    const int prefetchEnd = std::min(source.right() + 1, left + 4 * 16);
    for (int y = source.top(); y <= source.bottom(); ++y) {
        if (y + kAhead <= source.bottom()) {
            const qsizetype next = y + kAhead;
            for (int x = left; x < prefetchEnd; x += 16) {
                __builtin_prefetch(imageBits + next * imageStride + qsizetype(x) * 4);
                __builtin_prefetch(overlayBits + next * overlayStride + qsizetype(x) * 4);
                __builtin_prefetch(targetBits + (next + offset.y()) * targetStride + qsizetype(x + offset.x()) * 4, 1);
            }
        }
        const QRgb* a = reinterpret_cast<const QRgb*>(imageBits + qsizetype(y) * imageStride);
        const QRgb* b = reinterpret_cast<const QRgb*>(overlayBits + qsizetype(y) * overlayStride);
        QRgb* out = reinterpret_cast<QRgb*>(targetBits + qsizetype(y + offset.y()) * targetStride) + offset.x();
        const int end = source.right() + 1;
        for (int x = source.left(); x < end; ++x) {
            // Most of a strip is clear in both layers: it leaves the window's pixels as they are.
            while (x + 4 <= end) {
                std::uint64_t wa[2], wb[2];
                std::memcpy(wa, a + x, 16);
                std::memcpy(wb, b + x, 16);
                if (wa[0] | wa[1] | wb[0] | wb[1])
                    break;
                x += 4;
            }
            if (x >= end)
                break;
            const QRgb top = b[x];
            if (qAlpha(top) == 255) {
                out[x] = top;
                continue;
            }
            QRgb d = out[x];
            if (const QRgb under = a[x])
                d = d ? over(under, d) : under;
            if (top)
                d = d ? over(top, d) : top;
            out[x] = d;
        }
    }
}

void CorePaintLayers::commit(QImage& image, QImage& overlay, const QRegion& pixels)
{
    const QRegion inside = pixels & image.rect();
    const std::vector<QRect> rects(inside.begin(), inside.end());
    uchar* const imageBits = image.bits();
    uchar* const overlayBits = overlay.bits();
    const qsizetype imageStride = image.bytesPerLine(), overlayStride = overlay.bytesPerLine();
    ZRParallelTiles::run(int(rects.size()), [&](int i, int) {
        const QRect& r = rects[size_t(i)];
        for (int y = r.top(); y <= r.bottom(); ++y) {
            QRgb* top = reinterpret_cast<QRgb*>(overlayBits + qsizetype(y) * overlayStride);
            QRgb* out = reinterpret_cast<QRgb*>(imageBits + qsizetype(y) * imageStride);
            const int end = r.right() + 1;
            for (int x = r.left(); x < end; ++x) {
                // Most of a strip is clear: four pixels at a time past it.
                while (x + 4 <= end) {
                    std::uint64_t w[2];
                    std::memcpy(w, top + x, 16);
                    if (w[0] | w[1])
                        break;
                    x += 4;
                }
                if (x >= end)
                    break;
                if (const QRgb s = top[x]) {
                    out[x] = (qAlpha(s) == 255 || !out[x]) ? s : over(s, out[x]);
                    top[x] = 0;
                }
            }
        }
    });
}

void CorePaintLayers::clear(QImage& image, const QRect& pixels)
{
    const QRect rect = pixels & image.rect();
    if (rect.isEmpty())
        return;
    if (rect == image.rect()) {
        image.fill(Qt::transparent);
        return;
    }
    const int bytesPerPixel = image.depth() / 8;
    const size_t rowBytes = size_t(rect.width()) * size_t(bytesPerPixel);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memset(image.scanLine(y) + size_t(rect.x()) * size_t(bytesPerPixel), 0, rowBytes);
}

void CorePaintLayers::clear(QImage& image, const QRegion& pixels)
{
    const QRegion inside = pixels & image.rect();
    const std::vector<QRect> rects(inside.begin(), inside.end());
    if (rects.empty())
        return;
    uchar* const bits = image.bits(); // detached here, not on the threads
    const qsizetype stride = image.bytesPerLine();
    const int bytesPerPixel = image.depth() / 8;
    ZRParallelTiles::run(int(rects.size()), [&](int i, int) {
        const QRect& r = rects[size_t(i)];
        const size_t rowBytes = size_t(r.width()) * size_t(bytesPerPixel);
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(bits + qsizetype(y) * stride + qsizetype(r.x()) * bytesPerPixel, 0, rowBytes);
    });
}
