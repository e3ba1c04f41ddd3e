/*
 * Checks shadows at pixel level: images are painted through CorePaintShadow and compared with a
 * plain floating-point blur, with what should surround a filled square, or with a second way of
 * drawing the same stroke. A shared zigzag path runs across 64-pixel tile borders, where a blur
 * done tile by tile could show seams. Where a painter is flipped, point y and image row run in
 * opposite directions, which the pixel reads have to take into account. The tests keep no common
 * state and can run in any order.
 */
#include "Common/CorePaint/Extension/CorePaintShadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A canvas-like painter: y up, origin at the bottom-left corner.
void flipped(QPainter& painter, int height)
{
    // The scale applies to points before the translation, so y becomes height - y: with a height
    // of 200, y = 60 lands at 140. In the other order everything would end up above the image.
    painter.translate(0, height);
    painter.scale(1, -1);
}

QPainterPath zigzag()
{
    QPainterPath path;
    path.moveTo(20, 20);
    path.lineTo(140, 60);   // crosses the 64 and 128 tile columns
    path.lineTo(60, 150);   // and the 64 and 128 tile rows
    path.lineTo(250, 180);
    return path;
}

// Reference: the whole coverage blurred with a floating-point Gaussian.
std::vector<double> referenceShadow(const QImage& coverage, double sigma)
{
    // Three standard deviations on each side hold nearly the whole bell: sigma 1 gives r = 3 and
    // seven taps.
    const int w = coverage.width(), h = coverage.height(), r = int(std::ceil(3 * sigma));
    std::vector<double> taps(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += taps[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& t : taps)
        t /= sum;
    std::vector<double> horizontal(size_t(w * h)), out(size_t(w * h));
    // A Gaussian separates into a row pass and a column pass. The result between them stays in
    // double, so no rounding to 8 bits enters the reference. Taps beyond the border count as zero:
    // outside is transparent.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = -r; k <= r; ++k)
                if (x + k >= 0 && x + k < w)
                    s += taps[size_t(k + r)] * qAlpha(coverage.pixel(x + k, y));
            horizontal[size_t(y * w + x)] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = -r; k <= r; ++k)
                if (y + k >= 0 && y + k < h)
                    s += taps[size_t(k + r)] * horizontal[size_t((y + k) * w + x)];
            out[size_t(y * w + x)] = s;
        }
    return out;
}

TEST(CorePaintShadowTest, MatchesAWholeImageBlurAcrossTiles)
{
    const int w = 300, h = 200;
    const QPen pen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    QImage coverage(w, h, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        flipped(p, h);
        p.strokePath(zigzag(), pen);
    }
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    const CorePaintShadow shadow(QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f), 2.0, QPointF(1, 0));
    {
        QPainter p(&result);
        p.setRenderHint(QPainter::Antialiasing);
        flipped(p, h);
        shadow.strokePath(p, zigzag(), pen);
    }
    // A blur radius of 2 is matched by sigma 1, half the radius.
    const std::vector<double> expected = referenceShadow(coverage, 1.0);
    int compared = 0, shaded = 0;
    // x starts at 1 because the shifted shadow is read at x - 1.
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x) {
            if (qAlpha(coverage.pixel(x, y)) != 0)
                continue; // the stroke itself covers its shadow
            const double alpha = expected[size_t(y * w + x - 1)]; // shadow moved one pixel right
            const QRgb pixel = qUnpremultiply(result.pixel(x, y));
            ASSERT_NEAR(qAlpha(pixel), alpha, 2.0) << x << "," << y;
            if (qAlpha(pixel) > 0)
                ++shaded;
            if (qAlpha(pixel) >= 64) { // colour is exact enough once premultiplication leaves bits
                EXPECT_NEAR(qRed(pixel), 178.5, 1.5) << x << "," << y; // white level 0.7
                EXPECT_EQ(qRed(pixel), qGreen(pixel));
                EXPECT_EQ(qRed(pixel), qBlue(pixel));
            }
            ++compared;
        }
    EXPECT_GT(shaded, 500);
    EXPECT_GT(compared, w * h / 2);
}

TEST(CorePaintShadowTest, OffsetIsToTheRightOnly)
{
    QImage result(40, 40, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    const CorePaintShadow shadow(QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f), 2.0, QPointF(1, 0));
    {
        QPainter p(&result);
        flipped(p, 40);
        shadow.drawWithShadow(p, QRectF(10, 10, 20, 20), [](QPainter& t) { t.fillRect(QRectF(10, 10, 20, 20), Qt::blue); });
    }
    EXPECT_EQ(result.pixel(20, 20), qRgb(0, 0, 255));
    // One pixel beyond the right edge is darker than one beyond the left edge.
    EXPECT_GT(qAlpha(result.pixel(30, 20)), qAlpha(result.pixel(9, 20)));
    // Top and bottom are alike (no vertical offset).
    EXPECT_EQ(qAlpha(result.pixel(20, 9)), qAlpha(result.pixel(20, 30)));
    EXPECT_GT(qAlpha(result.pixel(20, 9)), 0);
    // The square ends before x = 30. One pixel of offset and the three-pixel reach of a sigma 1
    // blur bring the shadow to about x = 33, so 36 is clear; on the left the offset shortens it.
    EXPECT_EQ(qAlpha(result.pixel(36, 20)), 0); // beyond the blur
    EXPECT_EQ(qAlpha(result.pixel(5, 20)), 0);
}

TEST(CorePaintShadowTest, ShapesOffTheImageCostNothingAndDrawNothing)
{
    QImage result(50, 50, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    const CorePaintShadow shadow(Qt::gray, 2.0, QPointF(1, 0));
    {
        QPainter p(&result);
        shadow.drawWithShadow(p, QRectF(500, 500, 10, 10), [](QPainter& t) { t.fillRect(QRectF(500, 500, 10, 10), Qt::blue); });
    }
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(result.pixel(x, y), 0u);
}

} // namespace

namespace {

TEST(CorePaintShadowTest, DevicePixelRatioScalesOffsetAndBlur)
{
    const CorePaintShadow shadow(QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f), 2.0, QPointF(1, 0));
    const auto render = [&](double ratio) {
        // The image has more pixels but the painter still works in points, which is why flipped()
        // takes 40 at both ratios.
        QImage image(int(40 * ratio), int(40 * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        flipped(p, 40);
        shadow.drawWithShadow(p, QRectF(10, 10, 20, 20), [](QPainter& t) { t.fillRect(QRectF(10, 10, 20, 20), Qt::blue); });
        return image;
    };
    const QImage one = render(1), two = render(2);
    // The same point-space picture: the shadow right of the square reaches as far in points.
    EXPECT_EQ(two.pixel(40, 40), qRgb(0, 0, 255));
    EXPECT_GT(qAlpha(two.pixel(2 * 30 + 1, 40)), 0);
    EXPECT_EQ(qAlpha(two.pixel(2 * 36, 40)), 0);
    // Pixels 61 and 18 are each the second one beyond their edge of the square, which fills 20 to
    // 59, so the comparison is at equal distance.
    EXPECT_GT(qAlpha(two.pixel(2 * 30 + 1, 40)), qAlpha(two.pixel(2 * 10 - 2, 40)));
    EXPECT_NEAR(qAlpha(two.pixel(2 * 31, 40)), qAlpha(one.pixel(31, 20)), 40);
}

} // namespace

// The solid fill the stroking tools use computes its own coverage: it must look like the
// general path, which lets Qt draw the fill and the mask.
TEST(CorePaintShadowTest, SolidFillMatchesTheDrawnOne)
{
    const int w = 300, h = 200;
    const QPen pen(QColor(255, 0, 0), 10, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    // Both ways get the same flattened polygons, so differences come from filling and blurring,
    // not from geometry.
    const QList<QPolygonF> polygons = QPainterPathStroker(pen).createStroke(zigzag()).toSubpathPolygons();
    QPainterPath outline;
    // A stroke's outline overlaps itself at joins; with the odd-even rule the overlaps would
    // become holes. The same rule goes to fillWithShadow().
    outline.setFillRule(Qt::WindingFill);
    for (const QPolygonF& polygon : polygons)
        outline.addPolygon(polygon);
    const CorePaintShadow shadow(QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f), 2.0, QPointF(1, 0));
    auto render = [&](bool solid) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0, 0, 255, 100)); // something under it, to blend over
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        flipped(p, h);
        const auto draw = [&](QPainter& target) { target.fillPath(outline, pen.brush()); };
        if (solid)
            shadow.fillWithShadow(p, QRectF(0, 0, w, h), polygons, Qt::WindingFill, pen.color(), draw);
        else
            shadow.drawWithShadow(p, QRectF(0, 0, w, h), draw);
        return image;
    };
    const QImage general = render(false), own = render(true);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb a = general.pixel(x, y), b = own.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    // worst is the largest difference in any channel of any pixel; six of 255 levels leave room
    // for differences in antialiasing and rounding.
    EXPECT_LE(worst, 6);
    // The zigzag turns at (140, 60), which is row 200 - 1 - 60 = 139. Pure red shows that the blue
    // underneath does not come through.
    EXPECT_EQ(own.pixel(140, h - 1 - 60), qRgb(255, 0, 0)); // a corner of the stroke, opaque
}
