#pragma once
// A microphone (PulseAudio source) or camera (V4L2 node, or a registered camera provider),
// described as a plain value. Device lists are read fresh on each call; any thread may call,
// though lists are meant for the main thread (menus, settings).
//
// Microphones: every PulseAudio source except monitors of sinks (names ending ".monitor"),
// which replay what is played rather than record. uniqueID = source name, localizedName =
// its description; the default device is the server's default source (the first microphone
// when that default is a monitor).
// Cameras: the cameras of registered CameraProviders (tests), then /dev/video* nodes that
// can capture video. uniqueID = the node's /dev/v4l/by-id name, else its bus info;
// localizedName = the card name; the default device is the first in that list.
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

enum class CaptureMediaType { Audio, Video };

class CaptureDevice {
public:
    CaptureDevice() = default;
    CaptureDevice(QString uniqueID, QString localizedName, CaptureMediaType mediaType,
                  QSize activeFormatDimensions = {}, QString devicePath = {});

    QString uniqueID() const { return m_uniqueID; }
    QString localizedName() const { return m_localizedName; }
    CaptureMediaType mediaType() const { return m_mediaType; }
    // Cameras: pixel size of the format the camera is set to now; empty for audio.
    QSize activeFormatDimensions() const { return m_activeFormatDimensions; }
    // Cameras: /dev/videoN (empty for provider cameras); empty for audio.
    QString devicePath() const { return m_devicePath; }
    // Microphones accept every preset of CaptureSessionPreset.h. Cameras accept the high
    // preset always and a sized preset when they offer that exact frame size.
    bool supportsSessionPreset(const QString& preset) const;
    // Cameras: another program holds it, so it cannot be opened now (a camera this process
    // has open is not: its captures share the one stream). Cheap; never disturbs a stream.
    // False for microphones (sound servers share them). Main thread.
    bool isInUseByAnotherApplication() const;

    static QList<CaptureDevice> devicesWithMediaType(CaptureMediaType type);
    // Why no microphone can be listed at all (no sound server: its reason); empty when the
    // sound server answers.
    static QString soundServerProblem();
    static std::optional<CaptureDevice> defaultDeviceWithMediaType(CaptureMediaType type);
    // Searches microphones, then cameras; exact, case-sensitive match.
    static std::optional<CaptureDevice> deviceWithUniqueID(const QString& uniqueID);

    bool operator==(const CaptureDevice& other) const = default;

private:
    QString m_uniqueID;
    QString m_localizedName;
    CaptureMediaType m_mediaType = CaptureMediaType::Audio;
    QSize m_activeFormatDimensions;
    QString m_devicePath;
};
