#pragma once
// Names of the capture-session quality presets. They are identities carried by the
// screen presets and handed to the capture session, which maps them to sizes.
#include <QString>

inline const QString CaptureSessionPresetHigh = QStringLiteral("CaptureSessionPresetHigh");
inline const QString CaptureSessionPreset1280x720 = QStringLiteral("CaptureSessionPreset1280x720");
inline const QString CaptureSessionPreset960x540 = QStringLiteral("CaptureSessionPreset960x540");
inline const QString CaptureSessionPreset640x480 = QStringLiteral("CaptureSessionPreset640x480");
