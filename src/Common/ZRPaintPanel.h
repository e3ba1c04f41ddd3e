#pragma once
// The annotation window: a borderless, transparent, non-activating top-level widget laid over
// the capture region at level 25 on every desktop, without shadow, whose content is the canvas.
// With a compositor it is an ARGB window with real translucency. Without one it keeps its
// ARGB visual but its X Shape bounding region is cut to the painted pixels (coverage of at
// least one half, so antialiased edges are binarised) plus the open text box, recomputed for
// every repaint where it repainted, and sent as a change there alone, on Qt's connection ahead
// of the repaint itself, so that new pixels show with their content. A repaint that only adds
// painted pixels (a pen stroke growing) is sent with the others of the next few milliseconds, at
// most one addition per kShapeAdditionMs (the server and the window manager, which copies the
// region onto its frame, pay per change for the whole region); those pixels are put again once
// the region holds them. One that removes pixels goes at once, since they would show black
// meanwhile. While shaped, the canvas's repaints are composed straight into the backing store
// and handed to the server in a few large rectangles (ZRPaintFlushPlan) rather than Qt's one
// put per rectangle, each of which the server clips against the whole detailed region; the
// server's exposures of the pixels the region gains are kept from Qt, which would put them
// again. An input-only window over the region takes the pointer and hands it to the canvas, so
// drawing works anywhere. Main thread only (the painted-pixel scan and the compose borrow a few
// threads and return when they are done); owns the canvas.
#include <QElapsedTimer>
#include <QRegion>
#include <QWidget>
#include <memory>

class CorePaintView;
class QTimer;
class XInputOnlyWindow;

class ZRPaintPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLevel = 25;
    // Painted pixels wait at most this long for the bounding region to show them.
    static constexpr int kShapeAdditionMs = 4;
    // While shaped, what one more rectangle of repaint costs, in pixels of area: the window puts
    // its repaints in a few rectangles of its own, so more rectangles cost only the scan's and
    // the compose's work per rectangle, while area costs both (measured at 3840 x 2160; with a
    // compositor, Qt puts every rectangle and the tools' own figure of 1000 holds).
    static constexpr int kShapedRectCost = 2000;

    explicit ZRPaintPanel(QWidget* parent = nullptr);
    ~ZRPaintPanel() override;

    CorePaintView* corePaintView() const { return m_canvas; }
    // True while the see-through parts come from the bounding region (no compositor).
    bool isShaped() const { return m_shaped; }
    // The bounding region last given to the server (widget space); empty while not shaped.
    QRegion shapeRegion() const { return m_shaped ? m_paintedShape.united(m_childShape) : QRegion(); }
    // Recomputes the whole bounding region from the canvas (also done per repaint).
    void refreshShape();
    // Nanoseconds spent so far following repaints with the bounding region (for benchmarks).
    qint64 shapeUpdateNs() const { return m_shapeUpdateNs; }
    // Repaints composed and put by the window itself so far (for benchmarks): pixels composed,
    // their rectangles, and the rectangles put.
    struct DirectRepaints {
        qint64 pixels = 0;
        qint64 rects = 0;
        qint64 puts = 0;
    };
    const DirectRepaints& directRepaints() const { return m_directRepaints; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setShaped(bool shaped);
    void updateShapeInRegion(const QRegion& widgetRegion);
    QRegion childBoxes() const;
    void applyShape();
    void sendShapeChange(const QRegion& removed, const QRegion& added);
    void sendShapeAdditions();
    // Puts the region's pixels from the backing store again (drawn while outside the shape).
    void putAgain(const QRegion& region);
    void placeInputWindow();
    // The canvas's repaint sink: while shaped, the region waits for paintPending.
    bool takeRepaint(const QRegion& canvasRegion);
    void paintPending();

    CorePaintView* m_canvas = nullptr; // child
    bool m_shaped = false;
    QRegion m_paintedShape; // painted pixels, widget space
    QRegion m_childShape;   // open text box and other children of the canvas
    std::unique_ptr<XInputOnlyWindow> m_inputWindow;
    QTimer* m_childTimer = nullptr;
    QRegion m_shapeAdditions;     // painted since the last change sent, widget space
    QTimer* m_shapeTimer = nullptr; // sends them
    QElapsedTimer m_shapeSent;    // since the last change sent
    qint64 m_shapeUpdateNs = 0;
    QRegion m_pendingRepaint; // widget space, for paintPending
    bool m_repaintPosted = false;
    DirectRepaints m_directRepaints;
};
