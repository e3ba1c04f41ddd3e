#pragma once
// Owns the webcam window, its content (ZRWebCamViewController) and its own device
// controller with the camera session: showing the window starts the camera, closing it
// stops the camera (the device is let go at once); moves, showing and closing are reported
// to the delegate. Main thread. The recording controller owns it; the delegate is not owned
// and may drop this controller from webcamWindowDidClosed.
#include "Common/ZRControllerWindows.h"

#include <QObject>
#include <memory>

class ZRVideoDeviceController;
class ZRWebCamViewController;
class ZRWebcamWindow;

class ZRWebcamWindowController : public QObject, public ZRWebcamWindowInterface {
    Q_OBJECT
public:
    explicit ZRWebcamWindowController(ZRWebcamWindowControllerDelegate* delegate = nullptr);
    ~ZRWebcamWindowController() override;

    ZRVideoDeviceController* videoDeviceController() const { return m_videoDeviceController.get(); }
    ZRWebCamViewController* webcamViewController();
    ZRWebcamWindow* window() const { return m_window.get(); }
    ZRWebcamWindowControllerDelegate* delegate() const { return m_delegate; }

    void setDelegate(ZRWebcamWindowControllerDelegate* delegate) override { m_delegate = delegate; }
    void setDeivceId(const QString& uniqueId) override;
    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    void setLevel(int level) override;
    void orderFrontAgain() override;
    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;

private:
    void windowDidLoad();
    void sessionFault(const QString& reason);

    ZRWebcamWindowControllerDelegate* m_delegate;
    std::unique_ptr<ZRVideoDeviceController> m_videoDeviceController;
    std::unique_ptr<ZRWebCamViewController> m_webcamViewController;
    std::unique_ptr<ZRWebcamWindow> m_window;
    QList<quint64> m_observers;
    bool m_closed = false;
};
