#pragma once
// One selection overlay window: borderless, override-redirect at level 112, covering one
// display exactly, holding one ZRRegionSelectionView. With a compositor it is translucent;
// without one it paints a still image of its display, taken just before it opens, under
// the view's dimming. It follows a compositor that stops or starts while it is open.
// Main thread; owned by the region selection controller.
#include <QImage>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class ZRRegionSelectionView;

class ZRRegionSelectionWindow : public QWidget {
    Q_OBJECT

public:
    // `frame` the display's frame in screen space.
    ZRRegionSelectionWindow(const QRectF& frame, quint32 displayId);
    ~ZRRegionSelectionWindow() override;

    ZRRegionSelectionView* contentView() const { return m_view; }
    quint32 displayId() const { return m_displayId; }
    // Whether it draws over a still image (no compositor when it opened).
    bool drawsStillImage() const { return !m_stillImage.isNull(); }
    // Shows the window on top of everything.
    void makeKeyAndOrderFront();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void compositingChanged(bool compositing);
    void takeStillImage();

    quint32 m_displayId;
    QImage m_stillImage; // device pixels of the display, null with a compositor
    QTimer m_stillImageTimer; // a compositor stopped: the desktop beneath is redrawing
    ZRRegionSelectionView* m_view = nullptr; // owned (child)
};
