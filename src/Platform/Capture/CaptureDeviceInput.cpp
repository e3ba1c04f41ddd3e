#include "Platform/Capture/CaptureDeviceInput.h"

#include "Platform/Audio/MicrophoneStream.h"
#include "Platform/Video/CameraProvider.h"

CaptureDeviceInput::CaptureDeviceInput(CaptureDevice device)
    : m_device(std::move(device))
{
}

CaptureDeviceInput::~CaptureDeviceInput()
{
    stopCapture();
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(const CaptureDevice& device, QString* error)
{
    if (error)
        *error = QStringLiteral("not yet available");
    (void)device;
    return nullptr;
}

bool CaptureDeviceInput::startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error)
{
    (void)sink, (void)configuration;
    if (error)
        *error = QStringLiteral("not yet available");
    return false;
}

void CaptureDeviceInput::stopCapture()
{
    m_microphone.reset();
    m_camera.reset();
}
