#pragma once
// The arithmetic of the selection overlay and of turning its report into a capture
// region: drag rectangles, label placement, window bounds in view coordinates, and
// the global and capture rectangles of a report. Pure functions, any thread.
// View coordinates: origin at the display's bottom-left corner, y up, points.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace ZRRegionSelectionGeometry {

// The rectangle spanned by two points: origin at the smaller x and y, sides the distances.
QRectF spannedRect(const QPointF& a, const QPointF& b);

// What a release reports, or none: the highlighted window's rectangle when one is
// highlighted; else the rectangle spanned by the press and release points when a drag
// left a rectangle with both sides above 0; else nothing.
std::optional<QRectF> releaseResult(bool hasHighlightWindow, const QRectF& selectionRect, bool dragging,
                                    const QPointF& mouseDownPoint, const QPointF& releasePoint);

// The two coordinate lines beside the pointer.
struct LocationLayout {
    QRectF xLine;     // the "X: …" line
    QRectF yLine;     // the "Y: …" line
    bool rightAligned; // near the right edge both lines sit left of the pointer, right-aligned
};
// p the pointer, viewSize the view's size, (w1, h1) and (w2, h2) the measured texts.
LocationLayout locationLayout(const QPointF& p, const QSizeF& viewSize, const QSizeF& xText, const QSizeF& yText);
// "X: %ld" and "Y: %ld": x, and y counted from the top of the display, rounded up in
// single precision.
QString xLocationText(const QPointF& p);
QString yLocationText(const QPointF& p, double displayHeight);

// "%ld X %ld" of a size, each side rounded up in single precision.
QString sizeText(const QSizeF& size);
// Whether a selection gets its size label: one side above 0 is enough.
bool showsSizeLabel(const QRectF& selection);
// The label inside the selection's top-left corner for a text of `textSize`.
QRectF selectionSizeLabelRect(const QRectF& selection, const QSizeF& textSize);

// A window's bounds (window-list space: origin at the main display's top-left, y down)
// in the view of the display whose screen-space frame is `displayFrame`; mainHeight is
// the main display's height. Not clipped.
QRectF windowRectInView(const QRectF& windowListRect, const QRectF& displayFrame, double mainHeight);
// A point of the view in screen space and back.
QPointF viewToScreen(const QPointF& viewPoint, const QRectF& displayFrame);
QPointF screenToView(const QPointF& screenPoint, const QRectF& displayFrame);

// A report's rectangle in global terms: moved by the display's origin, its y then counted
// down from the top of the main display (the rectangle's bottom-left corner in
// window-list space). Width and height unrounded.
QRectF globalRect(const QRectF& viewRect, const QRectF& displayFrame, double mainHeight);
// A report's rectangle made whole: x and y truncated towards zero, width and height rounded
// up in single precision.
QRectF captureRect(const QRectF& viewRect);

} // namespace ZRRegionSelectionGeometry
