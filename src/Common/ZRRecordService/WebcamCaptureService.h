#pragma once
// The capture session behind the webcam window's live picture, with the selected camera as
// its only input. Main thread. Owns its ZRCaptureSession for its whole life; the webcam window
// starts and stops the session. Recording the webcam does not use this session.
#include <QString>
#include <memory>

class ZRCaptureSession;
class CaptureDeviceInput;

class WebcamCaptureService {
public:
    WebcamCaptureService();
    ~WebcamCaptureService();
    WebcamCaptureService(const WebcamCaptureService&) = delete;
    WebcamCaptureService& operator=(const WebcamCaptureService&) = delete;

    ZRCaptureSession* captureSession();                 // created on first use
    QString deviceUniqueId() const { return m_deviceUniqueId; }
    // Replaces the camera input in place, running or not; the same id changes nothing.
    void setDeviceUniqueId(const QString& deviceUniqueId);
    std::shared_ptr<CaptureDeviceInput> videoDeviceInput() const { return m_videoDeviceInput; }

private:
    std::unique_ptr<ZRCaptureSession> m_captureSession;
    QString m_deviceUniqueId;
    std::shared_ptr<CaptureDeviceInput> m_videoDeviceInput;
};
