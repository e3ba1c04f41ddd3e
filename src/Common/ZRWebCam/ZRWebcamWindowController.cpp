/*
 * Ties the webcam window to its camera session. Construction puts the content view into the window
 * and subscribes to the window's moves and the session's errors. Showing starts the session and
 * closing stops it, each reported to the delegate as the last step. A session error leaves the
 * window open, with the name and the picture cleared.
 */
#include "Common/ZRWebCam/ZRWebcamWindowController.h"

#include "Common/ZRRecordService/WebcamCaptureService.h"
#include "Common/ZRRecordService/ZRCaptureSession.h"
#include "Common/ZRVideoDeviceController.h"
#include "Common/ZRWebCam/ZRWebCamViewController.h"
#include "Common/ZRWebCam/ZRWebcamWindow.h"
#include "Platform/Capture/CaptureVideoPreviewLayer.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/XWindowLevels.h"

namespace {
constexpr QSize kDefaultSize(320, 240);
}

ZRWebcamWindowController::ZRWebcamWindowController(ZRWebcamWindowControllerDelegate* delegate)
    : m_delegate(delegate)
    , m_videoDeviceController(std::make_unique<ZRVideoDeviceController>())
    , m_window(std::make_unique<ZRWebcamWindow>())
{
    m_window->resize(kDefaultSize);
    windowDidLoad();
}

// Does not go through close(), so the delegate gets no webcamWindowDidClosed. The observers go
// first because their callbacks use this object.
ZRWebcamWindowController::~ZRWebcamWindowController()
{
    auto& center = ZRNotificationCenter::defaultCenter();
    for (quint64 token : m_observers)
        center.removeObserver(token);
    if (m_videoDeviceController)
        m_videoDeviceController->captureSession()->stopRunning();
    // The content leaves the window before either goes.
    m_window->hide();
    // Left to member destruction, the window would go first, as it is declared later.
    m_webcamViewController.reset();
}

// Created on the first call and then kept. The device controller is lent as a raw pointer and is
// declared earlier, so it outlives the view controller.
ZRWebCamViewController* ZRWebcamWindowController::webcamViewController()
{
    if (!m_webcamViewController)
        m_webcamViewController = std::make_unique<ZRWebCamViewController>(m_videoDeviceController.get(), [this] { close(); });
    return m_webcamViewController.get();
}

void ZRWebcamWindowController::windowDidLoad()
{
    m_window->setContentView(webcamViewController()->view());
    connect(m_window.get(), &ZRWebcamWindow::didMove, this, [this] {
        if (m_delegate)
            m_delegate->webcamWindowDidMove(this);
    });
    // A camera that cannot be opened, or goes away while shown: no name, a black picture.
    ZRCaptureSession* session = m_videoDeviceController->captureSession();
    m_observers << ZRNotificationCenter::defaultCenter().addObserver(
        ZRCaptureSessionRuntimeErrorNotification, session, [this](const ZRNotification& notification) {
            sessionFault(notification.userInfo.value(QStringLiteral("error")).toString());
        });
}

void ZRWebcamWindowController::sessionFault(const QString& reason)
{
    // A copy, taken before the name is cleared below, so that the log can still tell which camera
    // failed.
    const QString name = m_videoDeviceController->deviceName();
    zrLog("%s  camera \"%s\" unavailable for the webcam window: %s", "ZRWebcamWindowController", qPrintable(name),
          qPrintable(reason));
    m_videoDeviceController->setDeviceName(QString());
    if (CaptureVideoPreviewLayer* preview = webcamViewController()->previewLayer())
        preview->clearImage();
}

void ZRWebcamWindowController::setDeivceId(const QString& uniqueId)
{
    m_videoDeviceController->setCamDevice(uniqueId);
    // An empty name after the call is the sign that no camera matched; the window can be shown all
    // the same.
    if (m_videoDeviceController->deviceName().isEmpty())
        zrLog("%s  no camera with id \"%s\": the webcam window stays black", __func__, qPrintable(uniqueId));
}

void ZRWebcamWindowController::showWindow()
{
    // Arms close() again for this showing.
    m_closed = false;
    m_window->show();
    m_window->raise();
    m_videoDeviceController->captureSession()->startRunning();
    if (m_delegate)
        m_delegate->webcamWindowDidShown(this);
}

// Takes effect once per showing: a second call returns at once, so the delegate is not told twice.
void ZRWebcamWindowController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Stopping the session lets the camera go; the delegate may drop this controller, so it is told last.
    m_videoDeviceController->captureSession()->stopRunning();
    m_window->hide();
    if (m_delegate)
        m_delegate->webcamWindowDidClosed(this);
}

bool ZRWebcamWindowController::isVisible() const
{
    return m_window->isVisible();
}

void ZRWebcamWindowController::setLevel(int level)
{
    XWindowLevels::setLevel(m_window.get(), level);
}

void ZRWebcamWindowController::orderFrontAgain()
{
    if (m_window->isVisible())
        m_window->raise();
}

QRectF ZRWebcamWindowController::frame() const
{
    return m_window->frame();
}

// A changed origin comes back through didMove, so the delegate hears of moves made here as well as
// of drags.
void ZRWebcamWindowController::setFrame(const QRectF& frame)
{
    m_window->setFrame(frame);
}
