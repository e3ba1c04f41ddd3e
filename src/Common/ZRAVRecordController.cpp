/*
 * Passes recording calls to one ScreenRecordService after checking the state, and runs still
 * captures itself. For a recording the display and region are set first, then the configure calls,
 * then startRecording, which refuses with recordingFailed if the configuration has problems. The
 * service's state comes back through setRecordingState, the one place that emits
 * recordingStateChanged. A still is grabbed on the main thread after a short delay, then encoded
 * and written on a pool thread, which leaves its outcome in a shared, locked error text.
 */
#include "Common/ZRAVRecordController.h"

#include "Common/ScreenCaptureService.h"
#include "Common/ScreenRecordPreset.h"
#include "Common/ZRRecordService/ScreenRecordService.h"
#include "Common/ZRRecordService/ZRAssetWriter.h"
#include "Common/ZRRecordTypes.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OutputFile.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Observe.h"
#include "Platform/X11/Screen.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <QPointer>
#include <QThreadPool>

// Held by shared_ptr from the controller and from each running write task, so a task that outlives
// the controller still has somewhere to store its result. The mutex covers a pool thread setting
// the text while another thread reads it; get returns a copy.
struct ZRAVRecordController::StillCaptureError {
    mutable std::mutex mutex;
    QString text;
    void set(const QString& value)
    {
        std::lock_guard lock(mutex);
        text = value;
    }
    QString get() const
    {
        std::lock_guard lock(mutex);
        return text;
    }
};

ZRAVRecordController::ZRAVRecordController(QObject* parent)
    : QObject(parent), m_stillCaptureError(std::make_shared<StillCaptureError>())
{
    if (const std::optional<Screen> mainScreen = Screen::mainScreen()) {
        m_displayId = mainScreen->displayId();
        m_screenCaptureRect = QRectF(QPointF(0, 0), mainScreen->frame().size());
    }
    m_recordingState = ZRRecordingStateStopped;
    ScreenRecordService* service = screenRecordService();
    observe(service, &ScreenRecordService::state, &ScreenRecordService::stateChanged, this,
            [this](qint64 state) { setRecordingState(state); });
    // The stop goes straight to the service, as stopRecording here would return early unless the
    // state is recording or paused.
    connect(service, &ScreenRecordService::recordingFailed, this, [this](const QString& reason) {
        zrLogError("recordingFailed", reason);
        emit recordingFailed(reason);
        // The file cannot be made: end the recording now; a stop asked for meanwhile gets the result.
        screenRecordService()->stopRecording(nullptr);
    });
}

ZRAVRecordController::~ZRAVRecordController()
{
    // Members are destroyed before the QObject base drops its connections, so a signal sent while
    // the service is torn down would reach a half-destroyed controller.
    if (m_screenRecordService)
        disconnect(m_screenRecordService.get(), nullptr, this, nullptr);
}

ScreenRecordService* ZRAVRecordController::screenRecordService()
{
    if (!m_screenRecordService)
        m_screenRecordService = std::make_unique<ScreenRecordService>();
    return m_screenRecordService.get();
}

ScreenCaptureService* ZRAVRecordController::screenCaptureService()
{
    if (!m_screenCaptureService)
        m_screenCaptureService = std::make_unique<ScreenCaptureService>();
    return m_screenCaptureService.get();
}

qint64 ZRAVRecordController::recordingState() const { return m_recordingState; }

QString ZRAVRecordController::lastStillCaptureError() const { return m_stillCaptureError->get(); }

void ZRAVRecordController::setRecordingState(qint64 state)
{
    // A pause can arrive both from pauseRecording and from the service's own report; equal states
    // are dropped so listeners hear each change once.
    if (m_recordingState == state)
        return;
    m_recordingState = state;
    emit recordingStateChanged();
}

std::shared_ptr<ScreenRecordPreset> ZRAVRecordController::screenRecordPreset() const { return m_screenRecordPreset; }
void ZRAVRecordController::setScreenRecordPreset(std::shared_ptr<ScreenRecordPreset> preset) { m_screenRecordPreset = std::move(preset); }
QRectF ZRAVRecordController::screenCaptureRect() const { return m_screenCaptureRect; }
void ZRAVRecordController::setScreenCaptureRect(const QRectF& rect) { m_screenCaptureRect = rect; }

void ZRAVRecordController::updateCaptureRegion(quint32 displayId, const QRectF& captureRect)
{
    m_displayId = displayId;
    m_screenCaptureRect = captureRect;
}

double ZRAVRecordController::audioLevel() const
{
    return m_screenRecordService ? m_screenRecordService->audioLevel() : -160.0;
}

// Screen and webcam both count as picture, so audio with webcam gives video and audio. A mask
// without the audio bit, 0 included, falls through to video only.
qint64 ZRAVRecordController::recordModeForSources(qint64 sources)
{
    const bool audio = (sources & ZRRecordingSourceAudio) != 0;
    const bool picture = (sources & (ZRRecordingSourceScreen | ZRRecordingSourceWebcam)) != 0;
    if (audio && picture)
        return ZRRecordModeVideoAndAudio;
    if (audio)
        return ZRRecordModeAudioOnly;
    return ZRRecordModeVideoOnly;
}

// MARK: - Configuration and recording control

void ZRAVRecordController::setAudioVolume(double volume)
{
    if (m_screenRecordService)
        m_screenRecordService->setAudioVolume(volume);
}

void ZRAVRecordController::configureAudioRecord(const QString& deviceId, double volume, int audioSampleRate)
{
    screenRecordService()->configureAudioRecord(deviceId, volume, audioSampleRate);
}

void ZRAVRecordController::configureScreenRecord(std::shared_ptr<ScreenRecordPreset> preset, double fps, qint64 bitrate,
                                                 bool captureCursor, bool captureMouseClick)
{
    // Takes the display and rectangle as they are now, so updateCaptureRegion has to be called
    // before this.
    screenRecordService()->configureScreenRecord(m_displayId, preset, fps, bitrate, captureCursor, captureMouseClick,
                                                 m_screenCaptureRect);
}

void ZRAVRecordController::configureWebcamRecord(const QString& deviceId, double fps, qint64 bitrate)
{
    screenRecordService()->configureWebcamRecord(deviceId, fps, bitrate);
}

void ZRAVRecordController::startRecording(qint64 source, const std::optional<QString>& capturePath)
{
    ScreenRecordService* service = screenRecordService();
    // Asks the service itself, not the mirrored state; a start while it is not stopped is ignored
    // without a recordingFailed.
    if (service->state() != ZRRecordingStateStopped)
        return;
    // A source that is not there, or settings the writer refuses, would leave a file without
    // that track, or no file at all.
    const QStringList problems = service->configurationProblems() + service->assetWriter()->settingsProblems(recordModeForSources(source));
    if (!problems.isEmpty()) {
        // Discard and removal come before the signal, so a listener that configures afresh from
        // recordingFailed does not lose its new settings.
        service->discardConfiguration();
        if (capturePath)
            OutputFile::removeIfEmpty(*capturePath);  // the name's reservation
        const QString reason = problems.join(QStringLiteral("; "));
        zrLogError(__func__, reason);
        emit recordingFailed(reason);
        return;
    }
    service->startRecording(recordModeForSources(source), capturePath);
}

void ZRAVRecordController::stopRecording(std::function<void(bool, const std::optional<QString>&)> completion)
{
    // With nothing to stop, the completion is dropped uncalled, so callers must not wait for it.
    if (m_recordingState != ZRRecordingStateRecording && m_recordingState != ZRRecordingStatePaused)
        return;
    screenRecordService()->stopRecording(std::move(completion));
}

void ZRAVRecordController::pauseRecording()
{
    if (m_recordingState != ZRRecordingStateRecording)
        return;
    screenRecordService()->pauseRecording();
    setRecordingState(ZRRecordingStatePaused);
}

void ZRAVRecordController::resumeRecording()
{
    if (m_recordingState != ZRRecordingStatePaused)
        return;
    screenRecordService()->resumeRecording();
    setRecordingState(ZRRecordingStateRecording);
}

// MARK: - Still capture

void ZRAVRecordController::captureScreen(const std::optional<QString>& imagePath,
                                         std::function<void(const std::optional<QString>&)> block)
{
    stillCapture(false, imagePath, std::move(block));
}

void ZRAVRecordController::captureFullScreen(const std::optional<QString>& imagePath,
                                             std::function<void(const std::optional<QString>&)> block)
{
    stillCapture(true, imagePath, std::move(block));
}

// Both public captures end here, fullScreen only choosing the rectangle. The block runs on the
// pool thread, with the path on success and nullopt on a failure after the image was taken.
void ZRAVRecordController::stillCapture(bool fullScreen, const std::optional<QString>& imagePath,
                                        std::function<void(const std::optional<QString>&)> block)
{
    // 1.
    if (!Screen::screen(m_displayId))
        return;
    // Copied now, so a region changed during the delay does not affect this shot.
    const quint32 displayId = m_displayId;
    const QRectF captureRect = m_screenCaptureRect;
    // The controller may be deleted during the delay; the closure then ends without calling the
    // block.
    QPointer<ZRAVRecordController> self(this);
    // 2. After the region frame has switched to its capture look.
    dispatchMainAfter(10, [self, fullScreen, displayId, captureRect, imagePath, block] {
        if (!self)
            return;
        const std::optional<Screen> screen = Screen::screen(displayId);
        if (!screen)
            return;
        // The whole display is its own bounds, wherever it sits on the desktop.
        const QRectF rect = fullScreen ? QRectF(QPointF(0, 0), screen->frame().size())
                                       : screen->systemRectToScreenRect(captureRect);
        const QImage image = self->screenCaptureService()->captureScreen(displayId, 0, rect);
        // Nothing is written: the block is not called and the last error text stays as it was.
        if (image.isNull()) {
            zrLog("%s no image of display %u", "captureScreen", displayId);
            return;
        }
        // 3. The image goes into a temporary file that replaces the name's reservation in one
        // rename; a write that fails (a full disk) leaves neither behind.
        const std::shared_ptr<StillCaptureError> failure = self->m_stillCaptureError;
        // Captures values and the shared error but not self, because the controller belongs to the
        // main thread and may be gone before the write ends.
        QThreadPool::globalInstance()->start([image, imagePath, block, failure] {
            QString error;
            if (!imagePath || imagePath->isEmpty()) {
                error = QStringLiteral("no output path");
            } else {
                const QString temporary = OutputFile::finishingPathFor(*imagePath);
                // Encoded in memory first, so that a file error is ours to name (not the PNG
                // library's, which would print its own line).
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                QImageWriter writer(&buffer, "png");
                if (!writer.write(image)) {
                    error = writer.errorString();
                } else {
                    QFile file(temporary);
                    // Success needs the full byte count and a flush: with 50000 bytes to write, a
                    // return of 40000 counts as failed. The flush brings out errors that buffering
                    // would hold back until close.
                    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size()
                                         && file.flush();
                    // Saved before close(), which can clear or replace the error.
                    const QString fileError = file.errorString();
                    file.close();
                    const bool closed = file.error() == QFileDevice::NoError;
                    // A full disk and an exceeded quota are told from other write errors by their
                    // message text, and both become "disk full".
                    const bool noSpace = fileError == QString::fromLocal8Bit(std::strerror(ENOSPC))
                                         || fileError == QString::fromLocal8Bit(std::strerror(EDQUOT))
                                         || file.errorString() == QString::fromLocal8Bit(std::strerror(ENOSPC));
                    if (!written || !closed)
                        error = noSpace ? QStringLiteral("disk full") : (!written ? fileError : file.errorString());
                    else
                        OutputFile::moveIntoPlace(temporary, *imagePath, &error);
                }
                // Reached by failures from encoding, writing and moving into place alike, the last
                // through the error pointer. Removing a temporary file that was not made does no
                // harm.
                if (!error.isEmpty()) {
                    QFile::remove(temporary);
                    OutputFile::removeIfEmpty(*imagePath);
                    zrLogError("captureScreen", QStringLiteral("%1: %2").arg(*imagePath, error));
                }
            }
            // Stored before the block runs, so the block can already read it through
            // lastStillCaptureError; success stores an empty text and clears an older failure.
            // With two captures in flight, the last to finish decides the text.
            failure->set(error);
            if (block)
                block(error.isEmpty() ? imagePath : std::nullopt);
        });
    });
}
