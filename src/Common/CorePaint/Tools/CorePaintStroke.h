#pragma once
// Stroking as the tools need it, on top of Qt's stroker: a subpath of zero length with round
// caps still gives a round dot of the pen's width, and a closed figure no wider than the pen
// is covered solidly (Qt's stroker can leave a hole where the inner edge turns inside out).
// Optionally over a drop shadow. Main thread (painting).
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegion>

class CorePaintShadow;

class CorePaintStroke {
public:
    // solidWhenNarrow (convex closed figures): when path's bounds are no wider or higher than the
    // pen, fill everything up to the stroke's outer edge. coverage (user space), when given,
    // holds every pixel the stroke and its shadow can touch: the shadow looks only there.
    static void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen,
                           const CorePaintShadow* shadow = nullptr, bool solidWhenNarrow = false,
                           const QRegion* coverage = nullptr);

    // The round dots that zero-length subpaths of path stand for (empty unless pen has round caps).
    static QPainterPath degenerateSubpathDots(const QPainterPath& path, const QPen& pen);
};
