#pragma once
// The spine of the recorder: options of the next recording, the mirrored engine
// state, start / pause / resume / stop, screenshots, output names, the duration
// and level timers, the capture region, and the windows. One shared instance,
// created on first use and never destroyed; main thread only.
#include "Common/ZRControllerWindows.h"
#include "Common/ZRRecordTypes.h"
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ZRAVRecordController;
class ScreenRecordPreset;
class Screen;
class CaptureDevice;
class SoundPlayer;
class QWidget;
enum class CaptureMediaType;

class ZRRecordController : public QObject,
                           public ZRCaptureRegionWindowControllerDelegate,
                           public ZRCaptureRegionControllerDelegate,
                           public ZRCountdownWindowContrllerDelegate,
                           public ZRWebcamWindowControllerDelegate {
    Q_OBJECT
    Q_PROPERTY(qint64 recordingState READ recordingState NOTIFY recordingStateChanged)
    Q_PROPERTY(qint64 recordingSource READ recordingSource WRITE setRecordingSource NOTIFY recordingSourceChanged)
    Q_PROPERTY(qint64 recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)

public:
    using StartedCallback = std::function<void(bool success)>;
    using StopCompletion = std::function<void(bool success, const std::optional<QString>& location)>;
    using CaptureCompletion = std::function<void(const std::optional<QString>& location)>;

    static ZRRecordController* sharedRecordController();

    // Tests make their own instances; the application uses the shared one.
    explicit ZRRecordController(QObject* parent = nullptr);
    ~ZRRecordController() override;

    // Lifecycle.
    void launch();
    void finish();
    bool isLaunched() const { return m_isLaunched; }

    // Recording.
    void startRecord(StartedCallback callback);
    void startRecord(StartedCallback callback, bool countdown);
    void stopRecording(StopCompletion completion);
    void pauseOrResumeRecording();
    ZRRecordMode recordMode() const;
    static ZRRecordMode recordModeForSource(qint64 source);
    void captureScreen(CaptureCompletion completion);
    std::optional<QString> videoPath() const;
    std::optional<QString> audioPath() const;
    std::optional<QString> imagePath() const;
    // The name of a file started at `time`, local time: "yyyy-MM-dd HH.mm.ss.<extension>".
    // The paths above create their file (empty) exclusively, so each call takes a new name:
    // " (2)", " (3)" ... are added when a file of that name exists already.
    static QString outputFileName(const QDateTime& time, const QString& extension);
    // The clock the output names read; tests fix it.
    static void setClockForTesting(std::function<QDateTime()> clock);

    // Observable state.
    qint64 recordingState() const { return m_recordingState; }
    qint64 recordingSource() const { return m_recordingSource; }
    void setRecordingSource(qint64 source);
    qint64 recordingDuration() const { return m_recordingDuration; }
    double audioLevel() const { return m_audioLevel; }

    // Options (the marked ones also write the settings' working copy).
    quint32 displayId() const { return m_displayId; }
    void setDisplayId(quint32 displayId) { m_displayId = displayId; }
    double videoFrameRate() const { return m_videoFrameRate; }
    void setVideoFrameRate(double fps);          // settings too
    qint64 videoBitrate() const { return m_videoBitrate; }
    void setVideoBitrate(qint64 kbps);           // settings too
    double audioSampleRate() const { return m_audioSampleRate; }
    void setAudioSampleRate(double hz);          // settings too
    bool captureCursor() const { return m_captureCursor; }
    void setCaptureCursor(bool on);              // settings too
    bool captureMouseClick() const { return m_captureMouseClick; }
    void setCaptureMouseClick(bool on);          // settings too
    double audioVolume() const { return m_audioVolume; }
    // Also reaches a recording under way at once.
    void setAudioVolume(double volume);
    QString audioDeviceId() const { return m_audioDeviceId; }
    void setAudioDeviceId(const QString& id) { m_audioDeviceId = id; }
    QString webcamDeviceId() const { return m_webcamDeviceId; }
    void setWebcamDeviceId(const QString& id) { m_webcamDeviceId = id; }
    qint64 webcamPosition() const { return m_webcamPosition; }
    // Moves an open webcam window to that position over the capture region; always kept.
    void setWebcamPosition(qint64 position);
    // A window of `size` at `position` (ZRWebcamPosition) over the capture region, global
    // screen space; any other position gives the whole region.
    QRectF webcamFrame(const QSizeF& size, qint64 position) const;
    std::optional<QString> exportDirectory() const { return m_exportDirectory; }
    // A file named by the caller (the command line's --output FILE) instead of a dated name in
    // exportDirectory, for the next path with its extension; none gives the dated names again.
    void setOutputFile(const std::optional<QString>& path) { m_outputFile = path; }
    std::optional<QString> outputFile() const { return m_outputFile; }
    void setExportDirectory(const std::optional<QString>& directory);
    bool isSelectingCaptureRegion() const { return m_isSelectingCaptureRegion; }

    // Class tables.
    static QList<double> supportedVideoFrameRates();
    static QList<qint64> supportedVideoKbps();
    static QList<double> supportedAudioSampleRates();
    static QList<CaptureDevice> devicesWithMediaType(CaptureMediaType type);
    static std::optional<CaptureDevice> defaultDeviceWithMediaType(CaptureMediaType type);

    // Capture region: keeps the engine's rectangle and preset, the frame window and
    // the stored region in step. Rectangles in capture coordinates of a display
    // (origin at its bottom-left corner) or global screen coordinates, in points.
    QRectF screenCaptureRect() const;
    std::shared_ptr<ScreenRecordPreset> screenRecordPreset() const;
    void setScreenRecordPreset(const std::shared_ptr<ScreenRecordPreset>& preset);
    void setCaptureRegionSize(qint64 width, qint64 height);
    // A region chosen without the overlay (the command line): the custom region of
    // `captureRect` on the display, or the whole display when captureRect is empty.
    void setCaptureRegion(quint32 displayId, const QRectF& captureRect);
    void selectCaptureRegion();
    void captureRegionWillSelected();
    void captureRegionDidSelected(quint32 displayId, const QRectF& globalRect, const QRectF& captureRect);
    void captureRegionDidCanceled();
    void updateCaptureRect(quint32 displayId, const QRectF& screenRect, const QRectF& captureRect, qint64 presetType);
    void updateCaptureRect(quint32 displayId, const QRectF& captureRect, qint64 presetType);
    static QRectF calcCaptureByScreen(quint32 displayId, const QRectF& screenRect);
    static QRectF calcScreenByCapture(quint32 displayId, const QRectF& captureRect);
    void windowDidFinishMove();
    // The frame window's delegate: the panel steps aside while the frame is dragged, and
    // the stored region, the engine's rectangle (and, on a resize, the custom preset)
    // follow the frame.
    void windowWillMove(ZRCaptureRegionWindowInterface* controller) override;
    void windowDidMove(ZRCaptureRegionWindowInterface* controller) override;
    void windowDidResize(ZRCaptureRegionWindowInterface* controller) override;
    void windowDidFinishMove(ZRCaptureRegionWindowInterface* controller) override;
    // The region selection's delegate.
    void captureRegionWillSelected(ZRCaptureRegionSelectionInterface* controller) override;
    void captureRegionDidSelected(ZRCaptureRegionSelectionInterface* controller, quint32 displayId,
                                  const QRectF& globalRect, const QRectF& captureRect) override;
    void captureRegionDidCanceled(ZRCaptureRegionSelectionInterface* controller) override;

    // Global hot keys (types of ZRHotKeyType). Registering replaces the type's earlier
    // combination; both keep ZRSettings::hotkeys() in step (defined in ZRRecordControllerHotKeys.cpp).
    void registerHotKeyWithKeyCode(quint16 keyCode, quint64 modifierFlags, qint64 type);
    void unregisterHotKey(qint64 type);
    // The type's stored combination could not be registered because another program holds it.
    bool isHotKeyTakenByAnotherProgram(qint64 type) const;
    // What the hot key of `type` does, for callers other than a hot key (the desktop's menu
    // actions reach the running program over the session bus).
    void performHotKeyAction(qint64 type) { runHotKeyAction(type); }
    // The output-folder chooser the hot keys open when there is no usable folder (null when none is open).
    QWidget* exportDirectoryChooser() const;

    // Countdown callbacks.
    void countdownDidFinished();
    void countdownDidCancel();
    void countdownDidFinished(ZRCountdownInterface* controller) override;
    void countdownDidCancel(ZRCountdownInterface* controller) override;
    // The webcam window's delegate.
    void webcamWindowDidMove(ZRWebcamWindowInterface* controller) override;
    void webcamWindowDidShown(ZRWebcamWindowInterface* controller) override;
    void webcamWindowDidClosed(ZRWebcamWindowInterface* controller) override;

    // Timer targets.
    void updateDuration();
    void updateAudioLevel();

    ZRAVRecordController* avRecordController() const { return m_avRecordController; }
    // The windows, created on first use.
    ZRFloatingPanelInterface* floatingPanelController();
    ZRCaptureRegionWindowInterface* captureRegionWindowController();
    ZRCaptureRegionSelectionInterface* captureRegionController();
    ZRCountdownInterface* countdownWindowController() const { return m_countdownWindowController.get(); }
    ZRPaintWindowInterface* paintWindowController() const { return m_paintWindowController.get(); }
    ZRWebcamWindowInterface* webcamWindowController() const { return m_webcamWindowController.get(); }
    void setWebcamWindowController(std::unique_ptr<ZRWebcamWindowInterface> controller);
    void startWebCam();
    void stopWebCam();
    void beginPainting();
    void endPainting();
    // The palette's choices, forwarded to the annotation window (created when missing).
    void setPaintingColor(const QColor& color);
    void setPaintingToolLineSize(double lineSize);
    void setPaintingTool(qint64 tool);
    void clearPaintingCanvas();
    void undoPainting();
    ZRPaintWindowInterface* ensurePaintWindowController();

signals:
    void recordingStateChanged();
    void recordingSourceChanged();
    void recordingDurationChanged();
    void audioLevelChanged();
    // A recording that was asked to start could not run, or one that broke off (then after its
    // file is finished: "disk full: F recorded up to 00:01:23"); the reason is for people.
    void recordingFailed(const QString& reason);

private:
    void setRecordingState(qint64 state);
    void setRecordingDuration(qint64 seconds);
    void setAudioLevel(double level);
    void engineStateDidChange();
    void engineRecordingDidFail(const QString& reason);
    void recordingSourceDidChange();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    void screenParametersDidChange();
    void restoreCaptureRegion();
    void recoverUnfinishedRecordings();
    quint32 displayHoldingFrameWindow() const;
    std::optional<QString> outputPath(const QString& extension) const;
    void playCaptureSound();
    void dropWebcamWindowController();
    void registerStoredHotKeys();
    // A controller that goes away frees its combinations (the table stays as stored).
    void releaseHotKeys();
    void runHotKeyAction(qint64 type);
    void runWithExportDirectory(std::function<void()> action);

    qint64 m_recordingState = ZRRecordingStateStopped;
    qint64 m_recordingSource = ZRRecordingSourceScreen | ZRRecordingSourceAudio;
    qint64 m_recordingDuration = 0;
    double m_audioLevel = 0.0;
    quint32 m_displayId = 0;
    double m_videoFrameRate = 30;
    qint64 m_videoBitrate = 8000;
    double m_audioSampleRate = 44100;
    bool m_captureCursor = true;
    bool m_captureMouseClick = true;
    double m_audioVolume = 1.0;
    QString m_audioDeviceId;
    QString m_webcamDeviceId;
    qint64 m_webcamPosition = 0;
    std::optional<QString> m_exportDirectory;
    std::optional<QString> m_outputFile;
    bool m_isLaunched = false;
    bool m_isSelectingCaptureRegion = false;
    StartedCallback m_recordStartedBlock;
    QTimer* m_recordingTimer = nullptr;
    QTimer* m_audioLevelTimer = nullptr;
    std::vector<ZRNotificationCenter::Token> m_observersArray;
    QList<QMetaObject::Connection> m_observations;

    ZRAVRecordController* m_avRecordController = nullptr; // owned (child)
    std::unique_ptr<ZRFloatingPanelInterface> m_floatingPanelController;
    std::unique_ptr<ZRCaptureRegionWindowInterface> m_captureRegionWindowController;
    std::unique_ptr<ZRCaptureRegionSelectionInterface> m_captureRegionController;
    std::unique_ptr<ZRCountdownInterface> m_countdownWindowController;
    std::unique_ptr<ZRPaintWindowInterface> m_paintWindowController;
    quint32 m_paintingDisplayId = 0; // the display the annotation window was opened on
    std::unique_ptr<ZRWebcamWindowInterface> m_webcamWindowController;
    std::unique_ptr<SoundPlayer> m_captureSound; // the shutter, loaded on first use
    QPointer<QWidget> m_exportDirectoryChooser;  // open while the hot keys ask for a folder
    // Types whose combination this controller registered: a type must not release a
    // combination that another type holds (the registry keys by combination only).
    QSet<qint64> m_registeredHotKeyTypes;
};
