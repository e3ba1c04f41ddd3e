#pragma once
// The webcam window: borderless, resizable from its edges, shadowed, on every desktop,
// never taking the focus, and moved by dragging its picture. Its rounded corners are cut
// out of the window when no compositor blends them. A window dragged off every display is
// brought back so that part of it stays reachable. Main thread; owned by its window
// controller. Frames in screen space (points, bottom-left origin, y up).
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QPointer>
#include <QWidget>

class ZRWebcamWindow : public QWidget {
    Q_OBJECT
public:
    ZRWebcamWindow();
    ~ZRWebcamWindow() override;

    // The content the window shows (adopted as its only child, filling it).
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_content; }

    QRectF frame() const;
    void setFrame(const QRectF& frame);

    // Smallest size a person can resize it to, points.
    static constexpr QSize minimumContentSize{160, 120};

signals:
    // The window's origin changed (a drag, a resize from the left or top, or a new frame).
    void didMove();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum Edge { None = 0, Left = 1, Right = 2, Top = 4, Bottom = 8 };
    int edgesAt(const QPoint& local) const;
    void keepReachable();
    void updateShape();

    // Owned by its view controller, parented here; the controller may delete it first.
    QPointer<QWidget> m_content;
    bool m_pressed = false;
    int m_edges = None;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
};
