#pragma once
// The overlay of one display with which the user picks a capture region: it dims the
// display, draws its own crosshair and the pointer's coordinates while the pointer is over
// it, highlights the window under the pointer, and reports a clicked window's rectangle or
// a dragged one (or a cancel on Escape) to its delegate. Main thread; owned by its window.
// Coordinates: the view's own, origin at its display's bottom-left corner, y up, points.
#include "Common/ZRCaptureRegion/ZRScreenWindow.h"
#include "Platform/X11/Screen.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>

class ZRRegionSelectionView;
struct XKeyEventInfo;

// Both operations optional.
class ZRRegionSelectionViewDelegate {
public:
    virtual ~ZRRegionSelectionViewDelegate() = default;
    virtual void regionSelectionViewDidSelected(ZRRegionSelectionView* view, const QRectF& rect)
    {
        Q_UNUSED(view); Q_UNUSED(rect);
    }
    virtual void regionSelectionViewDidCancel(ZRRegionSelectionView* view) { Q_UNUSED(view); }
};

class ZRRegionSelectionView : public QWidget {
    Q_OBJECT

public:
    // `frame` is the display's frame (screen space); `window` the overlay window that holds
    // the view (never a candidate for the highlight).
    ZRRegionSelectionView(const QRectF& frame, quint32 displayId, QWidget* window);
    ~ZRRegionSelectionView() override;

    // Removes the monitors and shows the system pointer again; safe to repeat.
    void finish();
    // Proposes that window's bounds, clipped to the view.
    void updateWindow(const ZRScreenWindow& window);
    // Keys come from the overlay's keyboard grab: Escape cancels, every other key is ignored.
    void keyDown(const XKeyEventInfo& key);
    // A pointer position in screen space (from the monitors): follows it while over this view.
    void pointerMoved(const QPointF& screenPoint);

    ZRRegionSelectionViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRRegionSelectionViewDelegate* delegate) { m_delegate = delegate; }
    quint32 displayId() const { return m_displayId; }
    QRectF selectionRect() const { return m_selectionRect; }
    bool draging() const { return m_isDraging; }
    bool isMouseIn() const { return m_isMouseIn; }
    QPointF mouseCurrentPoint() const { return m_mouseCurrentPoint; }
    const std::shared_ptr<ZRScreenWindow>& highlightWindow() const { return m_highlightWindow; }
    // The display's frame as looked up at creation (zero when the lookup failed).
    QRectF displayFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointF viewPoint(const QPointF& widgetPoint) const;
    QPointF viewPointOfGlobal(const QPointF& globalPosition) const;
    void mouseEntered(const QPointF& viewPoint);
    void mouseExited();
    void pointerMovedInView(const QPointF& viewPoint);
    void mouseDragged(const QPointF& viewPoint);
    void mouseUp(const QPointF& viewPoint);
    // What a redraw at the current state touches (painter coordinates), for partial redraws.
    QRegion dirtyRegion() const;
    void requestRedraw();
    void drawLocation(QPainter& painter, const QPointF& p);
    void drawCursor(QPainter& painter, const QPointF& p);
    void drawSelectionSize(QPainter& painter);

    QPointF m_mouseDownPoint;
    QPointF m_mouseCurrentPoint;
    QRectF m_selectionRect;
    bool m_isDraging = false;
    bool m_isMousedown = false;
    bool m_isMouseIn = false;
    quint32 m_displayId = 0;
    ZRRegionSelectionViewDelegate* m_delegate = nullptr; // not owned
    std::shared_ptr<ZRScreenWindow> m_highlightWindow;
    std::optional<Screen> m_screen;
    QPointer<QWidget> m_window;
    quint64 m_globalEventMonitor = 0;
    bool m_pointerHidden = false;
    bool m_finished = false;
    QRegion m_lastDrawn;      // what the last redraw's moving parts covered
    QRectF m_drawnSelection;  // the selection the last redraw showed
};
