#pragma once
// The countdown's full-screen window: borderless, clear, at level 123 (above every managed
// window, never activated), holding the dimmed backdrop, the ring and the number. It never
// takes the focus, so it holds a keyboard grab while it shows and hands every key press to
// its controller. Main thread; owned by its controller. Frames in screen space (points,
// bottom-left origin, y up).
#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class XKeyboardGrab;
class ZRCountdownBackgroundView;
class ZRCountdownRingView;
struct XKeyEventInfo;

class ZRCountdownWindow : public QWidget {
    Q_OBJECT
public:
    using KeyHandler = std::function<void(const XKeyEventInfo& key)>;

    explicit ZRCountdownWindow(KeyHandler keyDown);
    ~ZRCountdownWindow() override;

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    ZRCountdownRingView* ringView() const { return m_ring; }
    // The number image (null: none).
    void setNumberImage(const QImage& image);
    QImage numberImage() const { return m_numberImage; }
    // Hides the window and releases the keyboard.
    void closeWindow();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutViews();

    KeyHandler m_keyDown;
    QRectF m_frame;
    ZRCountdownBackgroundView* m_background = nullptr; // owned (child)
    ZRCountdownRingView* m_ring = nullptr;             // owned (child)
    QLabel* m_number = nullptr;                         // owned (child)
    QImage m_numberImage;
    std::unique_ptr<XKeyboardGrab> m_grab;
};
