/*
 * Checks ZRCoverageRaster::fill, which writes antialiased coverage into a byte mask and returns
 * bounds for tiles of 64 by 64 pixels. Each shape is flattened to polygons once, and these go both
 * to the rasterizer and to QPainter, so the comparison sees only the difference in coverage. The
 * same pass checks that covered pixels lie within the reported tile bounds and that the padding of
 * the rows stays untouched. A last test feeds polygons that cover nothing.
 */
#include "Common/CorePaint/Extension/ZRCoverageRaster.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Holds the largest difference and the pixel where it was first found; x and y stay -1 if the
// masks are identical. The number of covered pixels shows that the comparison had something to
// compare.
struct Worst {
    int difference = 0;
    int x = -1, y = -1;
    long covered = 0;
};

// Our coverage of path against Qt's antialiased fill of the same path into an alpha mask.
Worst compareWithQt(const QPainterPath& path, int w, int h)
{
    // Both fill the same polygons: curves flattened finely, as the canvas does.
    std::vector<QPolygonF> polygons;
    QPainterPath flat;
    flat.setFillRule(path.fillRule());
    // Flattening at four times the size and scaling back by 0.25 gives shorter segments than
    // flattening at the original size.
    for (const QPolygonF& polygon : path.toSubpathPolygons(QTransform::fromScale(4, 4))) {
        polygons.push_back(QTransform::fromScale(0.25, 0.25).map(polygon));
        flat.addPolygon(polygons.back());
    }
    QImage qt(w, h, QImage::Format_Alpha8);
    qt.fill(0);
    {
        QPainter p(&qt);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(flat, Qt::black);
    }
    const int stride = w + 13; // not a multiple of the tile
    std::vector<unsigned char> ours(size_t(stride) * size_t(h), 0);
    const std::vector<ZRCoverageRaster::TileBounds> tiles =
        ZRCoverageRaster::fill(ours.data(), stride, w, h, polygons, path.fillRule());
    // Rounds up, so a partly filled last column gets its tile: 300 pixels give 363 / 64 = 5
    // columns. The tiles are stored row by row, so pixel (130, 70) belongs to tile 1 * 5 + 2 = 7.
    const int tilesX = (w + 63) / 64;
    Worst worst;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int mine = ours[size_t(y) * size_t(stride) + size_t(x)];
            const int theirs = qt.constScanLine(y)[x];
            if (mine) {
                ++worst.covered;
                // Every covered pixel lies within its tile's bounds.
                const ZRCoverageRaster::TileBounds& b = tiles[size_t((y / 64) * tilesX + x / 64)];
                EXPECT_TRUE(b.occupied && x % 64 >= b.x0 && x % 64 <= b.x1 && y % 64 >= b.y0 && y % 64 <= b.y1)
                    << x << "," << y;
            }
            // The assignment replaces the whole struct, so the running count of covered pixels has
            // to be passed along.
            if (std::abs(mine - theirs) > worst.difference)
                worst = {std::abs(mine - theirs), x, y, worst.covered};
        }
    for (int y = 0; y < h; ++y) // nothing written beyond the width
        for (int x = w; x < stride; ++x)
            EXPECT_EQ(ours[size_t(y) * size_t(stride) + size_t(x)], 0) << x << "," << y;
    return worst;
}

struct Case {
    const char* name;
    std::function<QPainterPath()> path;
};

QPainterPath stroked(const QPainterPath& path, double width, Qt::PenJoinStyle join)
{
    QPen pen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, join);
    QPainterPath outline = QPainterPathStroker(pen).createStroke(path);
    // The outline of a stroke can overlap itself at joins and crossings; with the odd-even rule
    // such places would turn into holes.
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

} // namespace

TEST(ZRCoverageRasterTest, MatchesQtsAntialiasedFill)
{
    const Case cases[] = {
        {"stroked ellipse", [] {
             QPainterPath p;
             p.addEllipse(QRectF(10.3, 7.7, 280, 150));
             return stroked(p, 10, Qt::MiterJoin);
         }},
        {"stroked zigzag with miters", [] {
             QPainterPath p;
             p.moveTo(20, 20);
             p.lineTo(140, 60);
             p.lineTo(60, 150);
             p.lineTo(250.5, 171.25);
             return stroked(p, 7, Qt::MiterJoin);
         }},
        // A solid interior wider than a tile: the rows carry the coverage through tiles without edges.
        {"wide filled ellipse", [] {
             QPainterPath p;
             p.addEllipse(QRectF(3.5, 20.25, 290, 140));
             return p;
         }},
        {"nested squares, odd-even", [] {
             // Both rectangles run the same way round. The odd-even rule leaves the inner one out
             // as a hole, while the nonzero rule in the next case fills it, so the two cases tell
             // the rules apart.
             QPainterPath p;
             p.setFillRule(Qt::OddEvenFill);
             p.addRect(QRectF(10.5, 10.5, 200, 150));
             p.addRect(QRectF(40.25, 40.25, 100, 80));
             return p;
         }},
        {"nested squares, nonzero", [] {
             QPainterPath p;
             p.setFillRule(Qt::WindingFill);
             p.addRect(QRectF(10.5, 10.5, 200, 150));
             p.addRect(QRectF(40.25, 40.25, 100, 80));
             return p;
         }},
        // Beyond every side of the mask: only what lies inside is covered, as it would be.
        {"stroke past the edges", [] {
             QPainterPath p;
             p.moveTo(-40, 90);
             p.lineTo(150, -30);
             p.lineTo(360, 120);
             p.lineTo(120, 240);
             p.closeSubpath();
             return stroked(p, 12, Qt::RoundJoin);
         }},
        {"hairline sliver", [] {
             // The triangle is 0.3 pixels high at its right end and narrows to a point on the
             // left, so its coverage is faint throughout and rounding errors would show.
             QPainterPath p;
             p.moveTo(5, 100);
             p.lineTo(295, 101.5);
             p.lineTo(295, 101.8);
             p.closeSubpath();
             return p;
         }},
    };
    for (const Case& c : cases) {
        // The mask of 300 by 180 is no multiple of 64 in either direction: the last column of
        // tiles is 44 pixels wide and the last row 52 high.
        const Worst worst = compareWithQt(c.path(), 300, 180);
        EXPECT_LE(worst.difference, 6) << c.name << " at " << worst.x << "," << worst.y;
        EXPECT_GT(worst.covered, 0) << c.name;
    }
}

TEST(ZRCoverageRasterTest, NothingToCoverWritesNothing)
{
    std::vector<unsigned char> mask(size_t(100 * 70), 0);
    // The third polygon shares rows 10 to 60 with the mask, so only its x position keeps it out.
    // The second has two equal corners, so its edges run out and back along one line.
    const std::vector<QPolygonF> polygons{
        QPolygonF({QPointF(-50, -50), QPointF(-10, -50), QPointF(-10, -5)}),   // wholly outside
        QPolygonF({QPointF(20, 20), QPointF(80, 20), QPointF(80, 20)}),        // no area
        QPolygonF({QPointF(120, 10), QPointF(300, 10), QPointF(200, 60)}),     // right of the mask
    };
    const auto tiles = ZRCoverageRaster::fill(mask.data(), 100, 100, 70, polygons, Qt::WindingFill);
    // The mask of 100 by 70 needs two tiles each way. Unoccupied tiles are returned as well, so
    // the caller can index the result by position.
    EXPECT_EQ(tiles.size(), 4u);
    for (const auto& t : tiles)
        EXPECT_FALSE(t.occupied);
    EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](unsigned char c) { return c == 0; }));
}
