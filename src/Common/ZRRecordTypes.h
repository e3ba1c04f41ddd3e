#pragma once
// The numbers shared by the recording controller, the engine and the stored settings.
#include <QtGlobal>

enum ZRRecordingState : qint64 {
    ZRRecordingStateRecording = 0,
    ZRRecordingStatePaused = 1,
    ZRRecordingStateStopped = 2,
};

// Bit mask; the webcam is recorded only when the screen bit is clear.
enum ZRRecordingSource : qint64 {
    ZRRecordingSourceScreen = 1,
    ZRRecordingSourceAudio = 2,
    ZRRecordingSourceWebcam = 4,
};

// Where a new webcam window sits over the capture region (the panel's menu tags, in order).
enum ZRWebcamPosition : qint64 {
    ZRWebcamPositionCenter = 0,
    ZRWebcamPositionTopLeft = 1,
    ZRWebcamPositionTopRight = 2,
    ZRWebcamPositionBottomLeft = 3,
    ZRWebcamPositionBottomRight = 4,
};

enum ZRRecordMode : qint64 {
    ZRRecordModeAudioOnly = 0,     // ".m4a"
    ZRRecordModeVideoOnly = 1,     // ".mp4" without audio
    ZRRecordModeVideoAndAudio = 2, // ".mp4"
};

// Media types of the database rows.
enum ZRMediaType : qint64 {
    ZRMediaTypeImage = 0,
    ZRMediaTypeAudio = 1,
    ZRMediaTypeVideo = 2,
};

// Hot-key types: the keys of the stored hot-key table.
enum ZRHotKeyType : qint64 {
    ZRHotKeyTypeStartRecord = 0,
    ZRHotKeyTypeStopRecord = 1,
    ZRHotKeyTypePauseOrResumeRecord = 2,
    ZRHotKeyTypeCaptureScreen = 3,
};
