#pragma once
// Dispatches recording modes and still captures to the record services. Main thread.
// Owns its ScreenRecordService and ScreenCaptureService (created on first use);
// recordingState mirrors the service's state (ZRRecordingState).
#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ScreenRecordPreset;
class ScreenRecordService;
class ScreenCaptureService;

class ZRAVRecordController : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 recordingState READ recordingState NOTIFY recordingStateChanged)
public:
    explicit ZRAVRecordController(QObject* parent = nullptr);
    ~ZRAVRecordController() override;

    qint64 recordingState() const;                                   // ZRRecordingState
    std::shared_ptr<ScreenRecordPreset> screenRecordPreset() const;
    void setScreenRecordPreset(std::shared_ptr<ScreenRecordPreset> preset);
    QRectF screenCaptureRect() const;                                // display coords, bottom-left, points
    void setScreenCaptureRect(const QRectF& rect);
    double audioLevel() const;
    void configureAudioRecord(const QString& deviceId, double volume, int audioSampleRate);
    // The microphone's volume for a recording under way (none: nothing happens).
    void setAudioVolume(double volume);
    void configureScreenRecord(std::shared_ptr<ScreenRecordPreset> preset, double fps, qint64 bitrate,
                               bool captureCursor, bool captureMouseClick);
    void configureWebcamRecord(const QString& deviceId, double fps, qint64 bitrate);
    // A source that the configuration could not provide (no such microphone or camera, no
    // display) refuses the start: recordingFailed is emitted at once and the state stays 2.
    void startRecording(qint64 source, const std::optional<QString>& capturePath);
    // Completion on the main thread, only when a recording or pause was under way.
    void stopRecording(std::function<void(bool success, const std::optional<QString>& location)> completion);
    void pauseRecording();
    void resumeRecording();
    // Completions may come on any thread; not called when no image at all was taken.
    void captureScreen(const std::optional<QString>& imagePath, std::function<void(const std::optional<QString>&)> block);
    void captureFullScreen(const std::optional<QString>& imagePath, std::function<void(const std::optional<QString>&)> block);

    // Additions for the controller, the commands and tests.
    quint32 displayId() const { return m_displayId; }
    void setDisplayId(quint32 displayId) { m_displayId = displayId; }
    // displayId := the display's id; screenCaptureRect := the rectangle (display coordinates).
    void updateCaptureRegion(quint32 displayId, const QRectF& captureRect);
    // ZRRecordMode for a ZRRecordingSource mask.
    static qint64 recordModeForSources(qint64 sources);
    ScreenRecordService* screenRecordService();
    ScreenCaptureService* screenCaptureService();
    // Why the last still capture wrote no image ("disk full", ...); empty after one that did.
    // Any thread.
    QString lastStillCaptureError() const;

signals:
    void recordingStateChanged();
    // Main thread: a started recording could not run (no device, writer failed ...); state returns to 2.
    void recordingFailed(const QString& reason);

private:
    void setRecordingState(qint64 state);
    void stillCapture(bool fullScreen, const std::optional<QString>& imagePath,
                      std::function<void(const std::optional<QString>&)> block);

    quint32 m_displayId = 0;
    qint64 m_recordingState = 2;
    std::unique_ptr<ScreenRecordService> m_screenRecordService;
    std::unique_ptr<ScreenCaptureService> m_screenCaptureService;
    std::shared_ptr<ScreenRecordPreset> m_screenRecordPreset;
    QRectF m_screenCaptureRect;
    struct StillCaptureError;
    std::shared_ptr<StillCaptureError> m_stillCaptureError;  // shared with the writing task
};
