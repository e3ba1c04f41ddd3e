#pragma once
// Antialiased coverage of polygons (the exact area of every pixel they cover, nonzero or
// odd-even rule) written into an 8-bit mask. Edges are accumulated in 64 x 64 tiles only where
// they pass, and each tile row is summed only between its edges, so a long thin outline costs
// the length of its edges, not its bounding box or the tiles it crosses; and it all runs
// on the calling thread (Qt's rasteriser hands fills of a few hundred spans to its thread pool,
// which costs more than the fill for a stroke's thin pieces). Any thread; one accumulation pool
// per thread, kept between calls (as large as the most tiles one call touched, 16 KB each).
#include <QPolygonF>
#include <Qt>

#include <utility>
#include <vector>

class ZRCoverageRaster {
public:
    static constexpr int kTile = 64;

    // Where a tile of the mask received coverage, in pixels inside the tile (inclusive).
    struct TileBounds {
        bool occupied = false;
        int x0 = kTile, y0 = kTile, x1 = -1, y1 = -1;
    };

    // Writes the coverage (0 to 255) of polygons (mask pixels, closed implicitly) into mask, a
    // width x height buffer of stride bytes per row that is zero wherever coverage can land; the
    // mask is left untouched where the coverage is 0. Answers the bounds per tile, tiles row by
    // row ((width + 63) / 64 per row).
    // Per row of the mask, the stretches [x0, x1] (inclusive, sorted) that hold all its coverage.
    using RowSpans = std::vector<std::vector<std::pair<int, int>>>;

    // rowSpans, when given, has at least height empty rows and receives each row's stretches.
    static std::vector<TileBounds> fill(unsigned char* mask, int stride, int width, int height,
                                        const std::vector<QPolygonF>& polygons, Qt::FillRule rule,
                                        RowSpans* rowSpans = nullptr);
};
