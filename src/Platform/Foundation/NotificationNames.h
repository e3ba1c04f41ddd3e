#pragma once
// Names of the notifications posted inside the process.
#include <QString>

inline const QString ZRFinishRecordingNotification = QStringLiteral("ZR_FINISH_RECORDING_NOTIFICATION");
inline const QString ZRDataUpdatedNotification = QStringLiteral("ZRDataUpdatedNotification");
// The application's activation and display-arrangement changes.
inline const QString ZRApplicationDidBecomeActiveNotification = QStringLiteral("ZRApplicationDidBecomeActiveNotification");
inline const QString ZRApplicationDidResignActiveNotification = QStringLiteral("ZRApplicationDidResignActiveNotification");
inline const QString ZRApplicationDidChangeScreenParametersNotification =
    QStringLiteral("ZRApplicationDidChangeScreenParametersNotification");
// Workspace: system sleep, wake, and a change of the current desktop.
inline const QString ZRWorkspaceWillSleepNotification = QStringLiteral("ZRWorkspaceWillSleepNotification");
inline const QString ZRWorkspaceDidWakeNotification = QStringLiteral("ZRWorkspaceDidWakeNotification");
inline const QString ZRWorkspaceActiveSpaceDidChangeNotification = QStringLiteral("ZRWorkspaceActiveSpaceDidChangeNotification");
// Capture session and device events.
inline const QString ZRCaptureSessionDidStartRunningNotification = QStringLiteral("ZRCaptureSessionDidStartRunningNotification");
inline const QString ZRCaptureSessionDidStopRunningNotification = QStringLiteral("ZRCaptureSessionDidStopRunningNotification");
inline const QString ZRCaptureSessionRuntimeErrorNotification = QStringLiteral("ZRCaptureSessionRuntimeErrorNotification");
inline const QString ZRCaptureDeviceWasDisconnectedNotification = QStringLiteral("ZRCaptureDeviceWasDisconnectedNotification");
// The X server went away (XDisplayLoss); no sender.
inline const QString ZRDisplayConnectionLostNotification = QStringLiteral("ZRDisplayConnectionLostNotification");
// The X11 desktop: a compositing manager started or stopped (userInfo "compositing": bool).
inline const QString ZRCompositingDidChangeNotification = QStringLiteral("ZRCompositingDidChangeNotification");
