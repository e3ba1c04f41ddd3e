#pragma once
// The floating panel's window: borderless, rounded, never activating the application, on
// every desktop, above normal windows, draggable by any part of its background, and kept
// reachable when dragged (at least kReachable points stay inside some display's work area).
// Main thread; owned by ZRFloatingPanelController.
#include <QPoint>
#include <QWidget>

class ZRFloatPanel : public QWidget {
    Q_OBJECT
public:
    explicit ZRFloatPanel(QWidget* parent = nullptr);
    ~ZRFloatPanel() override;

    // Window level in the controller's numbers (ZRWindowLevel); applied whenever shown.
    // Levels below kFloatingLevel (normal, parked) float at kFloatingLevel.
    int level() const { return m_level; }
    void setLevel(int level);
    // Order out and back in, so a new level takes effect.
    void orderFrontAgain();
    // Shows the panel without activating anything; no field stays in editing.
    void orderFront();

    // While a field is edited the panel takes the keyboard by a grab (it never takes the
    // focus); keys go to its focus widget, Tab walks its controls. `focus` gets the focus.
    void beginTakingKeys(QWidget* focus);
    void endTakingKeys();
    bool isTakingKeys() const { return m_takingKeys; }

    // Presses on `view` that no control takes drag the panel (the background).
    void setDragArea(QWidget* view);

    // The position that keeps `geometry` reachable (X top-left coordinates, pixels).
    static QPoint reachablePosition(const QRect& geometry, const QList<QRect>& workAreas);
    static constexpr int kReachable = 48;
    // Where the normal level puts the panel: above normal windows, below the frame (102).
    static constexpr int kFloatingLevel = 3;

signals:
    // A drag of the background ended with the panel at its new place.
    void didFinishDrag();
    // While taking keys, the focus moved (Tab) to `widget`.
    void focusMoved(QWidget* widget);
    // Taking keys ended (the pointer moved off, a press elsewhere, hidden, or endTakingKeys()).
    void stoppedTakingKeys();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyWindowKind();
    void updateShape();

    QWidget* m_dragArea = nullptr;
    bool m_takingKeys = false;
    bool m_forwardingKey = false;
    quint64 m_pointerWatch = 0;
    QPoint m_pointerAtGrab;
    int m_level = 0;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
