#pragma once
// Which rectangles of a shaped window to hand the server for a repaint. Without a compositor the
// X server clips every put of the annotation window against all rectangles of its detailed
// bounding region and keeps its damage rectangle by rectangle, so each put costs about as much
// as the region is detailed, whatever its size; it copies only what lies inside the region.
// Joining the repaint's rectangles into a few larger ones therefore costs only the painted pixels
// those cover beyond the repaint (they are current in the backing store, so putting them again
// is harmless). Pure functions; any thread.
#include <QRegion>

namespace ZRPaintFlushPlan {
// What one more put is taken to cost, in painted pixels copied: a guess of the order of one walk
// over a detailed region, not a measured figure.
inline constexpr qint64 kPutCost = 16384;
// Disjoint rectangles covering `repaint` (widget space, as banded by QRegion): neighbours within a
// band are joined, and a put grows down into the next band's pieces, wherever the pixels of
// `shape` (the window's bounding region, same space) a join adds cost less than the puts it saves.
QRegion flushRegion(const QRegion& repaint, const QRegion& shape, qint64 putCost = kPutCost);
} // namespace ZRPaintFlushPlan
