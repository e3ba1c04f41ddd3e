#pragma once
// Names of the capture-session quality presets. They are identities carried by the
// screen presets and handed to the capture session, which maps them to sizes.
#include <QSize>
#include <QString>

inline const QString CaptureSessionPresetHigh = QStringLiteral("CaptureSessionPresetHigh");
inline const QString CaptureSessionPreset1280x720 = QStringLiteral("CaptureSessionPreset1280x720");
inline const QString CaptureSessionPreset960x540 = QStringLiteral("CaptureSessionPreset960x540");
inline const QString CaptureSessionPreset640x480 = QStringLiteral("CaptureSessionPreset640x480");

// The picture size a preset asks for; empty for the high preset, which keeps the source's size.
inline QSize captureSessionPresetSize(const QString& preset)
{
    if (preset == CaptureSessionPreset1280x720)
        return {1280, 720};
    if (preset == CaptureSessionPreset960x540)
        return {960, 540};
    if (preset == CaptureSessionPreset640x480)
        return {640, 480};
    return {};
}
