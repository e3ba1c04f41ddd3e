#pragma once
// The model the webcam window binds to: which camera, its name, and whether the picture is
// mirrored. Main thread. Owns its WebcamCaptureService (created on first use).
#include <QObject>
#include <QString>
#include <memory>

class WebcamCaptureService;
class ZRCaptureSession;

class ZRVideoDeviceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(bool videoMirrored READ videoMirrored WRITE setVideoMirrored NOTIFY videoMirroredChanged)
public:
    explicit ZRVideoDeviceController(QObject* parent = nullptr);
    ~ZRVideoDeviceController() override;

    WebcamCaptureService* captureService();
    // The service's session, for the preview.
    ZRCaptureSession* captureSession();
    // deviceName := the camera's name (empty when no camera has the id), then the service
    // switches to that camera.
    void setCamDevice(const QString& uniqueId);

    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& deviceName);
    bool videoMirrored() const { return m_videoMirrored; }
    void setVideoMirrored(bool videoMirrored);

signals:
    void deviceNameChanged();
    void videoMirroredChanged();

private:
    std::unique_ptr<WebcamCaptureService> m_captureService;
    QString m_deviceName;
    bool m_videoMirrored = false;
};
