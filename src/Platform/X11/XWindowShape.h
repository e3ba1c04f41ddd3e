#pragma once
// The two X Shape regions of a top-level widget's window, from QRegions in the widget's
// logical pixels (scaled by its devicePixelRatio, every touched device pixel included):
//   bounding region: what is a window at all; outside it the desktop beneath shows, with
//                    or without a compositor.
//   input region:    where the window takes the pointer; elsewhere clicks go to the window
//                    beneath. An empty input region makes the window fully click-through.
// The regions are kept on the widget and set again whenever Qt builds a new X window. Requests
// go on Qt's own connection, in order with what Qt draws.
// Main thread only; the caller owns the widget.
#include <QRegion>

class QWidget;

namespace XWindowShape {
void setInputRegion(QWidget* widget, const QRegion& region);
// The whole window takes the pointer again.
void resetInputRegion(QWidget* widget);
// `detailed`: a region of many rectangles that changes often (changeBoundingRegion), for which
// the server's work per change is kept short; the region read back from the server then holds
// one rectangle outside the window, which is no part of it.
void setBoundingRegion(QWidget* widget, const QRegion& region, bool detailed = false);
// Takes `removed` out of the bounding region, then puts `added` in, which leaves `result` (the
// caller knows it already): requests the size of the change (or of `result`, when smaller),
// however large and detailed the region (a drawing's painted pixels), sent ahead of the widget's next drawing, so that added
// pixels show with their content. Not a round trip. `callerPutsAdded`: the caller puts the pixels
// of `added` itself after this, so the server's exposure of them is not handed to Qt, which
// would put them again.
void changeBoundingRegion(QWidget* widget, const QRegion& removed, const QRegion& added, const QRegion& result,
                          bool callerPutsAdded = false);
// The whole rectangle is window again.
void resetBoundingRegion(QWidget* widget);
// True when the server has the Shape extension (always on Xvfb and Xorg).
bool isAvailable();
} // namespace XWindowShape
