#pragma once
// The webcam window's content: the rounded, aspect-filling live picture of the device
// controller's session, mirrored as the device controller says, and the title strip (black
// at 80 %) with the camera's name, the close and the mirror button, shown while the pointer
// is over the picture. Main thread. Owns its view (a plain widget the window adopts as a
// child); the device controller and the window controller are not owned.
#include <QObject>
#include <QPointer>
#include <functional>

class CaptureVideoPreviewLayer;
class QLabel;
class QTimer;
class QToolButton;
class QWidget;
class ZRBackgroundView;
class ZRVideoDeviceController;
class ZRWebcamView;

class ZRWebCamViewController : public QObject {
    Q_OBJECT
public:
    // `closeWindow`: how the close button closes the window (through its window controller).
    ZRWebCamViewController(ZRVideoDeviceController* videoDeviceController, std::function<void()> closeWindow);
    ~ZRWebCamViewController() override;

    // Loaded on first use.
    QWidget* view();
    ZRWebcamView* previewView() const { return m_previewView; }
    ZRBackgroundView* titleView() const { return m_titleView; }
    QLabel* titleField() const { return m_titleField; }
    QToolButton* closeButn() const { return m_closeButn; }
    QToolButton* mirrorButn() const { return m_mirrorButn; }
    CaptureVideoPreviewLayer* previewLayer() const { return m_previewLayer; }

    // Actions and pointer tracking.
    void mirror();
    void closeAction();
    void mouseEntered();
    void mouseExited();
    void mouseMoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    void layoutView();
    void updateTitle();
    void updateMirroring();
    void watchPointer();

    ZRVideoDeviceController* m_videoDeviceController;
    std::function<void()> m_closeWindow;
    QPointer<QWidget> m_view;
    ZRWebcamView* m_previewView = nullptr;
    ZRBackgroundView* m_titleView = nullptr;
    QLabel* m_titleField = nullptr;
    QToolButton* m_closeButn = nullptr;
    QToolButton* m_mirrorButn = nullptr;
    CaptureVideoPreviewLayer* m_previewLayer = nullptr;
    QTimer* m_pointerWatch = nullptr; // owned (child)
    bool m_pointerInside = false;
};
