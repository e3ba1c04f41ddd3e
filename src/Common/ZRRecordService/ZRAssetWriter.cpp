#include "Common/ZRRecordService/ZRAssetWriter.h"

#include "Common/ZRRecordService/ScreenRecordService.h"
#include "Common/ZRRecordTypes.h"
#include "Platform/Capture/CaptureAudioDataOutput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureVideoDataOutput.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OutputFile.h"
#include "Platform/Foundation/SerialQueue.h"
#include "Platform/Media/MediaFileProbe.h"
#include "Platform/Media/MediaFileWriter.h"
#include "Platform/Media/MediaFileWriterInput.h"
#include "Platform/Media/MediaFileWriterInputPixelBufferAdaptor.h"
#include "Platform/Media/SampleBuffer.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {
QByteArray utf8(const QString& text) { return text.toUtf8(); }

QByteArray pathText(const std::optional<QString>& path)
{
    return path ? path->toUtf8() : QByteArray("(null)");
}

void waitSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
} // namespace

ZRAssetWriter::ZRAssetWriter() = default;

ZRAssetWriter::~ZRAssetWriter()
{
    if (m_captureVideoDataOutput)
        m_captureVideoDataOutput->setSampleBufferDelegate(nullptr, nullptr);
    if (m_captureAudioDataOutput)
        m_captureAudioDataOutput->setSampleBufferDelegate(nullptr, nullptr);
    if (m_captureQueue)
        m_captureQueue->drain();
    {
        std::unique_lock lock(m_finishMutex);
        m_finishDone.wait(lock, [this] { return m_pendingFinishCount == 0; });
    }
    m_captureQueue.reset();
}

SerialQueue* ZRAssetWriter::captureQueue()
{
    if (!m_captureQueue)
        m_captureQueue = std::make_unique<SerialQueue>("zr.capture");
    return m_captureQueue.get();
}

// MARK: - Data outputs

bool ZRAssetWriter::addAudioDataOutput(CaptureSession* session, double volume, double audioSampleRate)
{
    m_audioSampleRate = audioSampleRate;
    session->beginConfiguration();
    auto output = CaptureAudioDataOutput::create();
    // The microphone is opened at the rate the file is encoded at.
    output->setSampleRate(static_cast<int>(audioSampleRate));
    output->setSampleBufferDelegate(this, captureQueue());
    if (session->canAddOutput(output)) {
        session->addOutput(output);
        m_captureAudioDataOutput = output;
    }
    session->commitConfiguration();
    // The connection has its channels once the output is in the session with the microphone.
    if (m_captureAudioDataOutput) {
        if (CaptureConnection* connection = m_captureAudioDataOutput->connectionWithMediaType(CaptureMediaType::Audio)) {
            for (const auto& channel : connection->audioChannels())
                channel->setVolume(static_cast<float>(volume));
        }
    } else {
        output->setSampleBufferDelegate(nullptr, nullptr);
    }
    return true;
}

void ZRAssetWriter::setAudioVolume(double volume)
{
    if (!m_captureAudioDataOutput)
        return;
    if (CaptureConnection* connection = m_captureAudioDataOutput->connectionWithMediaType(CaptureMediaType::Audio)) {
        for (const auto& channel : connection->audioChannels())
            channel->setVolume(static_cast<float>(volume));
    }
}

bool ZRAssetWriter::addVideoDataOutput(CaptureSession* session, const QSizeF& outputSize, double fps, int32_t bitrate)
{
    m_videoSize = outputSize;
    m_videoFrameRate = fps;
    m_videoBitrate = bitrate;
    bool added = false;
    session->beginConfiguration();
    auto output = CaptureVideoDataOutput::create();
    if (session->canAddOutput(output)) {
        session->addOutput(output);
        output->setSampleBufferDelegate(this, captureQueue());
        m_captureVideoDataOutput = output;
        added = true;
    }
    session->commitConfiguration();
    return added;
}

void ZRAssetWriter::removeDataOutput(CaptureSession* session)
{
    if (m_captureAudioDataOutput) {
        session->removeOutput(m_captureAudioDataOutput);
        m_captureAudioDataOutput->setSampleBufferDelegate(nullptr, nullptr);
        m_captureAudioDataOutput.reset();
    }
    if (m_captureVideoDataOutput) {
        m_captureVideoDataOutput->setSampleBufferDelegate(nullptr, nullptr);
        session->removeOutput(m_captureVideoDataOutput);
        m_captureVideoDataOutput.reset();
    }
}

// MARK: - Recording control

void ZRAssetWriter::startWriter(CaptureSession* session, qint64 recordingMode, const std::optional<QString>& capturePath)
{
    (void)session;
    zrLog("%s Mode=%lld capturePath=%s", __func__, static_cast<long long>(recordingMode), pathText(capturePath).constData());
    if (!capturePath)
        zrLogError(__func__, QStringLiteral("NULL == capturePath"));
    m_capturePath = capturePath;
    m_state = ZRRecordingStateRecording;
    m_recordingMode = recordingMode;
    m_assetWriter.reset();
    m_discont = false;
    m_timeOffset = MediaTime{0, 0, 0, 0};

    m_videoAlone = false;
    m_firstVideoWaitingForAudio = MediaTime::invalid();
    m_lastAppendedVideoTime = MediaTime::invalid();
    m_firstAppendedVideoTime = MediaTime::invalid();
    m_failureReported = false;
    m_createFailed = false;
    m_counters = Counters{};
    m_counters.startedAtNs = MediaTime::monotonicNow().nanoseconds();
}

void ZRAssetWriter::pause()
{
    std::lock_guard lock(m_lock);
    if (m_state == ZRRecordingStateRecording) {
        m_state = ZRRecordingStatePaused;
        m_discont = true;
    }
}

void ZRAssetWriter::resume()
{
    std::lock_guard lock(m_lock);
    if (m_state == ZRRecordingStatePaused)
        m_state = ZRRecordingStateRecording;
}

// MARK: - Writer setup (capture queue)

void ZRAssetWriter::setupAssetWriter()
{
    QString error;
    std::shared_ptr<MediaFileWriter> writer;
    const QString path = m_capturePath.value_or(QString());
    if (m_recordingMode == ZRRecordModeVideoOnly || m_recordingMode == ZRRecordModeVideoAndAudio) {
        writer = MediaFileWriter::create(path, MediaFileType::MPEG4, &error);
    } else if (m_recordingMode == ZRRecordModeAudioOnly) {
        writer = MediaFileWriter::create(path, MediaFileType::AppleM4V, &error);
    } else {
        zrLog("%s recordingMode=%lld error=%s", __func__, static_cast<long long>(m_recordingMode), "(null)");
        return;
    }
    zrLog("%s recordingMode=%lld error=%s", __func__, static_cast<long long>(m_recordingMode), utf8(error).constData());
    if (!writer)
        return;
    // The movie header goes in front of the media data.
    writer->setShouldOptimizeForNetworkUse(true);
    m_assetWriter = writer;
}

void ZRAssetWriter::setupAudioContext()
{
    setupAssetWriter();
    if (!m_assetWriter)
        return;
    setupAudioWriteInput();
}

void ZRAssetWriter::setupVideoContext(int32_t bitrate, int32_t fps, int32_t width, int32_t height)
{
    setupAssetWriter();
    if (!m_assetWriter)
        return;
    m_assetWriter->setMovieTimeScale(fps);
    zrLog("%s width=%d height=%d", __func__, width, height);
    setupVideoWriterInput(bitrate, fps, width, height);
}

void ZRAssetWriter::setupMovieContext(int32_t bitrate, int32_t fps, int32_t width, int32_t height)
{
    setupAssetWriter();
    if (!m_assetWriter)
        return;
    m_assetWriter->setMovieTimeScale(fps);
    setupVideoWriterInput(bitrate, fps, width, height);
    setupAudioWriteInput();
}

MediaVideoOutputSettings ZRAssetWriter::videoOutputSettings(int32_t bitrate, int32_t fps, int32_t width, int32_t height)
{
    MediaVideoOutputSettings outputSettings;
    outputSettings.codec = MediaVideoOutputSettings::Codec::H264;
    outputSettings.width = width;
    outputSettings.height = height;
    outputSettings.scalingMode = MediaVideoOutputSettings::ScalingMode::ResizeAspect;
    outputSettings.averageBitRate = static_cast<int32_t>(bitrate * 1000);
    outputSettings.maxKeyFrameInterval = fps;
    outputSettings.profileLevel = MediaVideoOutputSettings::ProfileLevel::H264High41;
    return outputSettings;
}

MediaAudioOutputSettings ZRAssetWriter::audioOutputSettings(double sampleRate)
{
    MediaAudioOutputSettings outputSettings;
    outputSettings.format = MediaAudioOutputSettings::Format::AAC;
    outputSettings.numberOfChannels = 2;
    outputSettings.sampleRate = sampleRate;
    outputSettings.channelLayout = QByteArray();
    return outputSettings;
}

QStringList ZRAssetWriter::settingsProblems(qint64 recordingMode) const
{
    std::lock_guard lock(m_lock);
    QStringList problems;
    if (recordingMode == ZRRecordModeVideoOnly || recordingMode == ZRRecordModeVideoAndAudio) {
        // The same truncation as the writer's creation makes.
        const QString video = MediaFileWriter::outputSettingsProblem(
            videoOutputSettings(m_videoBitrate, static_cast<int32_t>(m_videoFrameRate), static_cast<int32_t>(m_videoSize.width()),
                                static_cast<int32_t>(m_videoSize.height())));
        if (!video.isEmpty())
            problems << video;
    }
    if (recordingMode == ZRRecordModeAudioOnly || recordingMode == ZRRecordModeVideoAndAudio) {
        const QString audio = MediaFileWriter::outputSettingsProblem(audioOutputSettings(m_audioSampleRate));
        if (!audio.isEmpty())
            problems << audio;
    }
    return problems;
}

void ZRAssetWriter::setupVideoWriterInput(int32_t bitrate, int32_t fps, int32_t width, int32_t height)
{
    MediaVideoOutputSettings outputSettings = videoOutputSettings(bitrate, fps, width, height);
    // A fractional rate (59.94) is encoded as the exact fraction, with a key frame every
    // rounded-rate frames, rather than as the whole number below it.
    if (m_videoFrameRate > fps) {
        const MediaTime frame = ScreenRecordService::frameDurationForRate(m_videoFrameRate);
        if (frame.isNumeric() && frame.value > 0) {
            outputSettings.frameRateNumerator = frame.timescale;
            outputSettings.frameRateDenominator = static_cast<int>(frame.value);
            outputSettings.maxKeyFrameInterval = static_cast<int>(std::lround(m_videoFrameRate));
        }
    }

    zrLog("%s outputSettings=%s", __func__, utf8(outputSettings.description()).constData());
    if (!m_assetWriter->canApplyOutputSettings(outputSettings))
        return;
    zrLog("%s canApplyOutputSettings=%d", __func__, 1);
    auto input = MediaFileWriterInput::create(outputSettings);
    if (!input || !m_assetWriter->canAddInput(input))
        return;
    zrLog("%s assetWriter:canAddInput=%d", __func__, 1);
    m_assetWriter->addInput(input);
    m_videoWriterInput = input;
    // The 8-bit 4:2:2 Y'CbCr layout at the encoded size; each frame still carries its own format.
    PixelBufferAttributes attributes;
    attributes.pixelFormat = PixelFormat::YUYV422;
    attributes.width = width;
    attributes.height = height;
    m_pixelBufferAdaptor = MediaFileWriterInputPixelBufferAdaptor::create(input, attributes);
    input->setMediaTimeScale(fps);
    input->setExpectsMediaDataInRealTime(true);
}

void ZRAssetWriter::setupAudioWriteInput()
{
    const MediaAudioOutputSettings outputSettings = audioOutputSettings(m_audioSampleRate);
    if (!m_assetWriter->canApplyOutputSettings(outputSettings))
        return;
    auto input = MediaFileWriterInput::create(outputSettings);
    if (!input)
        return;
    if (m_assetWriter->canAddInput(input)) {
        m_assetWriter->addInput(input);
        m_audioWriterInput = input;
    }
    input->setExpectsMediaDataInRealTime(true);
}

// MARK: - Samples (capture queue)

bool ZRAssetWriter::referenceIsVideo() const
{
    return m_recordingMode == ZRRecordModeVideoOnly || (m_recordingMode == ZRRecordModeVideoAndAudio && m_videoAlone);
}

void ZRAssetWriter::captureOutput(CaptureOutput* output, std::shared_ptr<const SampleBuffer> sampleBuffer,
                                  CaptureConnection* connection)
{
    (void)connection;
    if (!sampleBuffer)
        return;
    std::lock_guard lock(m_lock);
    // 1. Paused or stopped: the sample is dropped.
    if (m_state != ZRRecordingStateRecording)
        return;
    // 2.
    const bool isVideo = m_captureVideoDataOutput && output == m_captureVideoDataOutput.get();
    const MediaTime captureTime = sampleBuffer->presentationTimeStamp();

    // 3. The file writer is created by the first suitable sample.
    if (!m_assetWriter && !m_createFailed) {
        const auto bitrate = m_videoBitrate;
        const auto fps = static_cast<int32_t>(m_videoFrameRate);
        const auto width = static_cast<int32_t>(m_videoSize.width());
        const auto height = static_cast<int32_t>(m_videoSize.height());
        bool attempted = false;
        if (m_recordingMode == ZRRecordModeVideoAndAudio) {
            if (!isVideo) {
                setupMovieContext(bitrate, fps, width, height);
                attempted = true;
            } else if (!m_firstVideoWaitingForAudio.isValid()) {
                m_firstVideoWaitingForAudio = captureTime;
            } else if (captureTime - m_firstVideoWaitingForAudio >= MediaTime::fromNanoseconds(kAudioWaitNs)) {
                // The microphone delivers nothing: the picture must not be lost with it.
                zrLog("%s no audio sample within %.1f s, the file starts on video alone", __func__, kAudioWaitNs / 1e9);
                m_videoAlone = true;
                setupMovieContext(bitrate, fps, width, height);
                attempted = true;
            }
        } else if (m_recordingMode == ZRRecordModeVideoOnly) {
            setupVideoContext(bitrate, fps, width, height);
            attempted = true;
        } else if (m_recordingMode == ZRRecordModeAudioOnly) {
            setupAudioContext();
            attempted = true;
        }
        if (attempted && !m_assetWriter) {
            m_createFailed = true;
            reportFailure(QStringLiteral("the file %1 could not be created").arg(m_capturePath.value_or(QString())));
        } else if (attempted) {
            // A file without a track its mode needs is no recording of what was asked.
            const bool needsVideo = m_recordingMode != ZRRecordModeAudioOnly;
            const bool needsAudio = m_recordingMode != ZRRecordModeVideoOnly;
            if ((needsVideo && !m_videoWriterInput) || (needsAudio && !m_audioWriterInput)) {
                m_createFailed = true;
                const QStringList problems = settingsProblems(m_recordingMode);
                dropWriterObjects();
                reportFailure(problems.isEmpty() ? QStringLiteral("the file's %1 track was refused").arg(needsVideo && !m_videoWriterInput ? "video" : "audio")
                                                 : problems.join(QStringLiteral("; ")));
            }
        }
    }

    std::shared_ptr<const SampleBuffer> sample = sampleBuffer;
    // 4. The first sample of the reference kind after a pause closes the gap.
    if (m_discont) {
        if (isVideo != referenceIsVideo())
            return;
        m_discont = false;
        MediaTime t = sample->presentationTimeStamp();
        const MediaTime r = referenceIsVideo() ? m_lastVideo : m_lastAudio;
        if (r.isValid()) {
            if (m_timeOffset.isValid())
                t = t - m_timeOffset;
            const MediaTime gap = t - r;
            if (m_timeOffset.value == 0)
                m_timeOffset = gap;
            else
                m_timeOffset = m_timeOffset + gap;
        }
        m_lastVideo = MediaTime::invalid();
        m_lastAudio = MediaTime::invalid();
    }
    // 5. Later samples are written earlier by the length of all pauses.
    if (m_timeOffset.value > 0)
        sample = adjustTime(*sample, m_timeOffset);
    // 6.
    MediaTime e = sample->presentationTimeStamp();
    const MediaTime duration = sample->duration();
    if (duration.value > 0)
        e = e + duration;
    if (isVideo) {
        m_lastVideo = e;
    } else {
        m_lastAudio = e;
        m_videoAlone = false;
    }
    // 7.
    encodeSampleBuffer(sample, isVideo, captureTime);
}

std::shared_ptr<const SampleBuffer> ZRAssetWriter::adjustTime(const SampleBuffer& sample, const MediaTime& offset)
{
    std::vector<SampleTimingInfo> timing = sample.sampleTimingInfo();
    for (SampleTimingInfo& entry : timing) {
        entry.presentationTimeStamp = entry.presentationTimeStamp - offset;
        entry.decodeTimeStamp = entry.decodeTimeStamp - offset;
    }
    return SampleBuffer::createCopyWithNewTiming(sample, std::move(timing));
}

void ZRAssetWriter::encodeSampleBuffer(const std::shared_ptr<const SampleBuffer>& sample, bool isVideo,
                                       const MediaTime& captureTime)
{
    (void)captureTime;
    if (!m_assetWriter)
        return;
    // 1. Data not ready.
    if (isVideo ? !sample->imageBuffer() : !sample->audioData())
        return;
    // 2. The file's timeline starts at the first video frame (the first sample for audio only).
    if (m_assetWriter->status() == MediaFileWriter::StatusUnknown
        && (isVideo || m_recordingMode == ZRRecordModeAudioOnly)) {
        m_assetWriter->startWriting();
        m_assetWriter->startSessionAtSourceTime(sample->presentationTimeStamp());
    }
    // 3.
    if (m_assetWriter->status() == MediaFileWriter::StatusFailed) {
        zrLog("writer error %s", utf8(m_assetWriter->errorText()).constData());
        reportFailure(m_assetWriter->errorText());
        return;
    }
    if (isVideo) {
        // 4.
        if (!m_videoWriterInput || !m_pixelBufferAdaptor || !m_videoWriterInput->isReadyForMoreMediaData()) {
            ++m_counters.videoDropped;
            return;
        }
        // A frame re-timed to before one already written would break the track's order.
        const MediaTime pts = sample->presentationTimeStamp();
        if (m_lastAppendedVideoTime.isValid() && pts <= m_lastAppendedVideoTime) {
            ++m_counters.videoDropped;
            return;
        }
        const bool appended = m_pixelBufferAdaptor->appendPixelBuffer(sample->imageBuffer(), pts);
        zrLog("%s video appended=%d", __func__, appended ? 1 : 0);
        if (appended) {
            m_lastAppendedVideoTime = pts;
            if (m_counters.videoAppended++ == 0) {
                m_counters.firstVideoAppendedAtNs = MediaTime::monotonicNow().nanoseconds();
                m_firstAppendedVideoTime = pts;
            }
        }
    } else {
        // 5.
        if (!m_audioWriterInput || !m_audioWriterInput->isReadyForMoreMediaData()) {
            ++m_counters.audioDropped;
            return;
        }
        const bool appended = m_audioWriterInput->appendSampleBuffer(sample);
        zrLog("%s audio appended=%d", __func__, appended ? 1 : 0);
        if (appended)
            ++m_counters.audioAppended;
    }
}

void ZRAssetWriter::reportFailure(const QString& reason)
{
    if (m_failureReported)
        return;
    m_failureReported = true;
    zrLogError(__func__, reason);
    if (m_failureHandler)
        m_failureHandler(reason);
}

void ZRAssetWriter::setFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(m_lock);
    m_failureHandler = std::move(handler);
}

// MARK: - Stop (main thread)

void ZRAssetWriter::stopWriter(CaptureSession* session, StopHandler handler)
{
    std::lock_guard lock(m_lock);
    // 1.
    removeDataOutput(session);
    m_state = ZRRecordingStateStopped;
    const auto status = m_assetWriter ? m_assetWriter->status() : MediaFileWriter::StatusUnknown;
    // 2.
    if (status == MediaFileWriter::StatusCompleted || status == MediaFileWriter::StatusFailed
        || status == MediaFileWriter::StatusCancelled) {
        finishWriting(std::move(handler));
        return;
    }
    // 3. Let samples in flight settle, still holding the lock.
    zrLog("Error = %s", status == MediaFileWriter::StatusWriting ? "AVAssetWriterStatusWriting" : "AVAssetWriterStatusUnknown");
    waitSeconds(status == MediaFileWriter::StatusWriting ? 1.0 : 0.1);
    finishWriting(std::move(handler));
}

void ZRAssetWriter::dropWriterObjects()
{
    m_audioWriterInput.reset();
    m_videoWriterInput.reset();
    m_pixelBufferAdaptor.reset();
    m_assetWriter.reset();
}

void ZRAssetWriter::finishWriting(StopHandler handler)
{
    const std::optional<QString> path = m_capturePath;
    auto report = [handler](bool success, const std::optional<QString>& location) {
        if (handler)
            dispatchMain([handler, success, location] { handler(success, location); });
    };
    std::shared_ptr<MediaFileWriter> writer = m_assetWriter;
    if (!writer) {
        // Nothing suitable arrived (or the file could not be created): no file, no success,
        // and the name's reservation goes.
        zrLog("%s no file was written for %s", __func__, pathText(path).constData());
        if (path)
            OutputFile::removeIfEmpty(*path);
        report(false, std::nullopt);
        return;
    }
    {
        std::lock_guard lock(m_finishMutex);
        ++m_pendingFinishCount;
    }
    const bool started = writer->finishWritingWithCompletionHandler([this, writer, path, report] {
        // 4. On the file writer's thread. The file writer removes a file it could not complete
        // (no movie header, nothing written), so a file that is there is one players open.
        // A write error (a full disk) keeps what was written before it: success when it plays.
        const bool completed = path && QFileInfo(*path).isFile() && QFileInfo(*path).size() > 0
                               && (writer->status() == MediaFileWriter::StatusCompleted
                                   || writer->status() == MediaFileWriter::StatusFailed)
                               && MediaFileProbe::probe(*path).has_value();
        if (writer->status() != MediaFileWriter::StatusCompleted)
            zrLog("finishWriting status=%lld error=%s", static_cast<long long>(writer->status()),
                  utf8(writer->errorText()).constData());
        {
            std::lock_guard lock(m_lock);
            if (m_assetWriter == writer)
                dropWriterObjects();
        }
        report(completed, completed ? path : std::nullopt);
        std::lock_guard lock(m_finishMutex);
        --m_pendingFinishCount;
        m_finishDone.notify_all();
    });
    if (!started) {
        // Created but never started: nothing was written.
        {
            std::lock_guard lock(m_finishMutex);
            --m_pendingFinishCount;
            m_finishDone.notify_all();
        }
        zrLog("%s writer never started, no file for %s", __func__, pathText(path).constData());
        dropWriterObjects();
        if (path)
            OutputFile::removeIfEmpty(*path);
        report(false, std::nullopt);
    }
}

// MARK: - Level and accessors

float ZRAssetWriter::audioLevel() const
{
    if (!m_captureAudioDataOutput)
        return CaptureAudioChannel::kSilencePowerLevel;
    CaptureConnection* connection = m_captureAudioDataOutput->connectionWithMediaType(CaptureMediaType::Audio);
    const auto channels = connection ? connection->audioChannels() : QList<std::shared_ptr<CaptureAudioChannel>>();
    if (channels.isEmpty())
        return CaptureAudioChannel::kSilencePowerLevel;
    float sum = 0.0f;
    for (const auto& channel : channels)
        sum += channel->averagePowerLevel();
    return sum / static_cast<float>(channels.size());
}

qint64 ZRAssetWriter::state() const { std::lock_guard lock(m_lock); return m_state; }
qint64 ZRAssetWriter::recordingMode() const { std::lock_guard lock(m_lock); return m_recordingMode; }
std::optional<QString> ZRAssetWriter::capturePath() const { std::lock_guard lock(m_lock); return m_capturePath; }
QSizeF ZRAssetWriter::videoSize() const { std::lock_guard lock(m_lock); return m_videoSize; }
double ZRAssetWriter::videoFrameRate() const { std::lock_guard lock(m_lock); return m_videoFrameRate; }
int32_t ZRAssetWriter::videoBitrate() const { std::lock_guard lock(m_lock); return m_videoBitrate; }
double ZRAssetWriter::audioSampleRate() const { std::lock_guard lock(m_lock); return m_audioSampleRate; }
bool ZRAssetWriter::discont() const { std::lock_guard lock(m_lock); return m_discont; }
MediaTime ZRAssetWriter::timeOffset() const { std::lock_guard lock(m_lock); return m_timeOffset; }
MediaTime ZRAssetWriter::lastVideo() const { std::lock_guard lock(m_lock); return m_lastVideo; }
MediaTime ZRAssetWriter::lastAudio() const { std::lock_guard lock(m_lock); return m_lastAudio; }
bool ZRAssetWriter::hasAssetWriter() const { std::lock_guard lock(m_lock); return m_assetWriter != nullptr; }
std::shared_ptr<CaptureAudioDataOutput> ZRAssetWriter::captureAudioDataOutput() const { return m_captureAudioDataOutput; }
std::shared_ptr<CaptureVideoDataOutput> ZRAssetWriter::captureVideoDataOutput() const { return m_captureVideoDataOutput; }
ZRAssetWriter::Counters ZRAssetWriter::counters() const { std::lock_guard lock(m_lock); return m_counters; }

ZRAssetWriter::VideoFrameTally ZRAssetWriter::videoFrameTally() const
{
    std::lock_guard lock(m_lock);
    VideoFrameTally tally;
    tally.written = m_counters.videoAppended;
    if (tally.written == 0 || m_videoFrameRate <= 0 || !m_firstAppendedVideoTime.isValid())
        return tally;
    // Frames are stamped on the grab schedule, so the span over the frame length is the count
    // that should be there; rounding absorbs the stamps' jitter.
    const double span = (m_lastAppendedVideoTime - m_firstAppendedVideoTime).seconds();
    const auto expected = static_cast<int64_t>(std::llround(span * m_videoFrameRate)) + 1;
    tally.dropped = std::max<int64_t>(0, expected - tally.written);
    return tally;
}
