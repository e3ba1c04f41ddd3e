#pragma once
// Antialiased path filling in horizontal bands of device rows. Qt's antialiasing rasteriser
// slows down sharply for long slanted shapes (its cell pool overflows and it re-renders the
// whole outline per sub-band); cutting the outline into bands first keeps every fill small.
// The cut is one pass over the outline's edges, so long outlines stay linear.
// The pixels are those of QPainter::fillPath (curves may differ by a level or two of coverage).
// Main thread (painting).
#include <QBrush>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

class ZRBandedFill {
public:
    static constexpr int kBandRows = 32;

    // A path flattened once (user space), ready to be filled by painters of one scale.
    struct Outline {
        QList<QPolygonF> polygons;
        Qt::FillRule fillRule = Qt::WindingFill;
    };
    // Curves are flattened for a painter whose user-to-device transform is toDevice.
    static Outline outlineOf(const QPainterPath& path, const QTransform& toDevice);
    static void fillOutline(QPainter& painter, const Outline& outline, const QBrush& brush);

    // Fills path (the painter's user space, path's own fill rule) with brush.
    static void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush);
};
