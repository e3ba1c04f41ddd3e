#pragma once
// Antialiased path filling in horizontal bands of device rows. Qt's antialiasing rasteriser
// slows down sharply for long slanted shapes (its cell pool overflows and it re-renders the
// whole outline per sub-band); cutting the outline into bands first keeps every fill small.
// The pixels are those of QPainter::fillPath but for curves, which are flattened a little finer.
// Main thread (painting).
#include <QBrush>
#include <QPainter>
#include <QPainterPath>

class ZRBandedFill {
public:
    static constexpr int kBandRows = 32;

    // Fills path (the painter's user space, path's own fill rule) with brush.
    static void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush);
};
