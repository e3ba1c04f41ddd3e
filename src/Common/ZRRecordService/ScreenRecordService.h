#pragma once
// Assembles one capture session per recording from the screen, a microphone and a camera,
// attaches the asset writer's data outputs and runs the recording: start, pause, resume, stop.
// Main thread only. Owns its ZRCaptureSession and ZRAssetWriter for its whole life; the
// inputs live from configuration to stop. One recursive lock (m_lock) guards the recording
// control and is always taken before the writer's.
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Common/ZRRecordService/ZRAssetWriter.h"
#include "Platform/Media/MediaTime.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ZRCaptureSession;
class CaptureScreenInput;
class CaptureDeviceInput;
class ScreenRecordPreset;

class ScreenRecordService : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 state READ state NOTIFY stateChanged)
public:
    using StopHandler = ZRAssetWriter::StopHandler;

    explicit ScreenRecordService(QObject* parent = nullptr);
    ~ScreenRecordService() override;

    qint64 state() const;                               // ZRRecordingState
    ZRCaptureSession* captureSession();                 // created on first use
    ZRAssetWriter* assetWriter();                       // created on first use
    std::shared_ptr<CaptureScreenInput> captureScreenInput() const { return m_captureScreenInput; }
    std::shared_ptr<CaptureDeviceInput> audioDeviceInput() const { return m_audioDeviceInput; }
    std::shared_ptr<CaptureDeviceInput> videoDeviceInput() const { return m_videoDeviceInput; }

    // Configuration, before the start: audio first, then the screen or the camera.
    void configureAudioRecord(const QString& deviceId, double volume, int audioSampleRate);
    // Applies at once to the microphone of the recording under way.
    void setAudioVolume(double volume);
    void configureScreenRecord(quint32 displayId, const std::shared_ptr<ScreenRecordPreset>& preset, double fps,
                               qint64 bitrate, bool captureCursor, bool captureMouseClick, const QRectF& cropRect);
    void configureWebcamRecord(const QString& deviceId, double fps, qint64 bitrate);
    // What the configuration since the last stop could not provide (a device that is not
    // there, an input the session refused); empty when every source is in place.
    QStringList configurationProblems() const { return m_configurationProblems; }
    // Removes what was configured without a recording starting.
    void discardConfiguration();

    void startRecording(qint64 recordingMode, const std::optional<QString>& capturePath);
    // The handler runs on the main queue once the file is finished. A stop that comes while
    // one is finishing gets the same result.
    void stopRecording(StopHandler handler);
    void pauseRecording();
    void resumeRecording();
    float audioLevel() const;

    // Screen-input settings; nothing happens without a screen input.
    void setCaptureCursor(bool captureCursor);
    void setCaptureMouseClick(bool captureMouseClick);
    void setMaximumScreenInputFramerate(float framerate);
    float maximumScreenInputFramerate() const;
    // The exact frame length of a rate: 1/n s for a whole n, 1001/(n*1000) s for the
    // television rates n*1000/1001 (59.94), else to a thousandth of a frame per second.
    static MediaTime frameDurationForRate(double fps);

    // Input steps, each inside one configuration change of the session.
    bool addAudioDeviceInput(const QString& uniqueId);
    bool addVideoDeviceInput(const QString& uniqueId);
    bool addScreenInput(quint32 displayId, const std::shared_ptr<ScreenRecordPreset>& preset, float fps,
                        bool captureCursor, bool captureMouseClick, const QRectF& cropRect);
    void clearCaptureSession();

signals:
    void stateChanged();
    // Main thread: the recording under way cannot produce its file.
    void recordingFailed(const QString& reason);

private:
    void setState(qint64 state);
    void watchMicrophone(bool on);
    void watchCamera(bool on);
    std::shared_ptr<CaptureDeviceInput> makeDeviceInput(const QString& uniqueId, bool camera);

    mutable std::recursive_mutex m_lock;
    qint64 m_state = 2;
    std::unique_ptr<ZRCaptureSession> m_captureSession;
    std::unique_ptr<ZRAssetWriter> m_assetWriter;
    std::shared_ptr<CaptureScreenInput> m_captureScreenInput;
    ZRNotificationCenter::Token m_displayLostToken{};
    std::shared_ptr<CaptureDeviceInput> m_audioDeviceInput;
    std::shared_ptr<CaptureDeviceInput> m_videoDeviceInput;
    QStringList m_configurationProblems;
    bool m_stopping = false;
    qint64 m_recordingMode = 2;
    quint64 m_microphoneWatch = 0;
    quint64 m_cameraWatch = 0;
    std::vector<StopHandler> m_stopHandlers;
};
