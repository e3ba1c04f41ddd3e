/*
 * Holds the camera's name and the mirror flag, and passes the camera id to a capture service made
 * on first request. setCamDevice() publishes the name first, so directly connected
 * deviceNameChanged listeners run before the service switches. The mirror flag is just stored and
 * announced here; listeners apply it to the picture.
 */
#include "Common/ZRVideoDeviceController.h"

#include "Common/ZRRecordService/WebcamCaptureService.h"
#include "Platform/Capture/CaptureDevice.h"

ZRVideoDeviceController::ZRVideoDeviceController(QObject* parent) : QObject(parent) {}
// Defined here because unique_ptr needs the complete WebcamCaptureService type to delete it, and
// the header only forward-declares it.
ZRVideoDeviceController::~ZRVideoDeviceController() = default;

WebcamCaptureService* ZRVideoDeviceController::captureService()
{
    if (!m_captureService)
        m_captureService = std::make_unique<WebcamCaptureService>();
    return m_captureService.get();
}

ZRCaptureSession* ZRVideoDeviceController::captureSession()
{
    return captureService()->captureSession();
}

void ZRVideoDeviceController::setCamDevice(const QString& uniqueId)
{
    std::optional<CaptureDevice> device = CaptureDevice::deviceWithUniqueID(uniqueId);
    setDeviceName(device && device->mediaType() == CaptureMediaType::Video ? device->localizedName() : QString());
    // The id is passed on even when no video device matched and the name became empty.
    captureService()->setDeviceUniqueId(uniqueId);
}

void ZRVideoDeviceController::setDeviceName(const QString& deviceName)
{
    if (deviceName == m_deviceName)
        return;
    m_deviceName = deviceName;
    emit deviceNameChanged();
}

void ZRVideoDeviceController::setVideoMirrored(bool videoMirrored)
{
    if (videoMirrored == m_videoMirrored)
        return;
    m_videoMirrored = videoMirrored;
    emit videoMirroredChanged();
}
