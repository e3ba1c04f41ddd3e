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
// What one more put costs, in painted pixels copied (measured at 3840 x 2160 on Xvfb).
inline constexpr qint64 kPutCost = 16384;
// Rectangles covering `repaint` (widget space, as banded by QRegion), disjoint and in y order,
// each the bounding box of a run of the repaint's bands when the pixels of `shape` (the window's
// bounding region, same space) it adds cost less than the puts it saves.
QRegion flushRegion(const QRegion& repaint, const QRegion& shape, qint64 putCost = kPutCost);
} // namespace ZRPaintFlushPlan
