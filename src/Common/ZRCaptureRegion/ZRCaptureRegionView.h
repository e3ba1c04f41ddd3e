#pragma once
// The content of the capture-region frame: draws the outline, corner marks and handles of
// its display mode, and lets a press on it move the frame (or resize it from the handle
// at the bottom-right), announcing the start and the end of each drag on the default
// notification centre with its window as object. Main thread. Owned by its window.
// Coordinates: the view's own, origin at its bottom-left corner, y up, points.
#include <QCursor>
#include <QImage>
#include <QRectF>
#include <QWidget>

class ZRCaptureRegionWindow;

class ZRCaptureRegionView : public QWidget {
    Q_OBJECT

public:
    explicit ZRCaptureRegionView(ZRCaptureRegionWindow* window);

    qint64 displayMode() const { return m_displayMode; }
    void setDisplayMode(qint64 mode);
    bool isResizing() const { return m_resizing; }

    QRectF dragRect() const;
    QRectF resizeRect() const;
    QSizeF cornerImageSize() const { return m_leftTopImage.deviceIndependentSize(); }
    QSizeF dragImageSize() const { return m_dragImage.deviceIndependentSize(); }
    // What the current mode paints (view's widget coordinates, y down): for the window's
    // shape on a desktop without a compositor.
    QRegion paintedRegion() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A widget point (y down) in the view's y-up coordinates.
    QPointF viewPoint(const QPointF& widgetPoint) const;
    QPointF screenPoint(const QPointF& globalPosition) const;
    void updatePointerShape(const QPointF& viewPoint);
    void drawSize(QPainter& painter, const QPointF& point, const QSizeF& size);

    ZRCaptureRegionWindow* m_window; // not owned: the window owns the view
    bool m_resizing = false;
    qint64 m_displayMode = 0;
    QImage m_leftTopImage, m_rightTopImage, m_leftBottomImage, m_rightBottomImage;
    QImage m_dragImage, m_resizeImage;
    QCursor m_resizeCursor;

    // The press under way.
    bool m_pressed = false;
    bool m_postedWillMove = false;
    QPointF m_startPoint;
    QRectF m_startFrame;
};
