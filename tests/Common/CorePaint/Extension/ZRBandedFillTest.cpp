/*
 * Compares ZRBandedFill::fillPath with a single QPainter::fillPath, pixel by pixel. Each case is
 * rendered twice by the same lambda, which sets up the image, the pixel ratio and the optional
 * flip, so the two images differ only in the fill call. The test then looks at the largest alpha
 * difference and makes sure that something was painted at all.
 */
#include "Common/CorePaint/Extension/ZRBandedFill.h"

#include <QImage>
#include <QPainterPathStroker>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

QPainterPath stroked(const QPainterPath& path, double width, Qt::PenJoinStyle join, Qt::PenCapStyle cap = Qt::SquareCap)
{
    QPainterPathStroker stroker(QPen(Qt::black, width, Qt::SolidLine, cap, join));
    return stroker.createStroke(path);
}

TEST(ZRBandedFillTest, SamePixelsAsOneFill)
{
    QPainterPath diagonal;
    diagonal.moveTo(10, 10);
    diagonal.lineTo(590, 390);
    QPainterPath zigzag;
    zigzag.moveTo(10, 200);
    for (int i = 1; i < 40; ++i)
        zigzag.lineTo(10 + 14 * i, i % 2 ? 20 : 380);
    QPainterPath star; // crosses itself: winding matters
    // Each vertex lies 144 degrees on from the last, on a circle of radius 190 around (300, 200),
    // so the fifth line returns to the start at (300, 10).
    star.moveTo(300, 10);
    for (int k = 1; k <= 5; ++k)
        star.lineTo(300 + 190 * std::sin(k * 4 * M_PI / 5), 200 - 190 * std::cos(k * 4 * M_PI / 5));
    QPainterPath curve; // crosses itself
    curve.moveTo(50, 50);
    curve.cubicTo(600, 100, -100, 300, 500, 350);
    curve.lineTo(50, 380);
    QPainterPath ring = star;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRect(QRectF(250.3, 150.7, 100, 100));
    // The last case moves the diagonal to run from (10, 310) to (590, 690). It leaves the 400 high
    // image at about x = 147, so a visible stretch remains and has to match although most of the
    // path is cut off.
    struct Case {
        const char* name;
        QPainterPath path;
        double ratio;
        bool flipped;
    } cases[] = {
        {"diagonal", stroked(diagonal, 4, Qt::MiterJoin), 1, false},
        {"diagonal flipped", stroked(diagonal, 7, Qt::MiterJoin), 1, true},
        {"zigzag", stroked(zigzag, 4, Qt::BevelJoin), 1, true},
        {"star, winding", star, 1, false},
        {"curved, round caps and joins", stroked(curve, 10, Qt::RoundJoin, Qt::RoundCap), 1, true},
        {"ring, odd-even", ring, 1, true},
        {"diagonal at ratio 2", stroked(diagonal, 4, Qt::MiterJoin), 2, true},
        {"off the image", stroked(diagonal, 4, Qt::MiterJoin).translated(0, 300), 1, false},
    };
    for (const Case& c : cases) {
        const auto render = [&](const std::function<void(QPainter&)>& fill) {
            // The image grows with the ratio while the painter goes on working in 600 by 400
            // logical units, so the paths need no scaling of their own.
            QImage image(int(600 * c.ratio), int(400 * c.ratio), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (c.flipped) {
                // Together the two calls map y to 400 - y, which gives the painter a y-up space.
                painter.translate(0, 400);
                painter.scale(1, -1);
            }
            fill(painter);
            return image;
        };
        // Curves: against one fill of the same flattened outline, so that only the banding differs.
        const QImage expected = render([&](QPainter& p) {
            QPainterPath reference = c.path;
            // The case is picked by its name: a new case with curves needs "curved" in its name to
            // be compared with the flattened outline.
            if (std::string(c.name).find("curved") != std::string::npos) {
                reference = QPainterPath();
                reference.setFillRule(c.path.fillRule());
                // The polygons are painted through the same painter transform as the path itself,
                // so they have to be in the path's own coordinates.
                for (const QPolygonF& polygon : ZRBandedFill::outlineOf(c.path, p.combinedTransform()).polygons)
                    reference.addPolygon(polygon);
            }
            p.fillPath(reference, Qt::red);
        });
        const QImage banded = render([&](QPainter& p) { ZRBandedFill::fillPath(p, c.path, Qt::red); });
        // Both fills use the same red, so comparing alpha is enough. The count of painted pixels
        // keeps a case from passing because both images are empty.
        int worst = 0, painted = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                worst = std::max(worst, std::abs(qAlpha(expected.pixel(x, y)) - qAlpha(banded.pixel(x, y))));
                painted += qAlpha(expected.pixel(x, y)) != 0;
            }
        EXPECT_LE(worst, 4) << c.name; // fixed-point rounding at the cuts; a seam would be ~128
        EXPECT_GT(painted, 100) << c.name;
    }
}

} // namespace
