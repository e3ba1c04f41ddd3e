#include "Platform/Capture/CaptureDevice.h"

CaptureDevice::CaptureDevice(QString uniqueID, QString localizedName, CaptureMediaType mediaType,
                             QSize activeFormatDimensions, QString devicePath)
    : m_uniqueID(std::move(uniqueID))
    , m_localizedName(std::move(localizedName))
    , m_mediaType(mediaType)
    , m_activeFormatDimensions(activeFormatDimensions)
    , m_devicePath(std::move(devicePath))
{
}

bool CaptureDevice::supportsSessionPreset(const QString& preset) const
{
    (void)preset;
    return true;
}

QList<CaptureDevice> CaptureDevice::devicesWithMediaType(CaptureMediaType type)
{
    (void)type;
    return {};
}

std::optional<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType type)
{
    (void)type;
    return std::nullopt;
}

std::optional<CaptureDevice> CaptureDevice::deviceWithUniqueID(const QString& uniqueID)
{
    (void)uniqueID;
    return std::nullopt;
}
