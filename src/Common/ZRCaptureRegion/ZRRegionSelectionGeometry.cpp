/*
 * Does the selection overlay's sums: what a release selects, where the labels go, and how
 * rectangles pass between view, screen and window-list space. Screen and view space count y
 * upwards and window-list space downwards from the main display's top, so conversions between them
 * need the main display's height, whichever display is involved. Labels and capture sizes share
 * one rounding helper, so the size shown matches the size captured.
 */
#include "Common/ZRCaptureRegion/ZRRegionSelectionGeometry.h"

#include <algorithm>
#include <cmath>

namespace ZRRegionSelectionGeometry {

namespace {
// Rounded up in single precision, then made an integer.
long ceilSingle(double value)
{
    // The cast drops tiny excesses before rounding: 100.000001 becomes 100 where a double would
    // give 101, while 120.2 still gives 121.
    return static_cast<long>(std::ceil(static_cast<float>(value)));
}
} // namespace

QRectF spannedRect(const QPointF& a, const QPointF& b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

std::optional<QRectF> releaseResult(bool hasHighlightWindow, const QRectF& selectionRect, bool dragging,
                                    const QPointF& mouseDownPoint, const QPointF& releasePoint)
{
    // A highlighted window wins even during a drag.
    if (hasHighlightWindow)
        return selectionRect;
    // A purely horizontal or vertical drag has a side of 0 and reports nothing.
    if (dragging && selectionRect.width() > 0 && selectionRect.height() > 0)
        return spannedRect(mouseDownPoint, releasePoint);
    return std::nullopt;
}

LocationLayout locationLayout(const QPointF& p, const QSizeF& viewSize, const QSizeF& xText, const QSizeF& yText)
{
    const double w1 = xText.width(), h1 = xText.height(), w2 = yText.width(), h2 = yText.height();
    // Both lines take the wider text's width, so they share their left and right edges.
    const double w = std::max(w1, w2);
    LocationLayout layout;
    double x;
    if (p.x() + w1 <= viewSize.width() && p.x() + w2 <= viewSize.width()) {
        layout.rightAligned = false;
        x = p.x() + 8;
    } else {
        layout.rightAligned = true;
        x = p.x() - w - 8;
    }
    // Below the pointer by default, above it when there is no room. With texts 40 and 50 wide and
    // 14 high in a view 1000 wide, a pointer at (970, 20) gives x = 970 - 50 - 8 = 912 and y0 =
    // 28; the X line sits above the Y line at 42.
    const double y0 = p.y() < h1 + h2 ? p.y() + 8 : p.y() - (h1 + h2) - 8;
    layout.xLine = QRectF(x, y0 + h2, w, h1 + 2);
    layout.yLine = QRectF(x, y0, w, h2);
    return layout;
}

QString xLocationText(const QPointF& p)
{
    return QStringLiteral("X: %1").arg(ceilSingle(p.x()));
}

QString yLocationText(const QPointF& p, double displayHeight)
{
    return QStringLiteral("Y: %1").arg(ceilSingle(displayHeight - p.y()));
}

QString sizeText(const QSizeF& size)
{
    return QStringLiteral("%1 X %2").arg(ceilSingle(size.width())).arg(ceilSingle(size.height()));
}

bool showsSizeLabel(const QRectF& selection)
{
    return selection.width() > 0 || selection.height() > 0;
}

QRectF selectionSizeLabelRect(const QRectF& selection, const QSizeF& textSize)
{
    const double top = selection.y() + selection.height();
    // For a selection (100, 200, 300 x 150) and a 60 x 14 text, the label is (102, 334, 64 x 14).
    return QRectF(selection.x() + 2, top - textSize.height() - 2, textSize.width() + 4, textSize.height());
}

QRectF windowRectInView(const QRectF& windowListRect, const QRectF& displayFrame, double mainHeight)
{
    // Window-list space to screen space, then relative to the display: on the main display
    // this is x - F.x and F.height - (y + height).
    const double screenY = mainHeight - (windowListRect.y() + windowListRect.height());
    return QRectF(windowListRect.x() - displayFrame.x(), screenY - displayFrame.y(), windowListRect.width(),
                  windowListRect.height());
}

QPointF viewToScreen(const QPointF& viewPoint, const QRectF& displayFrame)
{
    // topLeft() is simply the frame's (x, y), which is its bottom-left corner with y up.
    return viewPoint + displayFrame.topLeft();
}

QPointF screenToView(const QPointF& screenPoint, const QRectF& displayFrame)
{
    return screenPoint - displayFrame.topLeft();
}

QRectF globalRect(const QRectF& viewRect, const QRectF& displayFrame, double mainHeight)
{
    const QRectF moved = viewRect.translated(displayFrame.x(), displayFrame.y());
    // The height is not subtracted, so y marks the bottom edge: on a main display 1080 high, a
    // rectangle at y = 100 gives 980 whatever its height.
    return QRectF(moved.x(), mainHeight - moved.y(), moved.width(), moved.height());
}

QRectF captureRect(const QRectF& viewRect)
{
    // For example, (10.7, 20.9, 100.2 x 50) becomes (10, 20, 101 x 50).
    return QRectF(std::trunc(viewRect.x()), std::trunc(viewRect.y()), static_cast<double>(ceilSingle(viewRect.width())),
                  static_cast<double>(ceilSingle(viewRect.height())));
}

} // namespace ZRRegionSelectionGeometry
