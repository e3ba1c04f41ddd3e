/*
 * Lists microphones from PulseAudio and cameras from the camera providers, and looks single
 * devices up in those lists. Nothing is cached here: each lookup builds its list again, so a
 * device is a snapshot and may be gone by the time it is used. Questions about a camera's state or
 * frame sizes go back to its provider, found by the unique ID. Without a sound server the
 * microphone list is empty, and soundServerProblem() tells why.
 */
#include "Platform/Capture/CaptureDevice.h"

#include "Platform/Audio/PulseConnection.h"
#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/Video/CameraProvider.h"
#include "Platform/Video/CameraStreamHub.h"

namespace {
QList<CaptureDevice> microphones()
{
    QList<CaptureDevice> list;
    for (const auto& source : PulseConnection::shared().sources()) {
        // Monitors replay what the sinks play; they are not microphones.
        if (source.isMonitor || source.name.endsWith(QStringLiteral(".monitor")))
            continue;
        list.append(CaptureDevice(source.name, source.description, CaptureMediaType::Audio));
    }
    return list;
}

QList<CaptureDevice> cameras()
{
    QList<CaptureDevice> list;
    for (const auto& provider : CameraProvider::providers())
        list.append(provider->cameras());
    return list;
}
} // namespace

CaptureDevice::CaptureDevice(QString uniqueID, QString localizedName, CaptureMediaType mediaType,
                             QSize activeFormatDimensions, QString devicePath)
    : m_uniqueID(std::move(uniqueID))
    , m_localizedName(std::move(localizedName))
    , m_mediaType(mediaType)
    , m_activeFormatDimensions(activeFormatDimensions)
    , m_devicePath(std::move(devicePath))
{
}

bool CaptureDevice::isInUseByAnotherApplication() const
{
    // A camera already open in CameraStreamHub counts as not taken by others, and its provider is
    // not asked.
    if (m_mediaType != CaptureMediaType::Video || CameraStreamHub::isOpen(m_uniqueID))
        return false;
    const auto provider = CameraProvider::providerForCamera(m_uniqueID);
    return provider && provider->isBusy(*this);
}

bool CaptureDevice::supportsSessionPreset(const QString& preset) const
{
    if (preset == CaptureSessionPresetHigh)
        return true;
    const QSize size = captureSessionPresetSize(preset);
    if (size.isEmpty())
        return false;
    // A microphone has no picture size to match, so a preset with a size is accepted as it is; a
    // camera must offer that exact size.
    if (m_mediaType == CaptureMediaType::Audio)
        return true;
    const auto provider = CameraProvider::providerForCamera(m_uniqueID);
    return provider && provider->frameSizes(*this).contains(size);
}

QList<CaptureDevice> CaptureDevice::devicesWithMediaType(CaptureMediaType type)
{
    // A type other than Audio gives the cameras.
    return type == CaptureMediaType::Audio ? microphones() : cameras();
}

std::optional<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType type)
{
    const QList<CaptureDevice> devices = devicesWithMediaType(type);
    if (type == CaptureMediaType::Audio) {
        if (const auto name = PulseConnection::shared().defaultSourceName()) {
            for (const auto& device : devices) {
                if (device.uniqueID() == *name)
                    return device;
            }
        }
        // A monitor as the server's default is no microphone: fall back to the first one.
    }
    if (devices.isEmpty())
        return std::nullopt;
    return devices.first();
}

std::optional<CaptureDevice> CaptureDevice::deviceWithUniqueID(const QString& uniqueID)
{
    if (uniqueID.isEmpty())
        return std::nullopt;
    // Microphones come first: an ID present in both lists yields the microphone, and the cameras
    // are not listed when one matches.
    for (const CaptureMediaType type : {CaptureMediaType::Audio, CaptureMediaType::Video}) {
        for (const auto& device : devicesWithMediaType(type)) {
            if (device.uniqueID() == uniqueID)
                return device;
        }
    }
    return std::nullopt;
}

QString CaptureDevice::soundServerProblem()
{
    return PulseConnection::shared().connectionProblem();
}
