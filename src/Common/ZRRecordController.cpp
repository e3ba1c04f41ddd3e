/*
 * Ties the recording engine, the settings and the application's windows together. A start
 * configures the engine and returns; the engine's state then comes back through
 * engineStateDidChange, which runs the timers, the panel and the start callback. A chosen region,
 * preset or typed size goes through updateCaptureRect, which brings window, settings, engine and
 * panel into step, while drags of the frame arrive at windowDidMove and windowDidResize.
 * Rectangles exist in two spaces, global and relative to a display, and the calc functions convert
 * between them. Windows are made on first use by ZRWindowFactory.
 */
#include "Common/ZRRecordController.h"

#include "Common/ScreenRecordPreset.h"
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/SystemService.h"
#include "Common/ZRAVRecordController.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionGeometry.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRSettings.h"
#include "Platform/Audio/SoundPlayer.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Foundation/ApplicationEvents.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OutputFile.h"
#include "Common/ZRRecordingRecovery.h"
#include "Platform/Media/MediaFileProbe.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/Observe.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/X11/Screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QLocale>
#include <mutex>

namespace {
// The clock behind the file names. It sits in a function-local static so that setClockForTesting
// can replace what outputPath reads.
std::function<QDateTime()>& nameClock()
{
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    return now;
}

// A display that is not attached gives an empty rectangle at the origin, so conversions based on
// it shift by nothing. Callers that must tell the two cases apart ask Screen::screen themselves or
// test for an empty frame.
QRectF zeroFrameUnlessAttached(quint32 displayId)
{
    const auto screen = Screen::screen(displayId);
    return screen ? screen->frame() : QRectF();
}
} // namespace

ZRRecordController* ZRRecordController::sharedRecordController()
{
    static ZRRecordController* shared = nullptr;
    static std::once_flag once;
    // call_once lets concurrent first calls create a single object. As a QObject it belongs to the
    // thread of the first caller, and its timers run there.
    std::call_once(once, [] { shared = new ZRRecordController; }); // never destroyed
    return shared;
}

ZRRecordController::ZRRecordController(QObject* parent)
    : QObject(parent)
{
    // 1. The caches folder of the application.
    StandardPaths::ensureDirectory(StandardPaths::cacheDirectory());

    // 2. Application notifications, delivered on the main queue.
    auto& center = ZRNotificationCenter::defaultCenter();
    // The tokens are kept because the callbacks capture this; the destructor has to remove them
    // before the object goes.
    m_observersArray.push_back(center.addObserver(ZRApplicationDidBecomeActiveNotification, nullptr,
                                                  [this](const ZRNotification&) { applicationDidBecomeActive(); }));
    m_observersArray.push_back(center.addObserver(ZRApplicationDidResignActiveNotification, nullptr,
                                                  [this](const ZRNotification&) { applicationDidResignActive(); }));
    m_observersArray.push_back(center.addObserver(ZRApplicationDidChangeScreenParametersNotification, nullptr,
                                                  [this](const ZRNotification&) { screenParametersDidChange(); }));
    // Started after the observers are registered, so a notification sent right at the start
    // already finds them.
    ScreenChangeMonitor::start();
    ApplicationEvents::start();

    // 3. The engine, the initial source mask and state.
    m_avRecordController = new ZRAVRecordController(this);
    // Written straight to the members, without the setters' signals. The observers attached
    // further down read these values on their first run.
    m_recordingSource = ZRRecordingSourceScreen | ZRRecordingSourceAudio;
    m_recordingState = ZRRecordingStateStopped;

    // 4. Options from the settings.
    ZRSettings* settings = ZRSettings::sharedSettings();
    m_videoBitrate = settings->videoBitrate();
    m_videoFrameRate = settings->videoFrameRate();
    m_captureMouseClick = settings->captureMouseClick();
    m_captureCursor = settings->captureCursor();
    m_audioSampleRate = settings->audioSampleRate();
    m_audioVolume = settings->audioVolume();
    // A device that was never chosen is kept as an empty string, since the members are plain
    // strings and not optionals.
    m_audioDeviceId = settings->audioDeviceId().value_or(QString());
    m_webcamDeviceId = settings->webcamDeviceId().value_or(QString());
    m_exportDirectory = settings->exportDirectory();
    // A stored folder that has gone is dropped for this run, while the setting keeps its value.
    // Without a folder outputPath returns nothing unless an output file was named.
    if (m_exportDirectory && !QFileInfo(*m_exportDirectory).isDir())
        m_exportDirectory.reset();
    // Without a main screen the member keeps its initial value; launch replaces it with the stored
    // display.
    if (const auto main = Screen::mainScreen())
        m_displayId = main->displayId();

    // 5. Follow the engine's state and our own sources; both run once now.
    m_observations << observe(m_avRecordController, &ZRAVRecordController::recordingState,
                              &ZRAVRecordController::recordingStateChanged, this,
                              [this](qint64) { engineStateDidChange(); });
    // Because the screen bit is set, the first run makes and shows the region window while the
    // constructor is still at work. Whatever that needs has to be set up above this line.
    m_observations << observe(this, &ZRRecordController::recordingSource, &ZRRecordController::recordingSourceChanged,
                              this, [this](qint64) { recordingSourceDidChange(); });
    connect(m_avRecordController, &ZRAVRecordController::recordingFailed, this,
            &ZRRecordController::engineRecordingDidFail);

    // 6. The stored hot keys.
    registerStoredHotKeys();
}

// Removes the observers and connections by hand before the members are destroyed, so that no
// callback reaches a half-destroyed object.
ZRRecordController::~ZRRecordController()
{
    for (auto token : m_observersArray)
        ZRNotificationCenter::defaultCenter().removeObserver(token);
    for (const auto& connection : m_observations)
        disconnect(connection);
    releaseHotKeys();
}

// --- lifecycle ----------------------------------------------------------------

void ZRRecordController::launch()
{
    // Opens the gate for the activation handlers, which ignore notifications until launch and
    // again after finish.
    m_isLaunched = true;
    floatingPanelController()->showWindow();
    restoreCaptureRegion();
    recoverUnfinishedRecordings();
}

// Runs the repair on a pool thread, because it works on files, and brings the results back to the
// main thread for the database and the log. With no folders or no results nothing is posted.
void ZRRecordController::recoverUnfinishedRecordings()
{
    // What a killed or crashed recorder left is finished off the main thread and entered here.
    const QStringList directories = ZRRecordingRecovery::directories(m_exportDirectory ? QStringList{*m_exportDirectory} : QStringList{});
    if (directories.isEmpty())
        return;
    // The job captures the folder list by value and not this, so it may outlive the controller.
    // The shared pointer carries the results into the second closure without copying them.
    QThreadPool::globalInstance()->start([directories] {
        auto outcomes = std::make_shared<std::vector<ZRRecordingRecovery::Outcome>>(ZRRecordingRecovery::recover(directories));
        if (outcomes->empty())
            return;
        dispatchMain([outcomes] {
            ZRRecordingRecovery::enter(*outcomes);
            for (const auto& outcome : *outcomes)
                zrLog("%s", outcome.line.toUtf8().constData());
        });
    });
}

// Winds the recorder down: webcam, panel and region window first, then the settings are written,
// so that changes made while the windows close are included.
void ZRRecordController::finish()
{
    stopWebCam();
    floatingPanelController()->finish();
    captureRegionWindowController()->close();
    m_isLaunched = false;
    // The working copies reach the disk when the recorder winds down.
    ZRSettings::sharedSettings()->synchronize();
}

// --- recording ----------------------------------------------------------------

void ZRRecordController::startRecord(StartedCallback callback)
{
    // Checked here and again in the two-argument form, because countdownDidFinished calls that
    // form directly.
    if (m_recordingState != ZRRecordingStateStopped)
        return;
    startRecord(std::move(callback), ZRSettings::sharedSettings()->showCountdownBeforeRecording());
}

// Prepares a recording and returns before it runs. The outcome reaches the callback later: true
// from engineStateDidChange once the engine records, false from engineRecordingDidFail when the
// start fails.
void ZRRecordController::startRecord(StartedCallback callback, bool countdown)
{
    if (m_recordingState != ZRRecordingStateStopped) {
        // Ignored, as a second start from a hot key or the panel must be.
        return;
    }
    // 1. The countdown calls back when it reaches zero; the callback is dropped.
    if (countdown && (m_recordingSource & ZRRecordingSourceScreen)) {
        // A start during a running countdown finds the controller already there and shows it
        // again, so no second countdown begins.
        if (!m_countdownWindowController)
            m_countdownWindowController = ZRWindowFactory::shared().makeCountdown(m_displayId, this);
        m_countdownWindowController->showWindow();
        // Nothing has been configured yet. When the countdown ends, countdownDidFinished comes
        // back with countdown false and takes the path below. Without the screen bit there is no
        // countdown at all.
        return;
    }
    // 2. Keep the display awake.
    SystemService::defualtSystemService()->disableSystemSleep();
    // 3. The frame switches to its capturing look.
    captureRegionWindowController()->beginCapture();
    // 4. Microphone.
    if (m_recordingSource & ZRRecordingSourceAudio) {
        // The sample rate is kept as a double, as in the settings, and is cut to a whole number of
        // hertz for the engine.
        m_avRecordController->configureAudioRecord(m_audioDeviceId, m_audioVolume, static_cast<int>(m_audioSampleRate));
        zrLog("%s  audioDeviceId=%s", __func__, qPrintable(m_audioDeviceId));
    }
    // 5. Screen, or else the webcam.
    if (m_recordingSource & ZRRecordingSourceScreen) {
        // The screen takes precedence: with both bits set the webcam is not configured as a source
        // here, although the full mask still goes to startRecording.
        m_avRecordController->configureScreenRecord(m_avRecordController->screenRecordPreset(), m_videoFrameRate,
                                                    m_videoBitrate, m_captureCursor, m_captureMouseClick);
    } else if (m_recordingSource & ZRRecordingSourceWebcam) {
        m_avRecordController->configureWebcamRecord(m_webcamDeviceId, m_videoFrameRate, m_videoBitrate);
        zrLog("%s  webcamDeviceId=%s", __func__, qPrintable(m_webcamDeviceId));
    }
    // 6.
    m_recordStartedBlock = std::move(callback);
    // 7. Start 10 ms later, if this controller still exists then.
    QPointer<ZRRecordController> weakSelf(this);
    // The delayed call holds a QPointer, which turns null when the controller is destroyed,
    // instead of a bare this that would dangle.
    dispatchMainAfter(10, [weakSelf] {
        if (!weakSelf)
            return;
        // The path is taken at the last moment because asking for it already creates the file. An
        // audio-only mask gives an m4a, every other mode an mp4; a missing path is handed to the
        // engine as it is.
        const auto path = weakSelf->recordMode() != ZRRecordModeAudioOnly ? weakSelf->videoPath() : weakSelf->audioPath();
        weakSelf->m_avRecordController->startRecording(weakSelf->m_recordingSource, path);
    });
}

// Copies the engine's state and does what belongs to it. It runs on each change the engine reports
// and once from the constructor, where the stopped branch finds no timers and deletes null, which
// is harmless.
void ZRRecordController::engineStateDidChange()
{
    setRecordingState(m_avRecordController->recordingState());
    ZRSettings* settings = ZRSettings::sharedSettings();
    switch (m_recordingState) {
    case ZRRecordingStateStopped:
        // exchange empties the member as it hands over the timer, so the next recording sees null
        // and makes a new one.
        delete std::exchange(m_recordingTimer, nullptr);
        delete std::exchange(m_audioLevelTimer, nullptr);
        setRecordingDuration(0);
        if (settings->hideFloatingWhenRecording())
            floatingPanelController()->showWindow();
        break;
    case ZRRecordingStateRecording:
        // Made only when absent: a resume after a pause lands here too and must neither restart
        // the timer nor reset the duration. A recording paused at 5 seconds goes on counting from
        // 5.
        if (!m_recordingTimer) {
            m_recordingTimer = new QTimer(this);
            // Qt's default coarse timer may be off by up to 5 percent of the interval, 50 ms at
            // one second. The duration counts ticks, so the precise type is asked for.
            m_recordingTimer->setTimerType(Qt::PreciseTimer);
            connect(m_recordingTimer, &QTimer::timeout, this, &ZRRecordController::updateDuration);
            m_recordingTimer->start(1000);
            setRecordingDuration(0);
        }
        if (!m_audioLevelTimer) {
            m_audioLevelTimer = new QTimer(this);
            connect(m_audioLevelTimer, &QTimer::timeout, this, &ZRRecordController::updateAudioLevel);
            // Ten readings a second.
            m_audioLevelTimer->start(100);
            setAudioLevel(0.0);
        }
        if (settings->hideFloatingWhenRecording())
            floatingPanelController()->close();
        // The caller of the start learns that it ran.
        if (auto callback = std::exchange(m_recordStartedBlock, nullptr))
            callback(true);
        break;
    default:
        break; // paused: the timers keep running
    }
}

// Handles two different failures. While recording or paused, the recording is stopped in the
// normal way and what was written is kept; in any other state the start itself failed and its
// preparations are undone.
void ZRRecordController::engineRecordingDidFail(const QString& reason)
{
    if (m_recordingState == ZRRecordingStateRecording || m_recordingState == ZRRecordingStatePaused) {
        // The recording broke off (a full disk, the file writer failed): it ends here, what was
        // written is finished and entered like any recording, and the reason says what is kept.
        zrLogError("recording", reason);
        QPointer<ZRRecordController> weakSelf(this);
        // Going through stopRecording means that the frame, the database entry and the annotation
        // window are treated as after a normal stop. The message is sent from the completion, as
        // the location is known only then.
        stopRecording([weakSelf, reason](bool success, const std::optional<QString>& location) {
            if (!weakSelf)
                return;
            QString text = reason;
            // A successful stop alone is not enough: the probe has to be able to read the file
            // before the message claims that something was kept.
            const auto kept = success && location ? MediaFileProbe::probe(*location) : std::nullopt;
            if (kept)
                text += QStringLiteral(": %1 recorded up to %2").arg(*location, MediaFileProbe::clockText(kept->durationSeconds));
            else
                text += QStringLiteral(": nothing could be kept");
            emit weakSelf->recordingFailed(text);
        });
        return;
    }
    zrLogError("startRecord", reason);
    // Undo what the start set up: nothing is recorded any more.
    SystemService::defualtSystemService()->enableSystemSleep();
    // Mirrors the steps of startRecord: beginCapture is matched by endCapture and the disabled
    // sleep by enabling it again. A new preparation step there needs its counterpart here.
    captureRegionWindowController()->endCapture();
    if (m_recordingSource & ZRRecordingSourceScreen)
        captureRegionWindowController()->showWindow();
    if (auto callback = std::exchange(m_recordStartedBlock, nullptr))
        callback(false);
    emit recordingFailed(reason);
}

// The timer keeps ticking during a pause and the ticks are skipped here. Ten ticks of which three
// fall into a pause give a duration of 7.
void ZRRecordController::updateDuration()
{
    if (m_recordingState != ZRRecordingStatePaused)
        setRecordingDuration(m_recordingDuration + 1);
}

void ZRRecordController::updateAudioLevel()
{
    setAudioLevel(m_avRecordController->audioLevel());
}

// The region frame is visible exactly as the screen bit demands, so code that changes the source
// has to change the mask and need not touch the window.
void ZRRecordController::recordingSourceDidChange()
{
    if (m_recordingSource & ZRRecordingSourceScreen)
        captureRegionWindowController()->showWindow();
    else
        captureRegionWindowController()->close();
}

// Sets the new state itself, right after telling the engine. If the engine then reports the same
// state, setRecordingState finds no change and emits nothing. While stopped the call does nothing.
void ZRRecordController::pauseOrResumeRecording()
{
    if (m_recordingState == ZRRecordingStatePaused) {
        m_avRecordController->resumeRecording();
        setRecordingState(ZRRecordingStateRecording);
    } else if (m_recordingState == ZRRecordingStateRecording) {
        m_avRecordController->pauseRecording();
        setRecordingState(ZRRecordingStatePaused);
    }
}

// Asks the engine to finish the file; the rest happens in its callback. The completion is called
// from there, so it is not called when nothing was recording.
void ZRRecordController::stopRecording(StopCompletion completion)
{
    // 1. In every case.
    SystemService::defualtSystemService()->enableSystemSleep();
    // 2.
    if (m_recordingState != ZRRecordingStateRecording && m_recordingState != ZRRecordingStatePaused)
        return;
    // 3. The engine calls back on the main thread.
    QPointer<ZRRecordController> weakSelf(this);
    m_avRecordController->stopRecording(
        [weakSelf, completion = std::move(completion)](bool success, const std::optional<QString>& location) {
            // When the controller has been destroyed meanwhile, the result is dropped and the
            // completion does not run.
            if (!weakSelf)
                return;
            weakSelf->captureRegionWindowController()->endCapture();
            if (weakSelf->m_recordingSource & ZRRecordingSourceScreen)
                weakSelf->captureRegionWindowController()->showWindow();
            if (success && location) {
                // The suffix that videoPath or audioPath gave the file decides the media type. A
                // file with another suffix is not entered in the database.
                const QString extension = QFileInfo(*location).suffix();
                if (extension == QLatin1String("mp4"))
                    ZRMediaDatabase::sharedDB()->addMedia(*location, ZRMediaTypeVideo);
                else if (extension == QLatin1String("m4a"))
                    ZRMediaDatabase::sharedDB()->addMedia(*location, ZRMediaTypeAudio);
            }
            // Called after the database entry has been made, so the completion can already look
            // the recording up.
            if (completion)
                completion(success, location);
            // Closes the annotation window but keeps its controller and drawing; endPainting is
            // what discards them.
            if (weakSelf->m_paintWindowController)
                weakSelf->m_paintWindowController->close();
        });
}

ZRRecordMode ZRRecordController::recordModeForSource(qint64 source)
{
    // The engine turns the same mask into its writer's mode.
    return static_cast<ZRRecordMode>(ZRAVRecordController::recordModeForSources(source));
}

ZRRecordMode ZRRecordController::recordMode() const
{
    return recordModeForSource(m_recordingSource);
}

// Takes a still picture. The frame switches to its capturing look before the shot and switches
// back in the handler, after the picture has been reported.
void ZRRecordController::captureScreen(CaptureCompletion completion)
{
    // 1.
    captureRegionWindowController()->beginCapture();
    // 2.
    if (ZRSettings::sharedSettings()->playSound())
        playCaptureSound();
    // 4. The handler may run on any thread.
    const std::optional<QString> path = imagePath();
    QPointer<ZRRecordController> weakSelf(this);
    // The handler owns the completion by value, as it runs after this function has returned.
    auto handler = [weakSelf, completion = std::move(completion)](const std::optional<QString>& location) {
        // Moves the work to the main thread, where the database and the windows are used. Database
        // entry and completion go ahead even when the controller is gone; the window call is the
        // one step that needs it.
        dispatchMain([weakSelf, completion, location] {
            ZRMediaDatabase::sharedDB()->addMedia(location.value_or(QString()), ZRMediaTypeImage);
            if (completion)
                completion(location);
            if (weakSelf)
                weakSelf->captureRegionWindowController()->endCapture();
        });
    };
    // 3. The region with the screen bit, else the whole display.
    if (m_recordingSource & ZRRecordingSourceScreen)
        m_avRecordController->captureScreen(path, std::move(handler));
    else
        m_avRecordController->captureFullScreen(path, std::move(handler));
}

void ZRRecordController::playCaptureSound()
{
    // Loaded at the first shot that plays a sound, then kept for later ones.
    if (!m_captureSound)
        m_captureSound = std::make_unique<SoundPlayer>(QStringLiteral(":/Zarkon/sound_screenshot.mp3"));
    m_captureSound->play();
}

// Builds the name from the time with dots between hours, minutes and seconds, because some file
// systems do not allow colons: 14:07:09 ends up as 14.07.09 before the extension.
QString ZRRecordController::outputFileName(const QDateTime& time, const QString& extension)
{
    // A new formatter for the current locale each time, as names are rare.
    const QLocale locale;
    return locale.toString(time, QStringLiteral("yyyy-MM-dd HH.mm.ss")) + QLatin1Char('.') + extension;
}

// Passing an empty function brings the system clock back.
void ZRRecordController::setClockForTesting(std::function<QDateTime()> now)
{
    nameClock() = now ? std::move(now) : [] { return QDateTime::currentDateTime(); };
}

// Chooses where the next file goes and reserves it on disk. A named output file comes first, then
// a timestamped name in the export folder. It is const but not free of effects: a successful call
// leaves a new file behind, so ask for a path only when it will be used.
std::optional<QString> ZRRecordController::outputPath(const QString& extension) const
{
    // The named file counts for its own kind alone. With an output file ending in mp4, a
    // screenshot asks for png, fails this test and gets a name in the export folder.
    if (m_outputFile && QFileInfo(*m_outputFile).suffix() == extension) {
        // A named file is taken now too; one that another recorder made meanwhile is not ours.
        QString error;
        if (OutputFile::reserveExactly(*m_outputFile, &error))
            return m_outputFile;
        zrLogError(__func__, error);
        // A named file that cannot be taken ends the search; there is no silent move to the export
        // folder under another name.
        return std::nullopt;
    }
    // Checked at each use, since the folder can disappear while the application runs.
    if (!m_exportDirectory || !QFileInfo::exists(*m_exportDirectory))
        return std::nullopt;
    const QString name = outputFileName(nameClock()(), extension);
    // Two files started within one second would share a name: the name is taken here, by
    // creating the file exclusively, and the later one gets the next free " (n)", also when
    // the other file belongs to another process.
    QString error;
    // The reservation takes stem and extension separately, so the dot and the extension are cut
    // off again: for mp4 that is 3 + 1 = 4 characters.
    const auto path = OutputFile::reserve(*m_exportDirectory, name.chopped(extension.size() + 1), extension, &error);
    if (!path)
        zrLogError(__func__, error);
    return path;
}

// These three look like getters, but each call reserves a new file through outputPath.
std::optional<QString> ZRRecordController::videoPath() const { return outputPath(QStringLiteral("mp4")); }
std::optional<QString> ZRRecordController::audioPath() const { return outputPath(QStringLiteral("m4a")); }
std::optional<QString> ZRRecordController::imagePath() const { return outputPath(QStringLiteral("png")); }

// --- observable values and options -----------------------------------------------

void ZRRecordController::setRecordingState(qint64 state)
{
    // An unchanged value emits nothing. This keeps the values set here and those reported back by
    // the engine from causing double notifications; the other observable setters follow the same
    // rule.
    if (m_recordingState == state)
        return;
    m_recordingState = state;
    emit recordingStateChanged();
}

// The signal also drives recordingSourceDidChange, which shows or closes the region frame.
void ZRRecordController::setRecordingSource(qint64 source)
{
    if (m_recordingSource == source)
        return;
    // Stored before the signal goes out, so that listeners which read the property see the new
    // mask.
    m_recordingSource = source;
    emit recordingSourceChanged();
}

void ZRRecordController::setRecordingDuration(qint64 seconds)
{
    if (m_recordingDuration == seconds)
        return;
    m_recordingDuration = seconds;
    emit recordingDurationChanged();
}

void ZRRecordController::setAudioLevel(double level)
{
    if (m_audioLevel == level)
        return;
    m_audioLevel = level;
    emit audioLevelChanged();
}

// Like the four setters after it, keeps the value here and in the settings. The engine is not
// told, so a change takes effect at the next startRecord.
void ZRRecordController::setVideoFrameRate(double fps)
{
    m_videoFrameRate = fps;
    ZRSettings::sharedSettings()->setVideoFrameRate(fps);
}

void ZRRecordController::setVideoBitrate(qint64 kbps)
{
    m_videoBitrate = kbps;
    ZRSettings::sharedSettings()->setVideoBitrate(kbps);
}

void ZRRecordController::setAudioSampleRate(double hz)
{
    m_audioSampleRate = hz;
    ZRSettings::sharedSettings()->setAudioSampleRate(hz);
}

void ZRRecordController::setCaptureCursor(bool on)
{
    m_captureCursor = on;
    ZRSettings::sharedSettings()->setCaptureCursor(on);
}

void ZRRecordController::setCaptureMouseClick(bool on)
{
    m_captureMouseClick = on;
    ZRSettings::sharedSettings()->setCaptureMouseClick(on);
}

// Unlike the options above, the volume goes straight to the engine without waiting for the next
// start, and this setter does not write it to the settings.
void ZRRecordController::setAudioVolume(double volume)
{
    m_audioVolume = volume;
    m_avRecordController->setAudioVolume(volume);
}

// Changes the folder for this object and leaves the stored setting alone. The folder is not
// checked here; outputPath tests it when a name is needed.
void ZRRecordController::setExportDirectory(const std::optional<QString>& directory)
{
    m_exportDirectory = directory;
}

QList<double> ZRRecordController::supportedVideoFrameRates() { return ZRSettings::supportedVideoFrameRates(); }
QList<qint64> ZRRecordController::supportedVideoKbps() { return ZRSettings::supportedVideoKbps(); }
QList<double> ZRRecordController::supportedAudioSampleRates() { return ZRSettings::supportedAudioSampleRates(); }

QList<CaptureDevice> ZRRecordController::devicesWithMediaType(CaptureMediaType type)
{
    return CaptureDevice::devicesWithMediaType(type);
}

std::optional<CaptureDevice> ZRRecordController::defaultDeviceWithMediaType(CaptureMediaType type)
{
    return CaptureDevice::defaultDeviceWithMediaType(type);
}

// --- windows ----------------------------------------------------------------------

ZRFloatingPanelInterface* ZRRecordController::floatingPanelController()
{
    // Made on first use, as are the other windows. Calling one of these getters creates the
    // window, so code that must not bring one into being tests the member instead, as the
    // activation handlers do.
    if (!m_floatingPanelController)
        m_floatingPanelController = ZRWindowFactory::shared().makeFloatingPanel(this);
    return m_floatingPanelController.get();
}

ZRCaptureRegionWindowInterface* ZRRecordController::captureRegionWindowController()
{
    if (!m_captureRegionWindowController)
        m_captureRegionWindowController = ZRWindowFactory::shared().makeCaptureRegionWindow(this);
    return m_captureRegionWindowController.get();
}

ZRCaptureRegionSelectionInterface* ZRRecordController::captureRegionController()
{
    if (!m_captureRegionController)
        m_captureRegionController = ZRWindowFactory::shared().makeCaptureRegionSelection(this);
    return m_captureRegionController.get();
}

ZRPaintWindowInterface* ZRRecordController::ensurePaintWindowController()
{
    // endPainting drops the controller, so the next call here starts with a fresh one and an empty
    // tool set.
    if (!m_paintWindowController)
        m_paintWindowController = ZRWindowFactory::shared().makePaintWindow(this);
    return m_paintWindowController.get();
}

// Raises the panel, then lays the annotation window over the capture region. The palette's choices
// may have reached the paint controller earlier, because the setters below create it without
// showing it.
void ZRRecordController::beginPainting()
{
    // 1. The panel stays clickable above the drawing.
    ZRFloatingPanelInterface* panel = floatingPanelController();
    panel->setLevel(ZRWindowLevel::FloatingPanelWhileAnnotating);
    panel->orderFrontAgain();
    // 2.-5.
    if (!Screen::screen(m_displayId))
        return;
    ZRPaintWindowInterface* paint = ensurePaintWindowController();
    const QList<double> sizes = ZRSettings::lineSizes();
    const qint64 sizeIndex = ZRSettings::sharedSettings()->drawingSizeIndex();
    // An index outside the size list leaves the line width the paint controller already has.
    if (sizeIndex >= 0 && sizeIndex < sizes.size())
        paint->setToolLineSize(sizes.at(int(sizeIndex)));
    // The engine holds the region relative to its display, while windows are placed in global
    // coordinates.
    paint->setFrame(calcScreenByCapture(m_displayId, screenCaptureRect()));
    // Remembered separately from m_displayId, which can change while the drawing is open.
    // screenParametersDidChange uses it to notice that the display under the drawing has gone.
    m_paintingDisplayId = m_displayId;
    paint->showWindow();
}

// Reads the members and not the creating getters, so that ending does not make windows. The panel
// returns to its normal level, then the drawing is cleared and its controller destroyed.
void ZRRecordController::endPainting()
{
    if (m_floatingPanelController) {
        m_floatingPanelController->setLevel(ZRWindowLevel::Normal);
        m_floatingPanelController->orderFrontAgain();
    }
    if (m_paintWindowController) {
        m_paintWindowController->clear();
        m_paintWindowController->close();
    }
    m_paintWindowController.reset();
}

void ZRRecordController::setPaintingColor(const QColor& color)
{
    ensurePaintWindowController()->setToolColor(color);
}

void ZRRecordController::setPaintingToolLineSize(double lineSize)
{
    ensurePaintWindowController()->setToolLineSize(lineSize);
}

void ZRRecordController::setPaintingTool(qint64 tool)
{
    ensurePaintWindowController()->setCurrentTool(tool);
}

void ZRRecordController::clearPaintingCanvas()
{
    ensurePaintWindowController()->clear();
}

void ZRRecordController::undoPainting()
{
    // The text tool is applied before the undo, so undo works on the drawing with the pending text
    // already in it.
    ZRPaintWindowInterface* paint = ensurePaintWindowController();
    paint->applyTextTool();
    paint->undo();
}

void ZRRecordController::setWebcamWindowController(std::unique_ptr<ZRWebcamWindowInterface> controller)
{
    m_webcamWindowController = std::move(controller);
}

void ZRRecordController::startWebCam()
{
    // 1.
    setRecordingSource(m_recordingSource | ZRRecordingSourceWebcam);
    // 2. Where the person left it, else at the chosen position.
    QRectF frame = ZRSettings::sharedSettings()->webcamWindowFrame();
    // An empty stored frame means that there is no usable position yet. The test is written in the
    // negative so that a NaN size also falls back to the default of 320 by 240.
    if (!(frame.width() > 0 && frame.height() > 0))
        frame = webcamFrame(QSizeF(320, 240), m_webcamPosition);
    // 3.
    if (!m_webcamWindowController) {
        // Device, delegate and level are set once, when the window is made. A window that still
        // exists is just placed and shown again.
        m_webcamWindowController = ZRWindowFactory::shared().makeWebcamWindow(this);
        m_webcamWindowController->setDeivceId(m_webcamDeviceId);
        m_webcamWindowController->setDelegate(this);
        m_webcamWindowController->setLevel(ZRWindowLevel::WebcamWindow);
    }
    // 4.
    m_webcamWindowController->setFrame(frame);
    m_webcamWindowController->showWindow();
}

// Closing may report back through webcamWindowDidClosed, which already releases the window and
// clears the bit. The steps after it therefore have to work with a null member and an unchanged
// mask, and both do.
void ZRRecordController::stopWebCam()
{
    if (m_webcamWindowController)
        m_webcamWindowController->close();
    // A window whose close reported nothing (or a stand-in) goes here.
    dropWebcamWindowController();
    // The constant is widened to 64 bits before it is inverted, so the webcam bit is cleared and
    // all others stay.
    setRecordingSource(m_recordingSource & ~qint64(ZRRecordingSourceWebcam));
}

// Gives up ownership at once, so the member is null and a new window can be made immediately, but
// leaves the deletion to the event loop. The queued call is bound to the application object and
// not to this controller, so it still runs when the controller is destroyed first.
void ZRRecordController::dropWebcamWindowController()
{
    // The window may be in the middle of its own close: it goes on the next pass (even when
    // this controller is gone by then).
    if (ZRWebcamWindowInterface* doomed = m_webcamWindowController.release())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [doomed] { delete doomed; }, Qt::QueuedConnection);
}

// Places a window of the given size inside the capture region in global coordinates. As y points
// up, the top edge is y + height. For a region at (100, 100) of 800 by 600 and a window of 320 by
// 240, top right gives x = 100 + 800 - 320 = 580 and y = 100 + 600 - 240 = 460.
QRectF ZRRecordController::webcamFrame(const QSizeF& size, qint64 position) const
{
    // 1.
    const QRectF r = calcScreenByCapture(m_displayId, screenCaptureRect());
    const double w = size.width();
    const double h = size.height();
    // 2.-3. No margin: the window touches the region's edges.
    switch (position) {
    case ZRWebcamPositionCenter:
        return {r.x() + r.width() / 2 - w / 2, r.y() + r.height() / 2 - h / 2, w, h};
    case ZRWebcamPositionTopLeft:
        return {r.x(), r.y() + r.height() - h, w, h};
    case ZRWebcamPositionTopRight:
        return {r.x() + r.width() - w, r.y() + r.height() - h, w, h};
    case ZRWebcamPositionBottomLeft:
        return {r.x(), r.y(), w, h};
    case ZRWebcamPositionBottomRight:
        return {r.x() + r.width() - w, r.y(), w, h};
    default:
        // An unknown position yields the whole region, and the requested size is not used.
        return r;
    }
}

// Moves an open window at its present size. Without a window the position is just remembered, and
// startWebCam uses it when no frame is stored.
void ZRRecordController::setWebcamPosition(qint64 position)
{
    if (m_webcamWindowController)
        m_webcamWindowController->setFrame(webcamFrame(m_webcamWindowController->frame().size(), position));
    m_webcamPosition = position;
}

void ZRRecordController::webcamWindowDidMove(ZRWebcamWindowInterface* controller)
{
    // Stored at every reported move, so the next startWebCam opens the window where it was left.
    ZRSettings::sharedSettings()->setWebcamWindowFrame(controller->frame());
}

void ZRRecordController::webcamWindowDidShown(ZRWebcamWindowInterface*)
{
    // startWebCam has usually set this bit already; setting it again changes nothing and emits no
    // signal.
    setRecordingSource(m_recordingSource | ZRRecordingSourceWebcam);
}

void ZRRecordController::webcamWindowDidClosed(ZRWebcamWindowInterface* controller)
{
    setRecordingSource(m_recordingSource & ~qint64(ZRRecordingSourceWebcam));
    // Compares before dropping, so a report from a window that has already been replaced does not
    // delete the current one.
    if (controller == m_webcamWindowController.get())
        dropWebcamWindowController();
}

void ZRRecordController::countdownDidFinished()
{
    m_countdownWindowController.reset();
    // The start passes no callback and switches the countdown off; with it on, the recording would
    // begin another countdown instead of running.
    startRecord(nullptr, false);
}

void ZRRecordController::countdownDidCancel()
{
    m_countdownWindowController.reset();
}

void ZRRecordController::countdownDidFinished(ZRCountdownInterface* controller)
{
    // The countdown is still on the stack: it goes on the next pass.
    if (controller == m_countdownWindowController.get()) {
        // Releasing first makes the reset in the plain overload a no-op. Otherwise that reset
        // would destroy the countdown while one of its own functions is still running.
        ZRCountdownInterface* doomed = m_countdownWindowController.release();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [doomed] { delete doomed; }, Qt::QueuedConnection);
    }
    countdownDidFinished();
}

void ZRRecordController::countdownDidCancel(ZRCountdownInterface* controller)
{
    if (controller == m_countdownWindowController.get()) {
        // Deferred for the same reason as when the countdown finishes.
        ZRCountdownInterface* doomed = m_countdownWindowController.release();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [doomed] { delete doomed; }, Qt::QueuedConnection);
    }
    countdownDidCancel();
}

// --- application activation ----------------------------------------------------------

void ZRRecordController::applicationDidBecomeActive()
{
    // Restores the levels that applicationDidResignActive lowered. Windows that do not exist or
    // are hidden are left alone.
    if (!m_isLaunched)
        return;
    if (m_captureRegionWindowController && m_captureRegionWindowController->isVisible())
        m_captureRegionWindowController->setLevel(ZRWindowLevel::CaptureRegionFrame);
    if (m_webcamWindowController && m_webcamWindowController->isVisible())
        m_webcamWindowController->setLevel(ZRWindowLevel::WebcamWindow);
    if (m_floatingPanelController && m_floatingPanelController->isVisible()) {
        // While a drawing is visible the panel has to lie above it, or its buttons could not be
        // reached.
        const bool annotating = m_paintWindowController && m_paintWindowController->isVisible();
        m_floatingPanelController->setLevel(annotating ? ZRWindowLevel::FloatingPanelWhileAnnotating
                                                       : ZRWindowLevel::Normal);
        m_floatingPanelController->orderFrontAgain();
    }
}

void ZRRecordController::applicationDidResignActive()
{
    // The windows are parked while idle alone; during a recording or a pause they keep their
    // levels.
    if (!m_isLaunched || m_recordingState != ZRRecordingStateStopped)
        return;
    // The entries may be null for windows that have not been made yet, and the loop skips those.
    const std::initializer_list<ZRWindowControllerInterface*> windows = {
        m_captureRegionWindowController.get(), m_webcamWindowController.get(), m_floatingPanelController.get()};
    for (ZRWindowControllerInterface* window : windows)
        if (window && window->isVisible())
            window->setLevel(ZRWindowLevel::Parked);
}

// --- capture region -----------------------------------------------------------------

QRectF ZRRecordController::calcScreenByCapture(quint32 displayId, const QRectF& captureRect)
{
    const QRectF f = zeroFrameUnlessAttached(displayId);
    return captureRect.translated(f.x(), f.y());
}

// The inverse of calcScreenByCapture as long as the display stays attached and does not move
// between the two calls.
QRectF ZRRecordController::calcCaptureByScreen(quint32 displayId, const QRectF& screenRect)
{
    const QRectF f = zeroFrameUnlessAttached(displayId);
    return screenRect.translated(-f.x(), -f.y());
}

QRectF ZRRecordController::screenCaptureRect() const
{
    // Gives an empty rectangle while there is no engine yet, a case that can occur during
    // construction.
    return m_avRecordController ? m_avRecordController->screenCaptureRect() : QRectF();
}

std::shared_ptr<ScreenRecordPreset> ZRRecordController::screenRecordPreset() const
{
    return m_avRecordController->screenRecordPreset();
}

// The central place for a new region. screenRect is global and captureRect relative to the
// display, and both have to describe the same area. The order counts: the frame window gets its
// place before it is shown and before windowDidFinishMove reads its frame to position the panel.
void ZRRecordController::updateCaptureRect(quint32 displayId, const QRectF& screenRect, const QRectF& captureRect,
                                           qint64 presetType)
{
    ZRCaptureRegionWindowInterface* frameWindow = captureRegionWindowController();
    // 1.
    QRectF windowFrame;
    if (presetType == ScreenRecordPresetTypeFullScreen) {
        // Mode 2 marks the whole display, and the window then covers exactly its frame.
        frameWindow->setDisplayMode(2);
        windowFrame = zeroFrameUnlessAttached(displayId);
    } else {
        frameWindow->setDisplayMode(1);
        // In mode 1 the frame lies outside the captured area, 6 points on each side: a region of
        // 800 by 600 gets a window of 812 by 612.
        windowFrame = screenRect.adjusted(-6, -6, 6, 6);
    }
    // 2.
    ZRSettings::sharedSettings()->setCaptureRegion({displayId, presetType, windowFrame, captureRect});
    // 3.
    frameWindow->setFrame(windowFrame);
    // Shown even when it is already visible, since a selection closes the frame window beforehand.
    frameWindow->showWindow();
    // 4.
    windowDidFinishMove();
    // 5.
    m_avRecordController->updateCaptureRegion(displayId, captureRect);
    // The panel's size fields follow every change of the region.
    floatingPanelController()->setCaptureSize(captureRect.width(), captureRect.height());
}

void ZRRecordController::updateCaptureRect(quint32 displayId, const QRectF& captureRect, qint64 presetType)
{
    updateCaptureRect(displayId, calcScreenByCapture(displayId, captureRect), captureRect, presetType);
}

// Puts the panel below the frame and brings it back if windowWillMove had hidden it.
void ZRRecordController::windowDidFinishMove()
{
    ZRFloatingPanelInterface* panel = floatingPanelController();
    const QRectF w = captureRegionWindowController()->frame();
    // The y of the visible frame is its lower edge, as y points up. It stays unset when the
    // display is not attached, and the geometry function is then called without a limit.
    std::optional<double> visibleBottom;
    if (const auto screen = Screen::screen(m_displayId))
        visibleBottom = screen->visibleFrame().y();
    panel->setFrame(ZRCaptureRegionGeometry::panelFrameUnder(w, panel->frame(), visibleBottom));
    panel->showWindow();
}

// The panel is hidden during the drag and returns through windowDidFinishMove at its end.
void ZRRecordController::windowWillMove(ZRCaptureRegionWindowInterface*)
{
    floatingPanelController()->close();
}

// Finds the display to which the frame window now belongs. The frames are collected in the order
// of screens, so the returned index fits both lists; when no display is found, the current one
// stays.
quint32 ZRRecordController::displayHoldingFrameWindow() const
{
    const QList<Screen> screens = Screen::screens();
    QList<QRectF> frames;
    for (const Screen& screen : screens)
        frames << screen.frame();
    const QRectF window = m_captureRegionWindowController ? m_captureRegionWindowController->frame() : QRectF();
    const auto index = ZRCaptureRegionGeometry::displayHolding(window, frames);
    return index ? screens[*index].displayId() : m_displayId;
}

// Follows the frame during a drag: it updates the display, the webcam window, the panel's size
// fields, the engine and the stored region. The stored frame doubles as the previous position for
// the next call.
void ZRRecordController::windowDidMove(ZRCaptureRegionWindowInterface* controller)
{
    ZRSettings* settings = ZRSettings::sharedSettings();
    // 1.
    const QRectF previous = settings->captureRegion().windowFrame;
    const QRectF current = controller->frame();
    // Previous minus current, so it is applied with the sign turned round: a frame going from x
    // 100 to 130 gives -30, and the webcam window moves by +30.
    const QPointF delta = previous.topLeft() - current.topLeft();
    // 2.
    m_displayId = displayHoldingFrameWindow();
    // 3. The webcam window travels with the frame.
    if (m_webcamWindowController) {
        const QRectF webcam = m_webcamWindowController->frame().translated(-delta);
        m_webcamWindowController->setFrame(webcam);
        settings->setWebcamWindowFrame(webcam);
    }
    // A reference into the settings object, so the assignments below change the stored region
    // directly without a call to setCaptureRegion.
    ZRCaptureRegion& stored = settings->captureRegion();
    const qint64 mode = controller->displayMode();
    // Modes 1 and 3 are handled as a region inside a border, 2 and 4 as a whole display. In
    // another mode the region stays as it was.
    if (mode == 1 || mode == 3) {
        // 4.
        const QRectF region = ZRCaptureRegionGeometry::regionForWindowFrame(current);
        floatingPanelController()->setCaptureSize(region.width(), region.height());
        // Relative to the display found above, so a frame dragged to another display gets
        // coordinates counted from that display's origin.
        const QRectF captureRect = calcCaptureByScreen(m_displayId, region);
        stored.displayId = m_displayId;
        stored.windowFrame = current;
        stored.captureRegionFrame = captureRect;
        m_avRecordController->updateCaptureRegion(m_displayId, captureRect);
    } else if (mode == 2 || mode == 4) {
        // 5.
        const QRectF f = zeroFrameUnlessAttached(m_displayId);
        // In display-relative coordinates the whole display starts at the origin, wherever it lies
        // on the desktop.
        const QRectF whole(0, 0, f.width(), f.height());
        floatingPanelController()->setCaptureSize(f.width(), f.height());
        m_avRecordController->updateCaptureRegion(m_displayId, whole);
        stored.displayId = m_displayId;
        stored.windowFrame = f;
        stored.captureRegionFrame = whole;
    }
}

// Does for a resize what windowDidMove does for a move, and in addition renews the custom preset,
// because its output size has to follow the region. A move keeps the size and needs no new preset.
void ZRRecordController::windowDidResize(ZRCaptureRegionWindowInterface* controller)
{
    ZRSettings* settings = ZRSettings::sharedSettings();
    // 1.
    m_displayId = displayHoldingFrameWindow();
    ZRCaptureRegion& stored = settings->captureRegion();
    const qint64 mode = controller->displayMode();
    if (mode == 1 || mode == 3) {
        // 2.
        const QRectF current = controller->frame();
        // Takes the border off the window's frame again, so the size fields and the output size
        // describe what is captured and not the window.
        const QRectF region = ZRCaptureRegionGeometry::regionForWindowFrame(current);
        const QRectF captureRect = calcCaptureByScreen(m_displayId, region);
        floatingPanelController()->setCaptureSize(region.width(), region.height());
        m_avRecordController->updateCaptureRegion(m_displayId, captureRect);
        auto custom = ScreenRecordPresetMgr::defaultManager()->customRegionPreset();
        custom->setDisplayId(m_displayId);
        custom->setOutputSize(region.size());
        m_avRecordController->setScreenRecordPreset(custom);
        stored.displayId = m_displayId;
        stored.windowFrame = current;
        stored.captureRegionFrame = captureRect;
    } else if (mode == 2 || mode == 4) {
        // 3.
        const QRectF f = zeroFrameUnlessAttached(m_displayId);
        stored.displayId = m_displayId;
        floatingPanelController()->setCaptureSize(f.width(), f.height());
        m_avRecordController->updateCaptureRegion(m_displayId, QRectF(0, 0, f.width(), f.height()));
    }
}

void ZRRecordController::windowDidFinishMove(ZRCaptureRegionWindowInterface* controller)
{
    // A full-screen frame dragged aside goes back over the display it now captures, so
    // the frame never marks anything but what is recorded.
    const qint64 mode = controller->displayMode();
    if (mode == 2 || mode == 4) {
        const QRectF f = zeroFrameUnlessAttached(m_displayId);
        // An empty frame means that the display is not attached, and the window then stays where
        // it is. The comparison avoids setting a frame that is already right.
        if (!f.isEmpty() && controller->frame() != f)
            controller->setFrame(f);
    }
    // Called after the correction, because it places the panel by the window's final frame.
    windowDidFinishMove();
}

void ZRRecordController::restoreCaptureRegion()
{
    // 1.
    const ZRCaptureRegion region = ZRSettings::sharedSettings()->captureRegion();
    m_displayId = region.displayId;
    const QRectF frame = region.captureRegionFrame;
    // 2.
    updateCaptureRect(m_displayId, calcScreenByCapture(m_displayId, frame), frame, region.presetType);
    // 3. A fixed region comes back as a custom region of the same size.
    auto* manager = ScreenRecordPresetMgr::defaultManager();
    if (region.presetType == ScreenRecordPresetTypeFullScreen) {
        // value returns an empty list for a display without presets, and the engine then gets a
        // null preset.
        const auto presets = manager->fullscreenPresets().value(m_displayId);
        m_avRecordController->setScreenRecordPreset(presets.isEmpty() ? nullptr : presets.first());
    } else {
        auto custom = manager->customRegionPreset();
        custom->setDisplayId(m_displayId);
        custom->setOutputSize(frame.size());
        m_avRecordController->setScreenRecordPreset(custom);
    }
}

void ZRRecordController::selectCaptureRegion()
{
    captureRegionController()->selectDisplayAndCaptureRegion();
    // Stays set until the selection reports a result or is cancelled.
    m_isSelectingCaptureRegion = true;
}

// Takes the old frame off the screen while a new region is chosen. A result shows it again through
// updateCaptureRect, and a cancelled selection through captureRegionDidCanceled.
void ZRRecordController::captureRegionWillSelected()
{
    captureRegionWindowController()->close();
}

void ZRRecordController::captureRegionDidSelected(quint32 displayId, const QRectF& globalRect, const QRectF& captureRect)
{
    // The global rectangle is worked out again from captureRect, so the two cannot disagree.
    Q_UNUSED(globalRect);
    // 1.
    m_displayId = displayId;
    const QRectF f = zeroFrameUnlessAttached(displayId);
    auto* manager = ScreenRecordPresetMgr::defaultManager();
    if (captureRect == f) {
        // 2. Whole display (compared in global coordinates, as stored frames are).
        updateCaptureRect(displayId, calcScreenByCapture(displayId, captureRect), captureRect,
                          ScreenRecordPresetTypeFullScreen);
        const auto presets = manager->fullscreenPresets().value(displayId);
        m_avRecordController->setScreenRecordPreset(presets.isEmpty() ? nullptr : presets.first());
    } else {
        // 3.
        updateCaptureRect(displayId, calcScreenByCapture(displayId, captureRect), captureRect,
                          ScreenRecordPresetTypeCustomRegion);
        auto custom = manager->customRegionPreset();
        custom->setDisplayId(displayId);
        custom->setOutputSize(captureRect.size());
        m_avRecordController->setScreenRecordPreset(custom);
    }
    // 4.
    setRecordingSource(m_recordingSource | ZRRecordingSourceScreen);
    floatingPanelController()->setCaptureSize(captureRect.width(), captureRect.height());
    m_isSelectingCaptureRegion = false;
}

void ZRRecordController::captureRegionWillSelected(ZRCaptureRegionSelectionInterface*)
{
    captureRegionWillSelected();
}

void ZRRecordController::captureRegionDidSelected(ZRCaptureRegionSelectionInterface*, quint32 displayId,
                                                  const QRectF& globalRect, const QRectF& captureRect)
{
    captureRegionDidSelected(displayId, globalRect, captureRect);
}

void ZRRecordController::captureRegionDidCanceled(ZRCaptureRegionSelectionInterface*)
{
    captureRegionDidCanceled();
}

void ZRRecordController::captureRegionDidCanceled()
{
    // The old region is still in force; its frame returns if the screen is a source at all.
    if (m_recordingSource & ZRRecordingSourceScreen)
        captureRegionWindowController()->showWindow();
    m_isSelectingCaptureRegion = false;
}

// Sets a region without the selection window. An empty rectangle stands for the whole display, any
// other is treated like a finished selection, and an unattached display is ignored.
void ZRRecordController::setCaptureRegion(quint32 displayId, const QRectF& captureRect)
{
    const auto screen = Screen::screen(displayId);
    if (!screen)
        return;
    if (captureRect.isEmpty()) {
        m_displayId = displayId;
        const QRectF f = screen->frame();
        // The same area in both spaces: the display's frame in global terms, and a rectangle at
        // the origin relative to the display.
        updateCaptureRect(displayId, f, QRectF(0, 0, f.width(), f.height()), ScreenRecordPresetTypeFullScreen);
        const auto presets = ScreenRecordPresetMgr::defaultManager()->fullscreenPresets().value(displayId);
        m_avRecordController->setScreenRecordPreset(presets.isEmpty() ? nullptr : presets.first());
        setRecordingSource(m_recordingSource | ZRRecordingSourceScreen);
        return;
    }
    captureRegionDidSelected(displayId, calcScreenByCapture(displayId, captureRect), captureRect);
}

// Applies a full-screen or fixed-size preset to its display. A null preset, a display that is not
// attached or another preset type leaves everything as it was.
void ZRRecordController::setScreenRecordPreset(const std::shared_ptr<ScreenRecordPreset>& preset)
{
    if (!preset)
        return;
    // 1.
    const auto screen = Screen::screen(preset->displayId());
    if (!screen)
        return;
    const QRectF f = screen->frame();
    if (preset->type() == ScreenRecordPresetTypeFullScreen) {
        // 2.
        updateCaptureRect(preset->displayId(), f, QRectF(0, 0, f.width(), f.height()), ScreenRecordPresetTypeFullScreen);
        m_avRecordController->setScreenRecordPreset(preset);
    } else if (preset->type() == ScreenRecordPresetTypeFixRegion) {
        // 3. Centred on the display.
        const QSizeF size = preset->outputSize();
        // Centres the preset's size: on a display of 1920 by 1080 at the origin, 1280 by 720 lands
        // at x = 960 - 640 = 320 and y = 540 - 360 = 180.
        const QRectF screenRect(f.x() + f.width() / 2 - size.width() / 2, f.y() + f.height() / 2 - size.height() / 2,
                                size.width(), size.height());
        updateCaptureRect(preset->displayId(), screenRect, calcCaptureByScreen(preset->displayId(), screenRect),
                          ScreenRecordPresetTypeFixRegion);
        m_avRecordController->setScreenRecordPreset(preset);
    }
}

// Resizes the region around its centre, as the panel's size fields ask. A width or height below 1
// leaves that dimension unchanged, so one can be set without the other.
void ZRRecordController::setCaptureRegionSize(qint64 width, qint64 height)
{
    // 1.
    const auto screen = Screen::screen(m_displayId);
    if (!screen)
        return;
    QRectF r = screenCaptureRect();
    // 2.-4. Integer division rounds towards zero, as in C++.
    if (width >= 1) {
        // Half the difference, taken from both sides: from 800 to 600 gives 100 on each side. A
        // negative value widens the region.
        const qint64 dx = (static_cast<qint64>(r.width()) - width) / 2;
        r.adjust(dx, 0, -dx, 0);
        // Shifts a region that would begin left of the display back to its edge, without changing
        // the width.
        r.moveLeft(std::max(0.0, r.x()));
        // Makes up for the halving: from 600 to 801 the division gives -100 and a width of 800,
        // and this sets the missing point.
        r.setWidth(width);
    }
    if (height >= 1) {
        const qint64 dy = (static_cast<qint64>(r.height()) - height) / 2;
        r.adjust(0, dy, 0, -dy);
        // With y pointing up, Qt's top is the lower edge, so this keeps the region from sliding
        // below the display.
        r.moveTop(std::max(0.0, r.y()));
        r.setHeight(height);
    }
    // 6.
    updateCaptureRect(m_displayId, calcScreenByCapture(m_displayId, r), r, ScreenRecordPresetTypeCustomRegion);
    if (r != screen->frame()) {
        auto custom = ScreenRecordPresetMgr::defaultManager()->customRegionPreset();
        custom->setDisplayId(m_displayId);
        custom->setOutputSize(r.size());
        m_avRecordController->setScreenRecordPreset(custom);
    }
    // 7.
    setRecordingSource(m_recordingSource | ZRRecordingSourceScreen);
}

// Brings presets, region and frame into line with the displays after one was added, removed,
// resized or moved. The presets are reloaded in any state, but the region is left alone during a
// recording.
void ZRRecordController::screenParametersDidChange()
{
    // An annotation over a display that went away has nothing to lie over: its window closes,
    // the drawing and its history stay with the controller until endPainting.
    if (m_paintWindowController && m_paintWindowController->isVisible() && !Screen::screen(m_paintingDisplayId)) {
        zrLog("%s: display %u went away: the annotation window closes", __func__, m_paintingDisplayId);
        m_paintWindowController->close();
    }
    // 1.
    ScreenRecordPresetMgr::defaultManager()->reload();
    // 2. Only while idle: a region at least as large as its display becomes full screen.
    if (m_recordingState != ZRRecordingStateStopped)
        return;
    auto* manager = ScreenRecordPresetMgr::defaultManager();
    // Shared by the two cases below that end in full screen: the region becomes the whole display,
    // then the display's first preset is set, or null when it has none.
    auto fullScreen = [&](quint32 displayId) {
        const QRectF f = zeroFrameUnlessAttached(displayId);
        updateCaptureRect(displayId, QRectF(0, 0, f.width(), f.height()), ScreenRecordPresetTypeFullScreen);
        const auto presets = manager->fullscreenPresets().value(displayId);
        m_avRecordController->setScreenRecordPreset(presets.isEmpty() ? nullptr : presets.first());
    };
    if (!Screen::screen(m_displayId)) {
        // The region's display is gone: a zero frame would capture nothing, so the region
        // moves to the whole main display.
        if (const auto main = Screen::mainScreen()) {
            m_displayId = main->displayId();
            fullScreen(m_displayId);
        }
        // Without a main display there is nothing to move to, and the region stays as it is until
        // the next change.
        return;
    }
    const QRectF r = screenCaptureRect();
    const QRectF f = zeroFrameUnlessAttached(m_displayId);
    // Both sides have to reach the display's size. A region of 1280 by 720 becomes full screen
    // when its display shrinks to that size; one that is just as wide but lower stays a region.
    if (r.width() >= f.width() && r.height() >= f.height()) {
        fullScreen(m_displayId);
        return;
    }
    // A display that moved takes its region along: the frame goes where the unchanged
    // capture rectangle now lies on screen.
    if (!m_captureRegionWindowController)
        return;
    const qint64 mode = m_captureRegionWindowController->displayMode();
    // The steps below are for the bordered modes alone, as they rebuild the border around the
    // region.
    if (mode != 1 && mode != 3)
        return;
    // The same border of 6 as in updateCaptureRect; the two have to agree, or the frame would
    // shift against the captured area.
    const QRectF windowFrame = calcScreenByCapture(m_displayId, r).adjusted(-6, -6, 6, 6);
    // Many screen changes do not affect this display, and then neither the window nor the panel is
    // touched.
    if (m_captureRegionWindowController->frame() != windowFrame) {
        m_captureRegionWindowController->setFrame(windowFrame);
        // The window's frame is the one value to renew: the stored capture rectangle is relative
        // to the display and moved along with it.
        ZRSettings::sharedSettings()->captureRegion().windowFrame = windowFrame;
        windowDidFinishMove();
    }
}
