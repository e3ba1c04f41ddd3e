#pragma once
// The annotation canvas: a transparent widget over three bitmaps (the committed image, the
// overlay on which tools preview, and the floating selection), driving the current tool through
// press-drag-release gestures and keeping an undo history of the committed image.
// Main thread only. Owns its three images and its private undo manager; the tools, the
// delegate and an undo manager given by the window are not owned.
//
// Geometry is in view space: points, origin at the canvas's bottom-left corner, y up. The
// images are QImage ARGB32 premultiplied at the widget's device pixel ratio, stored top row
// first; widgetRectFromViewRect() and friends are the only conversions between the two. On a
// resize the pixels keep their view positions. Undo steps hold only the 64 x 64-pixel tiles a
// change touched (CorePaintImageChange), so undo restores the image bit for bit at little cost.
// A copy of the committed image as it was after the last gesture (the same size again) gives a
// gesture its undo step from the tiles the gesture changed, instead of a copy of the whole image;
// it is made once the events at hand are handled whenever it is stale, not by the next press.
// What a step costs follows what it changed, not the canvas's size: the overlay is wiped where
// the previous step asked to redraw, and a gesture's press repaints only what its tool drew.
#include "Common/CorePaint/CorePaintTileSet.h"
#include "Common/CorePaint/CorePaintViewDelegate.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QRectF>
#include <QWidget>

#include <algorithm>

#include <functional>
#include <memory>
#include <vector>

class CorePaintTool;
class CorePaintImageChange;
class QPainter;
class QTimer;
class ZRUndoManager;

class CorePaintView : public QWidget {
    Q_OBJECT
public:
    explicit CorePaintView(QWidget* parent = nullptr);
    // Created with the given frame (view size in points).
    explicit CorePaintView(const QSize& size, QWidget* parent = nullptr);
    ~CorePaintView() override;

    // --- properties
    const QImage& image() const;
    // Registers an undo step that sets the previous image back, stores image (converted to
    // the canvas's pixel format and device pixel ratio), tells the delegate, redraws.
    void setImage(const QImage& image);
    const QImage& tempTrackImage() const;
    // The floating selection's pixels; a null image while it is blank.
    const QImage& floatingSelectionImage() const;
    // The floating selection's size in points (delete and deselect set it to 8 x 8 and leave the pixels).
    QSizeF floatingSelectionSize() const;
    ZRUndoManager* undoManager() const;
    // The window's undo manager (not owned); null goes back to the canvas's private one.
    void setUndoManager(ZRUndoManager* undoManager);
    CorePaintTool* currentTool() const;
    void setCurrentTool(CorePaintTool* tool);
    CorePaintTool* selectionTool() const;
    void setSelectionTool(CorePaintTool* tool);
    CorePaintViewDelegate* delegate() const;
    void setDelegate(CorePaintViewDelegate* delegate);
    QPointF initialPos() const;
    // The tools' previous position, handed to them by reference.
    QPointF& lastPos();
    // What one more rectangle of repaint costs the window's way to the screen, in pixels of area;
    // tools that trade area for fewer rectangles use it. 0 (the default) leaves them their own
    // figure, measured with a compositor.
    int repaintRectCost() const { return m_repaintRectCost; }
    void setRepaintRectCost(int pixels) { m_repaintRectCost = std::max(0, pixels); }
    // Takes the tools' and gestures' repaints (widget space) in place of update() while set, for
    // a window that composes and shows them itself; false leaves the region to update().
    using RepaintSink = std::function<bool(const QRegion& widgetRegion)>;
    void setRepaintSink(RepaintSink sink) { m_repaintSink = std::move(sink); }
    // Composes the layers over widgetRegion into target (ARGB32 premultiplied, ratio 1) with the
    // widget's origin at `origin` in it, as a repaint does, a few rectangles at a time on the
    // workers. False when they do not map onto it one to one (a floating selection shows, the
    // formats or ratios differ); nothing is written then.
    bool composeInto(QImage& target, const QRegion& widgetRegion, QPoint origin) const;
    bool composesInto(const QImage& target) const;

    // --- drawing operations
    void undo();
    void redo();
    // Wipes the committed image and forgets all undo steps.
    void clear();
    // Fills the whole overlay with transparent pixels and redraws.
    void clearMarkersBuffer();
    // Finishes the text tool if it is current: its text goes into the committed image as one
    // undo step; an empty box goes away without a trace.
    void applyTextTool();
    void paintToolWillChange();
    void paintToolDidChange();

    // --- what the tools use
    // The drawing target of the running callback (painting in view space, antialiased, its state
    // saved and restored around the callback), null outside one. Opened on the first call.
    QPainter* drawingPainter() const;
    // Redraw requests in view space. During a callback they also say where it drew: the overlay
    // is wiped there before the next preview, and a gesture's undo step keeps the committed
    // image's pixels there.
    void setNeedsDisplayInRect(const QRectF& rect);
    // The same for a region of whole points in view space.
    void setNeedsDisplayInRegion(const QRegion& viewRegion);
    void setNeedsDisplay();
    // Pixels of the committed image (image space) that the running callback changed without
    // asking for a redraw, since they already show (a preview committed as it stands).
    void noteImageChangeInPixels(const QRect& pixels);
    // The same for a region of whole points in view space.
    void noteImageChangeInRegion(const QRegion& viewRegion);
    // Image-space rectangle (device pixels, top row first) covering a view rectangle.
    QRect imagePixelRectFromViewRect(const QRectF& rect) const;
    // Flips between view space and widget space (top-left origin, y down): rectangles flip
    // geometrically; an event position names a pixel, so widget (x, y) is view (x, h - 1 - y).
    QRectF widgetRectFromViewRect(const QRectF& rect) const;
    QRectF viewRectFromWidgetRect(const QRectF& rect) const;
    QPointF viewPointFromWidgetPoint(const QPointF& point) const;
    QPointF widgetPointFromViewPoint(const QPointF& point) const;
    // Draws into the committed image through a painter in widget space (top-left, y down),
    // e.g. a rendered widget. Not an undo step; marks nothing for redraw.
    void drawIntoImageInWidgetSpace(const std::function<void(QPainter&)>& draw);

    // --- selection and clipboard
    QRectF selectionFrame() const;
    void setSelectionFrame(const QRectF& frame);
    QPainterPath selectionPath() const;
    void setSelectionPath(const QPainterPath& path);
    bool hasSelectionPath() const;
    void clearSelectionPath();
    double selectionAlpha() const;
    double selectionPhase() const;
    float selectionTimerDelta() const;
    bool isSelectionTimerRunning() const;
    bool drawSelectionHighlight() const;
    void setDrawSelectionHighlight(bool draw);

    void copy();
    void cut();
    void paste();
    void deleteSelection(); // the delete: action
    void selectAll();
    void deselectAll();
    void moveLeft();
    void moveRight();
    void moveUp();
    void moveDown();
    void moveSelectionBy(float dx, float dy);
    void removeSelection();
    // Commits the floating selection into the committed image as one undo step.
    void drawSelectionBuffer();
    void clearSelectionBuffer();
    void selectionHighlightNeedsDisplayForRect(const QRectF& rect);
    void animateSelection();
    void startSelectionAnimation();
    void stopSelectionAnimation();

    // The clipboard formats: TIFF first (the canvas's own exchange format), then PNG.
    static const char* const kTiffMimeType; // "image/tiff"
    static const char* const kPngMimeType;  // "image/png"
    // A pasted picture whose pixels would take more than this is refused; a smaller one larger
    // than the canvas is shown at the canvas's size.
    static constexpr int kPasteDecodeLimitMB = 256;

    // --- gesture (public so that tests and benchmarks can drive it without events)
    // Positions are view points before the half-point adjustment.
    void trackingPress(QPointF position);
    void trackingDrag(QPointF position);
    void trackingRelease(QPointF position);
    bool isTracking() const;
    // Pixel bytes held by the undo and redo history of the committed image.
    qint64 undoHistoryByteCount() const;
    // The history is kept under this many bytes: after a gesture the oldest steps go first.
    static constexpr qint64 kUndoHistoryByteLimit = 256LL << 20;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Target { Overlay, Image };

    void setUp(const QSize& size);
    // Notes where the running callback drew (see setNeedsDisplayInRegion); redraws there if asked.
    void markRegion(const QRegion& viewRegion, bool redraw);
    // update() unless the sink takes the region.
    void requestRepaint(const QRegion& widgetRegion);
    void limitUndoHistory();
    QPointF adjustedPosition(QPointF viewPosition) const;
    void resetCursorRects();
    void clearOverlay();
    void callTool(Target target, void (CorePaintTool::*callback)(QPointF&, QPointF), QPointF to);
    std::shared_ptr<CorePaintImageChange> registerImageSnapshot();
    void compactPendingSnapshots();
    void finishOpenGesture();
    void clearOverlayFully();
    // The overlay's pixels there, source-over into the committed image (image pixels), and
    // cleared from the overlay.
    void commitOverlay(const QRegion& pixels);
    void markOverlayDrawn(const QRect& pixels);
    // The copy of the committed image behind the gestures' undo steps: made again when it is
    // stale, brought up to date where a gesture or an undo changed the image.
    void ensureImageBefore();
    void syncImageBefore(const std::vector<QRect>& pixels);
    void invalidateImageBefore();
    void prepareImageBeforeSoon();
    void applyImageChange(const std::shared_ptr<CorePaintImageChange>& change);
    void registerImageChange(const std::shared_ptr<CorePaintImageChange>& change);
    bool currentToolIsTextTool() const;
    QString currentToolText() const;
    QImage blankImage(const QSize& size) const;
    void imageDidChange();
    void setFloatingSelectionImageSize(const QSizeF& size);

    QPointF m_initialPos;
    QPointF m_lastPos;
    QRectF m_selectionFrame;
    QPainterPath m_selectionPath;
    bool m_hasSelectionPath = false;
    double m_selectionAlpha = 1.0;
    double m_selectionPhase = 0.0;
    int m_repaintRectCost = 0;
    RepaintSink m_repaintSink;
    QTimer* m_selectionTimer = nullptr;
    float m_selectionTimerDelta = -0.2f;
    bool m_drawSelectionHighlight = true;
    QImage m_tempTrackImage;
    QImage m_image;
    QImage m_floatingSelectionImage;
    QSizeF m_floatingSelectionSize; // in points; the image may hold stale pixels beyond it
    std::unique_ptr<ZRUndoManager> m_privateUndoManager;
    QPointer<ZRUndoManager> m_undoManager;
    QPointer<CorePaintTool> m_currentTool;
    QPointer<CorePaintTool> m_selectionTool;
    CorePaintViewDelegate* m_delegate = nullptr;

    struct DrawingTarget {
        QImage* image;
        Target target;
        std::unique_ptr<QPainter> painter; // opened on the first drawingPainter() call
    };
    DrawingTarget* m_drawing = nullptr; // the running callback's, null between callbacks
    QRegion m_overlayDirty;            // pixels the last overlay callbacks asked to redraw, to wipe
    CorePaintTileSet m_overlayDrawn;   // everything drawn on the overlay since it was wholly wiped
    QImage m_imageBefore;              // own pixels; valid only with m_imageBeforeValid
    bool m_imageBeforeValid = false;
    bool m_imageBeforeQueued = false;  // a preparation of m_imageBefore is on its way
    CorePaintTileSet m_gestureChanged; // tiles of the committed image the open gesture changed
    std::shared_ptr<CorePaintImageChange> m_gestureChange; // its undo step, filled at the release
    bool m_tracking = false;
    QPointF m_lastTrackingPosition; // before the half-point adjustment
    std::vector<std::shared_ptr<CorePaintImageChange>> m_pendingSnapshots;
    mutable std::vector<std::weak_ptr<CorePaintImageChange>> m_historyChanges; // for measuring only
};
