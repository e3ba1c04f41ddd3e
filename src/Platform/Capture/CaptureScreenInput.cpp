#include "Platform/Capture/CaptureScreenInput.h"

#include "Platform/Capture/ScreenGrabber.h"

CaptureScreenInput::CaptureScreenInput(quint32 displayID)
    : m_displayID(displayID)
{
}

CaptureScreenInput::~CaptureScreenInput()
{
    stopCapture();
}

std::shared_ptr<CaptureScreenInput> CaptureScreenInput::screenInputWithDisplayID(quint32 displayID, QString* error)
{
    (void)error;
    return std::shared_ptr<CaptureScreenInput>(new CaptureScreenInput(displayID));
}

void CaptureScreenInput::setCapturesCursor(bool on)
{
    m_capturesCursor = on;
}

void CaptureScreenInput::setCapturesMouseClicks(bool on)
{
    m_capturesMouseClicks = on;
}

QRect CaptureScreenInput::pixelCaptureRect() const
{
    return {};
}

bool CaptureScreenInput::startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error)
{
    (void)sink, (void)configuration;
    if (error)
        *error = QStringLiteral("not yet available");
    return false;
}

void CaptureScreenInput::stopCapture()
{
    m_grabber.reset();
}
