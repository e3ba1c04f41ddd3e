/*
 * Keeps one capture session and swaps its single camera input inside one configuration change, so
 * a caller holding the session pointer keeps it across camera switches.
 */
#include "Common/ZRRecordService/WebcamCaptureService.h"

#include "Common/ZRRecordService/ZRCaptureSession.h"
#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureSessionPreset.h"

WebcamCaptureService::WebcamCaptureService() = default;

WebcamCaptureService::~WebcamCaptureService()
{
    // Tests the member rather than calling captureSession(), which would create a session only to
    // tear it down.
    if (m_captureSession) {
        m_captureSession->stopRunning();
        if (m_videoDeviceInput)
            m_captureSession->removeInput(m_videoDeviceInput);
    }
    m_videoDeviceInput.reset();
    m_captureSession.reset();
}

ZRCaptureSession* WebcamCaptureService::captureSession()
{
    if (!m_captureSession)
        m_captureSession = std::make_unique<ZRCaptureSession>();
    return m_captureSession.get();
}

void WebcamCaptureService::setDeviceUniqueId(const QString& deviceUniqueId)
{
    // 1.
    if (deviceUniqueId == m_deviceUniqueId)
        return;
    // 2.
    ZRCaptureSession* session = captureSession();
    session->beginConfiguration();
    if (m_videoDeviceInput) {
        session->removeInput(m_videoDeviceInput);
        m_videoDeviceInput.reset();
    }
    // Stored before the lookup, so an id that matches no camera leaves the session without input,
    // and repeating that id returns early without another lookup.
    m_deviceUniqueId = deviceUniqueId;
    std::optional<CaptureDevice> device = CaptureDevice::deviceWithUniqueID(deviceUniqueId);
    if (device && device->mediaType() == CaptureMediaType::Video) {
        if (auto input = CaptureDeviceInput::deviceInputWithDevice(*device)) {
            // A camera that does not support this preset leaves the session on the one it already
            // had.
            if (device->supportsSessionPreset(CaptureSessionPresetHigh))
                session->setSessionPreset(CaptureSessionPresetHigh);
            session->addInput(input);
            m_videoDeviceInput = input;
        }
    }
    session->commitConfiguration();
}
