/*
 * Builds a recording from capture inputs and a writer, and drives it through stopped, recording
 * and paused. The configure methods add inputs to one shared session and attach the writer's
 * outputs to it; whatever goes wrong there is collected as text in m_configurationProblems.
 * Starting opens the writer and then runs the session; stopping runs these steps back and reports
 * from the writer's completion callback, after which new inputs must be configured. State changes
 * happen under m_lock, and m_stopping marks the time between a stop request and that callback.
 * Failures during a recording are only signalled through recordingFailed; the recording is not
 * stopped here.
 */
#include "Common/ZRRecordService/ScreenRecordService.h"

#include "Common/ScreenRecordPreset.h"
#include "Common/ZRRecordService/ZRCaptureSession.h"
#include "Common/ZRRecordTypes.h"
#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureScreenInput.h"
#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/Video/CameraStreamHub.h"

#include <QPointer>

#include <cmath>

ScreenRecordService::ScreenRecordService(QObject* parent) : QObject(parent)
{
    // Without its X server the screen is not recorded any more: the recording ends and keeps
    // what it has, as after any failure.
    m_displayLostToken = ZRNotificationCenter::defaultCenter().addObserver(
        ZRDisplayConnectionLostNotification, nullptr, [this](const ZRNotification&) {
            // The decision is made under the lock and the signal sent after its release, so a slot
            // may call back into the service. A paused screen recording counts too, since only the
            // stopped state is excluded.
            bool recordingScreen = false;
            {
                std::lock_guard lock(m_lock);
                recordingScreen = m_state != ZRRecordingStateStopped && !m_stopping && m_captureScreenInput;
            }
            if (recordingScreen)
                emit recordingFailed(QStringLiteral("the X display closed"));
        });
}

// The watches and the observer go first, as their callbacks hold a plain pointer to this object.
// The session is then stopped before its output and inputs are taken off it, and the writer is
// destroyed before the session it was attached to.
ScreenRecordService::~ScreenRecordService()
{
    watchMicrophone(false);
    watchCamera(false);
    ZRNotificationCenter::defaultCenter().removeObserver(m_displayLostToken);
    if (m_captureSession)
        m_captureSession->stopRunning();
    if (m_assetWriter && m_captureSession)
        m_assetWriter->removeDataOutput(m_captureSession.get());
    // The test matters because clearCaptureSession goes through captureSession(), which would
    // create a session just to empty it.
    if (m_captureSession)
        clearCaptureSession();
    m_assetWriter.reset();
    m_captureSession.reset();
}

qint64 ScreenRecordService::state() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

// Takes no lock itself: the callers hold m_lock. stateChanged is therefore emitted with the lock
// held, and a directly connected slot runs inside it. Setting the same state again emits nothing.
void ScreenRecordService::setState(qint64 state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

ZRCaptureSession* ScreenRecordService::captureSession()
{
    // Created on first use and then kept for the life of the service, so successive recordings
    // share one session.
    if (!m_captureSession)
        m_captureSession = std::make_unique<ZRCaptureSession>();
    return m_captureSession.get();
}

ZRAssetWriter* ScreenRecordService::assetWriter()
{
    if (!m_assetWriter) {
        m_assetWriter = std::make_unique<ZRAssetWriter>();
        QPointer<ScreenRecordService> self(this);
        // The failure is passed on through the main queue, and self is tested there, not here,
        // because the service may be destroyed while the call is still queued.
        m_assetWriter->setFailureHandler([self](const QString& reason) {
            dispatchMain([self, reason] {
                if (self)
                    emit self->recordingFailed(reason);
            });
        });
    }
    return m_assetWriter.get();
}

// MARK: - Configuration

void ScreenRecordService::setAudioVolume(double volume)
{
    std::lock_guard lock(m_lock);
    // Reads the member and not assetWriter(), so a volume set before the writer exists is dropped
    // without creating one. configureAudioRecord passes the starting volume.
    if (m_assetWriter)
        m_assetWriter->setAudioVolume(volume);
}

void ScreenRecordService::configureAudioRecord(const QString& deviceId, double volume, int audioSampleRate)
{
    addAudioDeviceInput(deviceId);
    assetWriter()->addAudioDataOutput(captureSession(), volume, static_cast<double>(audioSampleRate));
}

void ScreenRecordService::configureScreenRecord(quint32 displayId, const std::shared_ptr<ScreenRecordPreset>& preset,
                                                double fps, qint64 bitrate, bool captureCursor, bool captureMouseClick,
                                                const QRectF& cropRect)
{
    // This sets a frame length from the truncated rate first: 29.97 gives 1/29 s. The step below
    // then replaces it with 1001/30000 s.
    addScreenInput(displayId, preset, static_cast<float>(fps), captureCursor, captureMouseClick, cropRect);
    // A whole rate truncated is the rate itself; a fractional one (29.97, 59.94) would lose up
    // to a frame each second, so it keeps its exact frame length.
    if (m_captureScreenInput && fps > 0 && fps != std::floor(fps))
        m_captureScreenInput->setMinFrameDuration(frameDurationForRate(fps));
    // A null preset gives a default QSizeF, whose sides are -1, so it falls into the case below
    // just like a preset without a size.
    QSizeF outputSize = preset ? preset->outputSize() : QSizeF();
    // Without a preset size the picture is encoded at the size it is captured at.
    if ((outputSize.width() < 1 || outputSize.height() < 1) && m_captureScreenInput)
        outputSize = QSizeF(m_captureScreenInput->pixelCaptureRect().size());
    assetWriter()->addVideoDataOutput(captureSession(), outputSize, fps, static_cast<int32_t>(bitrate));
}

void ScreenRecordService::configureWebcamRecord(const QString& deviceId, double fps, qint64 bitrate)
{
    addVideoDeviceInput(deviceId);
    if (m_videoDeviceInput) {
        // Read only after addVideoDeviceInput has opened the camera. If that failed the input is
        // null, and no video output is added.
        const QSize dimensions = m_videoDeviceInput->device().activeFormatDimensions();
        assetWriter()->addVideoDataOutput(captureSession(), QSizeF(dimensions.width(), dimensions.height()), fps,
                                          static_cast<int32_t>(bitrate));
    }
}

void ScreenRecordService::discardConfiguration()
{
    // During a stop the state is not yet stopped, so this also leaves a recording alone whose file
    // is still being finished.
    std::lock_guard lock(m_lock);
    if (m_state != ZRRecordingStateStopped)
        return;
    clearCaptureSession();
    assetWriter()->removeDataOutput(captureSession());
    m_configurationProblems.clear();
}

// MARK: - Recording control

void ScreenRecordService::startRecording(qint64 recordingMode, const std::optional<QString>& capturePath)
{
    std::lock_guard lock(m_lock);
    if (m_state != ZRRecordingStateStopped)
        return;
    // The mode is stored before the watches are set, as the microphone watch decides by it. The
    // writer starts before the session runs, so it is ready when the first samples arrive, and the
    // watches are in place for an error right at the start.
    setState(ZRRecordingStateRecording);
    m_recordingMode = recordingMode;
    assetWriter()->startWriter(captureSession(), recordingMode, capturePath);
    watchMicrophone(true);
    watchCamera(true);
    captureSession()->startRunning();
}

// Returns before the file is finished; the result goes to the handler. When nothing is being
// recorded the handler is not called.
void ScreenRecordService::stopRecording(StopHandler handler)
{
    std::lock_guard lock(m_lock);
    if (m_state == ZRRecordingStateStopped)
        return;
    // Queued before the m_stopping test, so a second stop during the first only adds its handler,
    // and both get the same result from one stop.
    m_stopHandlers.push_back(std::move(handler));
    if (m_stopping)
        return;
    // The state stays recording or paused until the writer is done. This flag is what keeps pause,
    // resume and the failure watches from acting meanwhile.
    m_stopping = true;
    // The stop keeps what was captured before it: the session runs on until the microphone has
    // delivered that sound (bounded), and only then stops.
    assetWriter()->markStop(MediaTime::monotonicNow());
    // Without a microphone that is delivering, no sound can come late, and the interval passed on
    // is 0.
    const bool delivering = m_audioDeviceInput && m_audioDeviceInput->isDelivering();
    assetWriter()->waitForLateSound(delivering, delivering ? m_audioDeviceInput->deliveryIntervalNs() : 0);
    watchMicrophone(false);
    watchCamera(false);
    // The session is stopped before its inputs are removed, and the inputs go before the writer is
    // closed, so nothing feeds the writer while it finishes.
    captureSession()->stopRunning();
    clearCaptureSession();
    m_configurationProblems.clear();
    QPointer<ScreenRecordService> self(this);
    assetWriter()->stopWriter(captureSession(), [self](bool success, const std::optional<QString>& location) {
        if (!self)
            return;
        std::vector<StopHandler> handlers;
        {
            std::lock_guard lock(self->m_lock);
            self->m_stopping = false;
            // Swapped out under the lock and called after it is released, with the state already
            // stopped. A handler can therefore configure and start the next recording at once.
            handlers.swap(self->m_stopHandlers);
            self->setState(ZRRecordingStateStopped);
        }
        for (const StopHandler& h : handlers)
            if (h)
                h(success, location);
    });
}

void ScreenRecordService::watchMicrophone(bool on)
{
    auto& center = ZRNotificationCenter::defaultCenter();
    // An earlier observer is removed even when switching on, so repeated calls never leave two. A
    // token of 0 means none is set.
    if (m_microphoneWatch) {
        center.removeObserver(m_microphoneWatch);
        m_microphoneWatch = 0;
    }
    if (!on)
        return;
    // A movie goes on with silence while its microphone is away (the input brings it back);
    // a recording of sound alone has nothing left to record and ends, keeping what it has.
    m_microphoneWatch = center.addObserver(ZRCaptureSessionRuntimeErrorNotification, captureSession(), [this](const ZRNotification& n) {
        // Ends the recording only if all of this holds: it is running, no stop is under way, the
        // mode is sound alone, and the microphone has really ceased to deliver. An error from the
        // session while sound still arrives is ignored.
        if (m_state == ZRRecordingStateStopped || m_stopping || m_recordingMode != ZRRecordModeAudioOnly || !m_audioDeviceInput
            || m_audioDeviceInput->isDelivering())
            return;
        emit recordingFailed(QStringLiteral("the microphone \"%1\" went away (%2); the sound recorded until then is kept")
                                 .arg(m_audioDeviceInput->device().uniqueID(), n.userInfo.value(QStringLiteral("error")).toString()));
    });
}

void ScreenRecordService::watchCamera(bool on)
{
    auto& center = ZRNotificationCenter::defaultCenter();
    if (m_cameraWatch) {
        center.removeObserver(m_cameraWatch);
        m_cameraWatch = 0;
    }
    if (!on)
        return;
    // A recording of the camera alone has no picture left once its camera failed (unplugged,
    // pictures that cannot be decoded): it ends, keeping what it has. A camera that only went
    // silent is stood in for by its last picture and is still open.
    m_cameraWatch = center.addObserver(ZRCaptureSessionRuntimeErrorNotification, captureSession(), [this](const ZRNotification& n) {
        // With a screen input the movie still has a picture, so a lost camera does not end it. The
        // hub is asked whether the camera is still open, which tells a failed one from a silent
        // one.
        if (m_state == ZRRecordingStateStopped || m_stopping || m_captureScreenInput || !m_videoDeviceInput
            || CameraStreamHub::isOpen(m_videoDeviceInput->device().uniqueID()))
            return;
        emit recordingFailed(QStringLiteral("the camera \"%1\" failed (%2); the picture recorded until then is kept")
                                 .arg(m_videoDeviceInput->device().localizedName(), n.userInfo.value(QStringLiteral("error")).toString()));
    });
}

void ScreenRecordService::pauseRecording()
{
    std::lock_guard lock(m_lock);
    // Works only from the recording state, so a second pause does not reach the writer. The
    // session itself runs on; the writer alone is paused.
    if (m_state != ZRRecordingStateRecording || m_stopping)
        return;
    setState(ZRRecordingStatePaused);
    assetWriter()->pause();
}

void ScreenRecordService::resumeRecording()
{
    std::lock_guard lock(m_lock);
    if (m_state != ZRRecordingStatePaused || m_stopping)
        return;
    setState(ZRRecordingStateRecording);
    assetWriter()->resume();
}

float ScreenRecordService::audioLevel() const
{
    // Asking for the level does not create a writer; until one exists the answer is the silence
    // level.
    return m_assetWriter ? m_assetWriter->audioLevel() : CaptureAudioChannel::kSilencePowerLevel;
}

// MARK: - Screen-input settings

void ScreenRecordService::setCaptureCursor(bool captureCursor)
{
    if (m_captureScreenInput)
        m_captureScreenInput->setCapturesCursor(captureCursor);
}

void ScreenRecordService::setCaptureMouseClick(bool captureMouseClick)
{
    if (m_captureScreenInput)
        m_captureScreenInput->setCapturesMouseClicks(captureMouseClick);
}

void ScreenRecordService::setMaximumScreenInputFramerate(float framerate)
{
    if (!m_captureScreenInput)
        return;
    // The cast drops the fraction: 59.94 becomes 59, hence 1/59 s. configureScreenRecord corrects
    // such rates afterwards through frameDurationForRate.
    const auto n = static_cast<int32_t>(framerate);
    m_captureScreenInput->setMinFrameDuration(MediaTime::make(1, n));
}

MediaTime ScreenRecordService::frameDurationForRate(double fps)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // together with zero and negative rates.
    if (!(fps > 0) || !std::isfinite(fps))
        return MediaTime::invalid();
    if (fps == std::floor(fps))
        return MediaTime::make(1, static_cast<int32_t>(fps));
    // The television rates N * 1000/1001 (23.976, 29.97, 59.94) exactly; others to 1/1000 frame/s.
    const double television = fps * 1.001;
    // For 29.97 the product is 29.99997, which is within the tolerance of about 0.015 around 30,
    // so the result is 1001/30000. For 12.5 it is 12.5125, too far from 13, and the rate goes on
    // to the last line.
    if (std::abs(television - std::round(television)) < 0.0005 * fps)
        return MediaTime::make(1001, static_cast<int32_t>(std::llround(television) * 1000));
    // 12.5 frames a second becomes 1000/12500, which is 0.08 s.
    return MediaTime::make(1000, static_cast<int32_t>(std::llround(fps * 1000)));
}

float ScreenRecordService::maximumScreenInputFramerate() const
{
    if (!m_captureScreenInput)
        return 0.0f;
    // The inverse of the stored frame length, so 1001/30000 s reads back as about 29.97. A length
    // that is not positive gives 0, as does a missing screen input.
    const double seconds = m_captureScreenInput->minFrameDuration().seconds();
    return seconds > 0 ? static_cast<float>(1.0 / seconds) : 0.0f;
}

// MARK: - Input steps

std::shared_ptr<CaptureDeviceInput> ScreenRecordService::makeDeviceInput(const QString& uniqueId, bool camera)
{
    const CaptureMediaType type = camera ? CaptureMediaType::Video : CaptureMediaType::Audio;
    std::optional<CaptureDevice> device = CaptureDevice::deviceWithUniqueID(uniqueId);
    // An id that exists but belongs to the other kind, such as a camera's id given for the
    // microphone, is reported as not found.
    if (!device || device->mediaType() != type) {
        const QString kind = camera ? QStringLiteral("camera") : QStringLiteral("microphone");
        // Both values go into one arg() call, so a percent sign with a digit inside the device id
        // is not taken for a placeholder.
        const QString problem = uniqueId.isEmpty() ? QStringLiteral("no %1 chosen").arg(kind)
                                                   : QStringLiteral("no %1 named \"%2\"").arg(kind, uniqueId);
        zrLogError(__func__, problem);
        m_configurationProblems << problem;
        return nullptr;
    }
    QString error;
    auto input = CaptureDeviceInput::deviceInputWithDevice(*device, &error);
    if (!input) {
        zrLogError(__func__, error);
        m_configurationProblems << error;
    }
    return input;
}

bool ScreenRecordService::addAudioDeviceInput(const QString& uniqueId)
{
    ZRCaptureSession* session = captureSession();
    bool result = true;
    // Each path below runs on to commitConfiguration, so a device that fails does not leave the
    // session in the middle of a configuration. Keep it so when adding an early return.
    session->beginConfiguration();
    m_audioDeviceInput = makeDeviceInput(uniqueId, false);
    if (m_audioDeviceInput) {
        if (session->canAddInput(m_audioDeviceInput)) {
            session->addInput(m_audioDeviceInput);
        } else {
            m_configurationProblems << QStringLiteral("the microphone \"%1\" cannot be recorded now").arg(uniqueId);
            result = false;
        }
    }
    session->commitConfiguration();
    return result;
}

bool ScreenRecordService::addVideoDeviceInput(const QString& uniqueId)
{
    ZRCaptureSession* session = captureSession();
    bool result = true;
    session->beginConfiguration();
    // The preset has to be settled before the camera is opened, because openCamera is given the
    // session's preset.
    if (session->canSetSessionPreset(CaptureSessionPresetHigh))
        session->setSessionPreset(CaptureSessionPresetHigh);
    m_videoDeviceInput = makeDeviceInput(uniqueId, true);
    QString error;
    // Opened now, so that a camera that is busy or whose pictures cannot be decoded refuses
    // the start with its reason instead of leaving a file without a picture.
    if (m_videoDeviceInput && !m_videoDeviceInput->openCamera(session->sessionPreset(), &error)) {
        zrLogError(__func__, error);
        m_configurationProblems << error;
        // Dropping the input tells configureWebcamRecord that there is no camera, so it attaches
        // no video output.
        m_videoDeviceInput.reset();
        result = false;
    } else if (m_videoDeviceInput) {
        if (session->canAddInput(m_videoDeviceInput)) {
            session->addInput(m_videoDeviceInput);
        } else {
            m_configurationProblems << QStringLiteral("the camera \"%1\" cannot be recorded now").arg(uniqueId);
            result = false;
        }
    }
    session->commitConfiguration();
    return result;
}

bool ScreenRecordService::addScreenInput(quint32 displayId, const std::shared_ptr<ScreenRecordPreset>& preset, float fps,
                                         bool captureCursor, bool captureMouseClick, const QRectF& cropRect)
{
    ZRCaptureSession* session = captureSession();
    bool result = false;
    session->beginConfiguration();
    // 1.
    const QString capturePreset = preset ? preset->capturePreset() : QString();
    // With no preset, or one the session does not accept, the session keeps the preset it already
    // has.
    if (!capturePreset.isEmpty() && session->canSetSessionPreset(capturePreset))
        session->setSessionPreset(capturePreset);
    // 2.
    QString error;
    m_captureScreenInput = CaptureScreenInput::screenInputWithDisplayID(displayId, &error);
    if (!m_captureScreenInput) {
        zrLogError(__func__, error);
        m_configurationProblems << (error.isEmpty() ? QStringLiteral("no display %1").arg(displayId) : error);
    } else {
        // 3. A full-screen preset always captures the whole display.
        const qint64 type = preset ? preset->type() : ScreenRecordPresetTypeFullScreen;
        // An all-zero rectangle means that no region was given, and the display is then captured
        // whole even with a region preset.
        if ((type == ScreenRecordPresetTypeFixRegion || type == ScreenRecordPresetTypeCustomRegion) && cropRect != QRectF(0, 0, 0, 0))
            m_captureScreenInput->setCropRect(cropRect);
        // 4.
        setMaximumScreenInputFramerate(fps);
        // These setters act on m_captureScreenInput and do nothing while it is null, so they must
        // follow its creation above.
        setCaptureCursor(captureCursor);
        setCaptureMouseClick(captureMouseClick);
        // 5.
        if (session->canAddInput(m_captureScreenInput)) {
            session->addInput(m_captureScreenInput);
            result = true;
        } else {
            m_configurationProblems << QStringLiteral("display %1 cannot be recorded now").arg(displayId);
        }
    }
    session->commitConfiguration();
    return result;
}

// Takes each input off the session before letting go of it. The null pointers left behind matter:
// the failure watches and the screen settings test them to learn what is being recorded. Inputs
// that were not configured are skipped, so calling this twice does no harm.
void ScreenRecordService::clearCaptureSession()
{
    ZRCaptureSession* session = captureSession();
    if (m_audioDeviceInput) {
        session->removeInput(m_audioDeviceInput);
        m_audioDeviceInput.reset();
    }
    if (m_captureScreenInput) {
        session->removeInput(m_captureScreenInput);
        m_captureScreenInput.reset();
    }
    if (m_videoDeviceInput) {
        session->removeInput(m_videoDeviceInput);
        m_videoDeviceInput.reset();
    }
}
