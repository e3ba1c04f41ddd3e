/*
 * Computes the capture frame's layout, drag results, mode changes and placement on displays, in
 * functions that keep no state. The y axis points up, so QRectF's top() is the low edge and
 * bottom() the high one. Functions given a view size measure from the view's own origin, while
 * those given display frames work in the displays' coordinates. inputRects builds on marksFor,
 * outlineBand, dragRect and resizeRect, and keptReachable uses dragRect to find the handle it must
 * keep on a display.
 */
#include "Common/ZRCaptureRegion/ZRCaptureRegionGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZRCaptureRegionGeometry {

// Centres the image: 40 by 40 in a 400 by 300 view gives (180, 130, 40, 40).
QRectF dragRect(const QSizeF& viewSize, const QSizeF& imageSize)
{
    return QRectF(viewSize.width() / 2 - imageSize.width() / 2, viewSize.height() / 2 - imageSize.height() / 2,
                  imageSize.width(), imageSize.height());
}

QRectF resizeRect(const QSizeF& viewSize)
{
    // A 16-unit square 4 units from the right and low edges: a view 400 wide gives x from 380 to
    // 396.
    return QRectF(viewSize.width() - 20, 4, 16, 16);
}

QRectF outlineRect(const QSizeF& viewSize)
{
    return QRectF(kOutlineInset, kOutlineInset, viewSize.width() - 2 * kOutlineInset, viewSize.height() - 2 * kOutlineInset);
}

// Drags the low right corner while x and the high edge stay put. From y 100 and height 200, a
// delta of (30, -50) gives y 50 and height 250, with the high edge still at 300.
QRectF resizedFrame(const QRectF& startFrame, const QPointF& delta, const QSizeF& minSize, const QSizeF& maxSize)
{
    double x = startFrame.x();
    double y = startFrame.y() + delta.y();
    double width = std::max(0.0, startFrame.width() + delta.x());
    double height = std::max(0.0, startFrame.height() - delta.y());
    // An empty maxSize means no upper limit.
    if (!maxSize.isEmpty() && width > maxSize.width())
        width -= width - maxSize.width();
    else if (width < minSize.width())
        width += minSize.width() - width;
    if (!maxSize.isEmpty() && height > maxSize.height()) {
        // Height and y change by the same amount in opposite directions, so limiting the size does
        // not move the high edge.
        const double d = height - maxSize.height();
        height -= d;
        y += d;
    } else if (height < minSize.height()) {
        const double d = minSize.height() - height;
        height += d;
        y -= d;
    }
    return QRectF(x, y, width, height);
}

QRectF movedFrame(const QRectF& startFrame, const QPointF& delta)
{
    return startFrame.translated(delta);
}

QSizeF resizeLabelSize(const QSizeF& viewSize)
{
    return QSizeF(viewSize.width() - 2 * kFrameMargin, viewSize.height() - 2 * kFrameMargin);
}

QRectF resizeLabelRect(const QSizeF& viewSize, const QSizeF& textSize)
{
    // drawSize at (bounds x + 5, bounds y + 5): only the point's x is used.
    const double px = kOutlineInset;
    return QRectF(px + 2, viewSize.height() - kOutlineInset - textSize.height() - 2, textSize.width() + 4,
                  textSize.height());
}

Marks marksFor(qint64 displayMode)
{
    switch (displayMode) {
    case DisplayModeRegion:
        return {true, true, true, true, true};
    case DisplayModeFullScreen:
        return {true, true, false, true, true};
    case DisplayModeRegionCapturing:
        return {true, false, false, false, false};
    default:
        return {};
    }
}

qint64 beginCaptureMode(qint64 mode)
{
    if (mode == DisplayModeRegion)
        return DisplayModeRegionCapturing;
    if (mode == DisplayModeFullScreen)
        return DisplayModeFullScreenCapturing;
    // Modes without a capturing form pass through, so a second call changes nothing;
    // endCaptureMode undoes the step.
    return mode;
}

qint64 endCaptureMode(qint64 mode)
{
    if (mode == DisplayModeRegionCapturing)
        return DisplayModeRegion;
    if (mode == DisplayModeFullScreenCapturing)
        return DisplayModeFullScreen;
    return mode;
}

QList<QRectF> outlineBand(const QSizeF& viewSize, double width)
{
    // Centred on the outline's line, clipped to the view.
    const QRectF o = outlineRect(viewSize);
    const double half = width / 2;
    const QRectF outer = o.adjusted(-half, -half, half, half).intersected(QRectF(QPointF(0, 0), viewSize));
    const QRectF inner = o.adjusted(half, half, -half, -half);
    // A view too small for a hole inside the band gets the whole outer rectangle.
    if (inner.width() <= 0 || inner.height() <= 0)
        return {outer};
    // The low and high strips take the corners and the side strips only the inner height, so the
    // four do not overlap.
    return {
        QRectF(outer.left(), outer.top(), outer.width(), inner.top() - outer.top()),          // low edge
        QRectF(outer.left(), inner.bottom(), outer.width(), outer.bottom() - inner.bottom()), // high edge
        QRectF(outer.left(), inner.top(), inner.left() - outer.left(), inner.height()),       // left edge
        QRectF(inner.right(), inner.top(), outer.right() - inner.right(), inner.height()),    // right edge
    };
}

QList<QRectF> inputRects(qint64 displayMode, const QSizeF& viewSize, const QSizeF& cornerSize, const QSizeF& dragImageSize)
{
    const Marks marks = marksFor(displayMode);
    if (!marks.pointerFeedback)
        return {};
    QList<QRectF> rects = outlineBand(viewSize, 6);
    if (marks.corners) {
        const double w = viewSize.width(), h = viewSize.height(), cw = cornerSize.width(), ch = cornerSize.height();
        rects << QRectF(0, h - ch, cw, ch) << QRectF(0, 0, cw, ch) << QRectF(w - cw, h - ch, cw, ch)
              << QRectF(w - cw, 0, cw, ch);
    }
    if (marks.centreHandle)
        rects << dragRect(viewSize, dragImageSize);
    if (marks.resizeHandle)
        rects << resizeRect(viewSize);
    return rects;
}

QRectF regionForWindowFrame(const QRectF& windowFrame)
{
    double x = windowFrame.x(), y = windowFrame.y(), w = windowFrame.width(), h = windowFrame.height();
    // A side no longer than the margin is left alone. One between one and two margins long goes
    // negative, for example 1.5 margins less 2 gives -0.5, and is returned as 0.
    if (w > kFrameMargin) {
        x += kFrameMargin;
        w -= 2 * kFrameMargin;
    }
    if (h > kFrameMargin) {
        y += kFrameMargin;
        h -= 2 * kFrameMargin;
    }
    return QRectF(x, y, std::max(0.0, w), std::max(0.0, h));
}

std::optional<qsizetype> displayHolding(const QRectF& frame, const QList<QRectF>& displayFrames)
{
    std::optional<qsizetype> best;
    double bestArea = 0;
    for (qsizetype i = 0; i < displayFrames.size(); ++i) {
        const QRectF overlap = frame.intersected(displayFrames[i]);
        const double area = overlap.width() * overlap.height();
        // Strictly greater, so equal overlaps go to the earlier display and a zero area does not
        // count.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (!best) {
        // A frame with no area (or on no display): the display containing its centre.
        for (qsizetype i = 0; i < displayFrames.size(); ++i) {
            const QRectF& d = displayFrames[i];
            const QPointF c = frame.center();
            // Edges count as inside, so a centre on a shared edge goes to the earlier display;
            // with no match the result is nullopt.
            if (c.x() >= d.left() && c.x() <= d.right() && c.y() >= d.top() && c.y() <= d.bottom())
                return i;
        }
    }
    return best;
}

QRectF keptReachable(const QRectF& frame, const QSizeF& dragImageSize, const QList<QRectF>& displayFrames)
{
    if (displayFrames.isEmpty())
        return frame;
    // dragRect is relative to the window, so it is moved to the frame's origin before being
    // compared with displays.
    const QRectF handle = dragRect(frame.size(), dragImageSize).translated(frame.topLeft());
    for (const QRectF& d : displayFrames)
        if (d.contains(handle))
            return frame;
    // The shift that brings the handle onto each display; the smallest one wins.
    QPointF bestShift;
    double bestLength = std::numeric_limits<double>::infinity();
    for (const QRectF& d : displayFrames) {
        // Gives the shift for one axis: on a display from 0 to 1920, a handle from 1900 to 1940
        // needs -20 and one from -30 to 10 needs 30.
        auto axis = [](double lo, double hi, double dLo, double dHi) {
            if (hi - lo > dHi - dLo)
                return dLo - lo; // larger than the display: align its low edge
            if (lo < dLo)
                return dLo - lo;
            if (hi > dHi)
                return dHi - hi;
            return 0.0;
        };
        const QPointF shift(axis(handle.left(), handle.right(), d.left(), d.right()),
                            axis(handle.top(), handle.bottom(), d.top(), d.bottom()));
        const double length = std::hypot(shift.x(), shift.y());
        if (length < bestLength) {
            bestLength = length;
            bestShift = shift;
        }
    }
    // The whole frame moves with its size unchanged; only the handle is fitted to the display, and
    // the rest may stick out.
    return frame.translated(bestShift);
}

QRectF panelFrameUnder(const QRectF& windowFrame, const QRectF& panelFrame, std::optional<double> visibleBottom)
{
    // Touches the window from below: window y 100 and panel height 60 give 40. With visibleBottom
    // at 50 the panel is raised to 50 and overlaps the window by 10.
    double y = windowFrame.y() - panelFrame.height();
    if (visibleBottom && y < *visibleBottom)
        y = *visibleBottom;
    return QRectF(windowFrame.x() + windowFrame.width() / 2 - panelFrame.width() / 2, y, panelFrame.width(),
                  panelFrame.height());
}

} // namespace ZRCaptureRegionGeometry
