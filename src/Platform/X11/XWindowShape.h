#pragma once
// The two X Shape regions of a top-level widget's window, from QRegions in the widget's
// logical pixels (scaled by its devicePixelRatio, every touched device pixel included):
//   bounding region: what is a window at all; outside it the desktop beneath shows, with
//                    or without a compositor.
//   input region:    where the window takes the pointer; elsewhere clicks go to the window
//                    beneath. An empty input region makes the window fully click-through.
// The regions are kept on the widget and set again whenever Qt builds a new X window.
// Main thread only; the caller owns the widget.
#include <QRegion>

class QWidget;

namespace XWindowShape {
void setInputRegion(QWidget* widget, const QRegion& region);
// The whole window takes the pointer again.
void resetInputRegion(QWidget* widget);
void setBoundingRegion(QWidget* widget, const QRegion& region);
// Changes the bounding region within `area` only, to `inArea` there: cheap for a small area of
// a large, detailed region (a drawing's painted pixels). Not a round trip.
void changeBoundingRegion(QWidget* widget, const QRegion& area, const QRegion& inArea);
// Adds `region` to the bounding region: one request, however detailed the region already is.
void addToBoundingRegion(QWidget* widget, const QRegion& region);
// The whole rectangle is window again.
void resetBoundingRegion(QWidget* widget);
// True when the server has the Shape extension (always on Xvfb and Xorg).
bool isAvailable();
} // namespace XWindowShape
