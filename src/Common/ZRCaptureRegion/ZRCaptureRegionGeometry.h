#pragma once
// The arithmetic of the capture-region frame and of keeping it in step with the region:
// handle rectangles, resize and move steps, what each display mode paints and where it
// takes the pointer, the region inside a frame window, the display that holds a frame,
// and the floating panel's place under the frame. Pure functions, any thread.
// View coordinates: origin at the view's bottom-left corner, y up; frames in screen space
// (origin at the main display's bottom-left corner, y up); all in points.
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace ZRCaptureRegionGeometry {

// The frame window is the capture area grown by this on every side.
constexpr double kFrameMargin = 6;
// The outline runs this far inside the window's edge (1 point outside the capture area).
constexpr double kOutlineInset = 5;
// The smallest frame window (a 120 x 120 capture area).
constexpr QSizeF kMinimumFrameSize{132, 132};

// The centre move handle: an image of `imageSize` centred in the bounds.
QRectF dragRect(const QSizeF& viewSize, const QSizeF& imageSize);
// The resize handle: 16 x 16, 4 points in from the right and bottom edges.
QRectF resizeRect(const QSizeF& viewSize);
// The outline's rectangle.
QRectF outlineRect(const QSizeF& viewSize);

// One resize step from the frame the press began with: the top-left corner stays and the
// bottom-right corner follows `delta` (screen space); sides below 0 become 0, then the
// frame grows to `minSize` keeping its top edge. `maxSize` empty means none.
QRectF resizedFrame(const QRectF& startFrame, const QPointF& delta, const QSizeF& minSize = kMinimumFrameSize,
                    const QSizeF& maxSize = QSizeF());
// One move step: the start frame moved by `delta`, same size.
QRectF movedFrame(const QRectF& startFrame, const QPointF& delta);

// The size label while resizing: the capture area's size, in the top-left corner of the outline.
QSizeF resizeLabelSize(const QSizeF& viewSize);
QRectF resizeLabelRect(const QSizeF& viewSize, const QSizeF& textSize);

// The display modes, as stored.
enum DisplayMode : qint64 {
    DisplayModeNone = 0,
    DisplayModeRegion = 1,
    DisplayModeFullScreen = 2,
    DisplayModeRegionCapturing = 3,
    DisplayModeFullScreenCapturing = 4,
};
struct Marks {
    bool outline = false;
    bool corners = false;
    bool centreHandle = false;
    bool resizeHandle = false;
    bool pointerFeedback = false;
};
// What a mode draws; any unknown mode draws nothing.
Marks marksFor(qint64 displayMode);
qint64 beginCaptureMode(qint64 mode);
qint64 endCaptureMode(qint64 mode);

// Where the view takes the pointer, in view coordinates: the outline band (a few points wide
// so it can be grabbed), the corner marks, the centre handle and the resize handle that the
// mode draws. Modes 0, 3 and 4 take nothing, so every click passes through.
QList<QRectF> inputRects(qint64 displayMode, const QSizeF& viewSize, const QSizeF& cornerSize, const QSizeF& dragImageSize);
// The band of the outline itself (1 point wide), for the painted parts of a shaped window.
QList<QRectF> outlineBand(const QSizeF& viewSize, double width);

// The capture area of a frame window: shrunk by 6 on each side where that side pair is
// longer than 6 points; negative sides become 0.
QRectF regionForWindowFrame(const QRectF& windowFrame);
// The index of the display that holds a frame: the one it overlaps most, else none.
std::optional<qsizetype> displayHolding(const QRectF& frame, const QList<QRectF>& displayFrames);
// A moved frame kept reachable: when its centre handle is not wholly on one display, the
// frame is shifted by the least amount that puts the handle on the display nearest to it.
QRectF keptReachable(const QRectF& frame, const QSizeF& dragImageSize, const QList<QRectF>& displayFrames);

// The floating panel's frame centred under the frame window, its top at the window's
// bottom, but not below the bottom of the visible area `visibleBottom` (none: no limit).
QRectF panelFrameUnder(const QRectF& windowFrame, const QRectF& panelFrame, std::optional<double> visibleBottom);

} // namespace ZRCaptureRegionGeometry
