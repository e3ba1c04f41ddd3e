#pragma once
// The X window behind a top-level QWidget, ready for requests on the framework's own
// connection. Qt talks to the server on a connection of its own; a window it has just
// created may not exist yet for another client, so the first use waits for Qt's requests
// to be processed. Main thread only.
class QWidget;

namespace XQtWindow {
// The widget's top-level X window, created when missing; 0 without X or a widget.
unsigned long nativeWindow(QWidget* widget);
// Waits until the server has processed every request Qt has sent so far.
void syncQtConnection();
// X Shape requests on Qt's connection, so that they reach the server in order with Qt's own
// drawing into the window (a region grown before the pixels for it are put, not after).
// `kind`, `operation` and `ordering` as in <X11/extensions/shape.h>; rectangles are device
// pixels relative to the window. Queued, not flushed.
struct ShapeRectangle {
    short x, y;
    unsigned short width, height;
};
void shapeRectangles(unsigned long window, int kind, int operation, const ShapeRectangle* rects, int count,
                     int ordering);
// `source`'s region of `kind` combined into `destination`'s by `operation`, at the same origin,
// on the server: no rectangles travel. Queued, not flushed.
void combineShape(unsigned long destination, int kind, int operation, unsigned long source);
// The whole window again for `kind` (a mask of None).
void resetShape(unsigned long window, int kind);
// Sends what Qt's connection has queued.
void flushQtConnection();
} // namespace XQtWindow
