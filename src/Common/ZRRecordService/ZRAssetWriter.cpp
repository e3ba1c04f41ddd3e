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
#include "Platform/Media/MediaFrameConverter.h"
#include "Platform/Media/SampleBuffer.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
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

    m_lastAppendedVideoTime = MediaTime::invalid();
    m_firstAppendedVideoTime = MediaTime::invalid();
    m_failureReported = false;
    m_createFailed = false;
    m_counters = Counters{};
    const MediaTime now = MediaTime::monotonicNow();
    m_counters.startedAtNs = now.nanoseconds();
    // What was captured before the start (a microphone's sound from before it) is not recorded.
    // Only a movie waits for its sound at the start.
    m_spans.assign(1, Span{now});
    m_spans.front().offsetKnown = m_recordingMode != ZRRecordModeVideoAndAudio;
    m_stopAt = MediaTime::invalid();
    m_stopMarkedAtNs = 0;
    m_held.clear();
    m_videoBacklog.clear();
    m_catchUpUntil = MediaTime::invalid();
    m_heldBytes = 0;
    m_holdConverter.reset();
    m_videoWrittenEnd = m_audioWrittenEnd = MediaTime::invalid();
    m_soundCapturedEnd = MediaTime::invalid();
    m_soundArrivedAtNs = 0;
    m_maxSoundDelayNs = 0;
}

void ZRAssetWriter::pause()
{
    pause(MediaTime::monotonicNow());
}

void ZRAssetWriter::pause(const MediaTime& at)
{
    std::lock_guard lock(m_lock);
    if (m_state == ZRRecordingStateRecording) {
        m_state = ZRRecordingStatePaused;
        m_discont = true;
        if (!m_spans.empty())
            m_spans.back().to = std::max(at, m_spans.back().from);
    }
}

void ZRAssetWriter::resume()
{
    resume(MediaTime::monotonicNow());
}

void ZRAssetWriter::resume(const MediaTime& at)
{
    std::lock_guard lock(m_lock);
    if (m_state == ZRRecordingStatePaused) {
        m_state = ZRRecordingStateRecording;
        Span span{m_spans.empty() ? at : std::max(at, m_spans.back().to)};
        m_spans.push_back(span);
    }
}

void ZRAssetWriter::markStop(const MediaTime& at)
{
    std::lock_guard lock(m_lock);
    if (m_state == ZRRecordingStateStopped || m_stopAt.isValid())
        return;
    m_stopAt = at;
    m_stopMarkedAtNs = MediaTime::monotonicNow().nanoseconds();
}

int64_t ZRAssetWriter::waitForLateSound(bool microphoneDelivering, int64_t deliveryIntervalNs)
{
    std::unique_lock lock(m_lock);
    if (!m_stopAt.isValid() || m_recordingMode == ZRRecordModeVideoOnly || !m_captureAudioDataOutput || !microphoneDelivering)
        return 0;
    const int64_t startNs = MediaTime::monotonicNow().nanoseconds();
    auto arrived = [this] { return m_soundCapturedEnd.isValid() && m_soundCapturedEnd >= m_stopAt; };
    if (arrived())
        return 0;
    // As long as the source has been seen to take or may take by its blocks, and a little
    // more; at least the ordinary stop's second for a source that has not delivered yet.
    int64_t boundNs = std::max(m_maxSoundDelayNs, deliveryIntervalNs) + 200'000'000;
    if (m_soundArrivedAtNs == 0)
        boundNs = std::max<int64_t>(boundNs, 1'000'000'000);
    boundNs = std::min(boundNs, kMaxLateSoundWaitNs);
    m_soundArrived.wait_for(lock, std::chrono::nanoseconds(boundNs), arrived);
    const int64_t waited = MediaTime::monotonicNow().nanoseconds() - startNs;
    zrLog("%s waited %.2f s (at most %.2f s) for sound captured before the stop: %s", __func__, waited / 1e9, boundNs / 1e9,
          arrived() ? "all there" : "some did not come");
    return waited;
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
    return m_recordingMode == ZRRecordModeVideoOnly;
}

MediaTime ZRAssetWriter::spanEnd(const Span& span) const
{
    if (span.to.isValid())
        return m_stopAt.isValid() ? std::min(span.to, m_stopAt) : span.to;
    return m_stopAt.isValid() ? m_stopAt : MediaTime::positiveInfinity();
}

void ZRAssetWriter::createAssetWriterIfNeeded(bool isVideo, bool onVideoAlone)
{
    if (m_assetWriter || m_createFailed)
        return;
    const auto bitrate = m_videoBitrate;
    const auto fps = static_cast<int32_t>(m_videoFrameRate);
    const auto width = static_cast<int32_t>(m_videoSize.width());
    const auto height = static_cast<int32_t>(m_videoSize.height());
    bool attempted = false;
    if (m_recordingMode == ZRRecordModeVideoAndAudio) {
        // Created by the first sound, or by the frames that waited for it in vain.
        if (!isVideo || onVideoAlone) {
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

namespace {
// The part of an audio buffer captured within [from, to): the same buffer when all of it is,
// a copy of those frames otherwise, none when nothing is.
std::shared_ptr<const SampleBuffer> audioWithin(const std::shared_ptr<const SampleBuffer>& sample, const MediaTime& from,
                                                const MediaTime& to)
{
    const MediaTime start = sample->presentationTimeStamp();
    const MediaTime end = start + sample->duration();
    if (start >= from && end <= to)
        return sample;
    const auto audio = sample->audioData();
    if (!audio || audio->sampleRate <= 0)
        return nullptr;
    auto frameAt = [&](const MediaTime& t) {
        const double frames = std::round((t - start).seconds() * audio->sampleRate);
        return int(std::clamp(frames, 0.0, double(audio->frameCount)));
    };
    const int first = from > start ? frameAt(from) : 0;
    const int last = to < end ? frameAt(to) : audio->frameCount;
    if (last <= first)
        return nullptr;
    auto part = std::make_shared<AudioPayload>();
    part->sampleRate = audio->sampleRate;
    part->channels = audio->channels;
    part->frameCount = last - first;
    part->samples.assign(audio->samples.begin() + ptrdiff_t(first) * audio->channels,
                         audio->samples.begin() + ptrdiff_t(last) * audio->channels);
    return SampleBuffer::makeAudio(part, {MediaTime::make(last - first, audio->sampleRate),
                                          start + MediaTime::make(first, audio->sampleRate), MediaTime::invalid()});
}

int64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
} // namespace

void ZRAssetWriter::noteSound(const SampleBuffer& sample)
{
    const MediaTime end = sample.presentationTimeStamp() + sample.duration();
    if (!end.isNumeric())
        return;
    const int64_t now = MediaTime::monotonicNow().nanoseconds();
    m_soundArrivedAtNs = now;
    m_maxSoundDelayNs = std::max(m_maxSoundDelayNs, now - end.nanoseconds());
    if (!m_soundCapturedEnd.isValid() || end > m_soundCapturedEnd)
        m_soundCapturedEnd = end;
}

void ZRAssetWriter::captureOutput(CaptureOutput* output, std::shared_ptr<const SampleBuffer> sampleBuffer,
                                  CaptureConnection* connection)
{
    (void)connection;
    if (!sampleBuffer)
        return;
    std::lock_guard lock(m_lock);
    // 1. Stopped: the sample is dropped. Paused: only what was captured inside a recorded
    // stretch is kept, whenever it arrives.
    if (m_state == ZRRecordingStateStopped)
        return;
    // 2.
    const bool isVideo = m_captureVideoDataOutput && output == m_captureVideoDataOutput.get();
    if (!isVideo) {
        noteSound(*sampleBuffer);
        m_soundArrived.notify_all();
    }
    drainVideoBacklog();
    const MediaTime t = sampleBuffer->presentationTimeStamp();
    for (size_t k = 0; k < m_spans.size(); ++k) {
        const Span& span = m_spans[k];
        const MediaTime end = spanEnd(span);
        if (isVideo) {
            if (t >= span.from && t < end)
                handleSample(k, sampleBuffer, true);
        } else if (auto part = audioWithin(sampleBuffer, span.from, end)) {
            handleSample(k, std::move(part), false);
        }
    }
}

void ZRAssetWriter::handleSample(size_t k, std::shared_ptr<const SampleBuffer> sample, bool isVideo)
{
    // A stretch whose gap is still open when a later one has samples: its sound came too late.
    for (size_t j = 0; j < k; ++j)
        if (!m_spans[j].offsetKnown)
            closeGapOnCaptureClock(j);
    // 3. The file writer is created by the first suitable sample.
    createAssetWriterIfNeeded(isVideo, false);
    // 4. The first sample of the reference kind in a stretch closes its gap (the start of a
    // movie is closed by its first sound). Frames of a movie wait for it a little; a sample
    // of the other kind is dropped while the gap is open.
    if (!m_spans[k].offsetKnown) {
        if (isVideo != referenceIsVideo()) {
            if (m_recordingMode == ZRRecordModeVideoAndAudio && isVideo)
                hold(k, std::move(sample));
            return;
        }
        closeGap(k, sample->presentationTimeStamp());
    }
    writeSample(k, std::move(sample), isVideo, false);
}

void ZRAssetWriter::closeGap(size_t k, const MediaTime& referenceTime)
{
    Span& span = m_spans[k];
    if (k > 0) {
        const MediaTime previous = m_spans[k - 1].offset;
        MediaTime t = referenceTime;
        const MediaTime r = referenceIsVideo() ? m_lastVideo : m_lastAudio;
        // 4.2 Only with something written before the pause; a movie that has had no sound yet
        // measures it on its pictures' clock.
        if (r.isValid()) {
            if (previous.isValid())
                t = t - previous;
            const MediaTime gap = t - r;
            span.offset = previous.value == 0 ? gap : previous + gap;
        } else if (m_recordingMode == ZRRecordModeVideoAndAudio && m_lastVideo.isValid()) {
            closeGapOnCaptureClock(k);
            return;
        } else {
            span.offset = previous;
        }
        // 4.3
        m_lastVideo = MediaTime::invalid();
        m_lastAudio = MediaTime::invalid();
    }
    span.offsetKnown = true;
    m_timeOffset = span.offset;
    if (k + 1 == m_spans.size())
        m_discont = false;
    // Held frames from before the sound are not in the file, as if they had been dropped.
    releaseHeld(k, referenceTime);
}

void ZRAssetWriter::closeGapOnCaptureClock(size_t k)
{
    Span& span = m_spans[k];
    ++m_counters.gapsFromCaptureClock;
    if (k == 0) {
        zrLog("%s no audio sample within %.2f s, the file starts on video alone", __func__, kHoldNs / 1e9);
        createAssetWriterIfNeeded(true, true);
    } else {
        // The paused stretch, measured on the capture clock.
        const MediaTime previous = m_spans[k - 1].offset;
        const MediaTime gap = span.from - m_spans[k - 1].to;
        span.offset = previous.value == 0 ? gap : previous + gap;
        zrLog("%s no audio sample within %.2f s of the resume, the pause is measured on the capture clock", __func__,
              kHoldNs / 1e9);
        m_lastVideo = MediaTime::invalid();
        m_lastAudio = MediaTime::invalid();
    }
    span.offsetKnown = true;
    m_timeOffset = span.offset;
    if (k + 1 == m_spans.size())
        m_discont = false;
    releaseHeld(k, MediaTime::negativeInfinity());
}

void ZRAssetWriter::hold(size_t k, std::shared_ptr<const SampleBuffer> sample)
{
    if (!m_held.empty() && m_heldSpan != k)
        closeGapOnCaptureClock(m_heldSpan);
    if (m_held.empty())
        m_heldSpan = k;
    const MediaTime t = sample->presentationTimeStamp();
    ++m_counters.framesHeld;
    // The capture's own buffers go back to it: beyond the first few, held frames are copied
    // into the encoded size.
    if (int(m_held.size()) >= kHeldAsCaptured) {
        sample = compactCopy(std::move(sample));
        m_heldBytes += int64_t(m_videoSize.width()) * int64_t(m_videoSize.height()) * 3 / 2;
        m_counters.heldPeakBytes = std::max(m_counters.heldPeakBytes, m_heldBytes);
    }
    m_held.push_back(std::move(sample));
    if ((t - m_held.front()->presentationTimeStamp()).nanoseconds() >= kHoldNs)
        closeGapOnCaptureClock(k);
}

std::shared_ptr<const SampleBuffer> ZRAssetWriter::compactCopy(std::shared_ptr<const SampleBuffer> sample)
{
    if (!sample->imageBuffer())
        return sample;
    const int64_t cpuBefore = threadCpuNs();
    if (!m_holdConverter)
        m_holdConverter = std::make_unique<MediaFrameConverter>(int(m_videoSize.width()), int(m_videoSize.height()), true);
    if (auto copy = m_holdConverter->convertedCopy(*sample->imageBuffer())) {
        const auto& timing = sample->sampleTimingInfo();
        sample = SampleBuffer::makeVideo(copy, timing.empty() ? SampleTimingInfo{} : timing.front());
        ++m_counters.framesHeldCopied;
    }
    m_counters.holdCpuNs += threadCpuNs() - cpuBefore;
    return sample;
}

void ZRAssetWriter::releaseHeld(size_t k, const MediaTime& from)
{
    if (m_held.empty() || m_heldSpan != k)
        return;
    std::vector<std::shared_ptr<const SampleBuffer>> held;
    held.swap(m_held);
    m_heldBytes = 0;
    for (auto& frame : held)
        if (frame->presentationTimeStamp() >= from)
            writeSample(k, std::move(frame), true, true);
}

void ZRAssetWriter::writeSample(size_t k, std::shared_ptr<const SampleBuffer> sample, bool isVideo, bool releasing)
{
    const MediaTime captureTime = sample->presentationTimeStamp();
    // 5. Later samples are written earlier by the length of all pauses before them.
    const MediaTime offset = m_spans[k].offset;
    if (offset.value > 0)
        sample = adjustTime(*sample, offset);
    // 6.
    MediaTime e = sample->presentationTimeStamp();
    const MediaTime duration = sample->duration();
    if (duration.value > 0)
        e = e + duration;
    MediaTime& written = isVideo ? m_videoWrittenEnd : m_audioWrittenEnd;
    if (!written.isValid() || e > written)
        written = e;
    if (isVideo)
        m_lastVideo = e;
    else
        m_lastAudio = e;
    // 7. Released frames come several at once: they, and frames behind them, wait in a short
    // line for the encoder's queue to take them.
    // For a second after a release the encoder may still be catching up: a frame that finds
    // its queue full waits too, rather than being dropped.
    if (releasing)
        m_catchUpUntil = captureTime + MediaTime::make(1, 1);
    const bool catchingUp = m_catchUpUntil.isValid() && captureTime < m_catchUpUntil && m_videoWriterInput
                            && !m_videoWriterInput->queueHasRoom();
    if (isVideo && (!m_videoBacklog.empty() || releasing || catchingUp)) {
        const int64_t frameBytes = int64_t(m_videoSize.width()) * int64_t(m_videoSize.height()) * 3 / 2;
        if (m_videoBacklog.size() >= size_t(kMaxVideoBacklog) || int64_t(m_videoBacklog.size() + 1) * frameBytes > kMaxVideoBacklogBytes) {
            ++m_counters.videoDropped;
            return;
        }
        // A frame that has to wait gives the capture its buffer back.
        if (!m_videoBacklog.empty() || catchingUp)
            sample = compactCopy(std::move(sample));
        m_videoBacklog.push_back({std::move(sample), captureTime});
        drainVideoBacklog();
        return;
    }
    encodeSampleBuffer(sample, isVideo, captureTime);
}

void ZRAssetWriter::drainVideoBacklog()
{
    while (!m_videoBacklog.empty()) {
        if (m_videoWriterInput && m_assetWriter && m_assetWriter->status() == MediaFileWriter::StatusWriting
            && !m_videoWriterInput->queueHasRoom())
            return;
        auto [sample, captureTime] = std::move(m_videoBacklog.front());
        m_videoBacklog.pop_front();
        encodeSampleBuffer(sample, true, captureTime);
    }
}

// Run on the capture queue once no more samples come: what still waits for sound is written,
// and a movie's sound track reaches as far as its picture (silence where the sound is missing).
void ZRAssetWriter::settleBeforeStop()
{
    std::lock_guard lock(m_lock);
    if (m_state == ZRRecordingStateStopped)
        return;
    for (size_t k = 0; k < m_spans.size(); ++k)
        if (!m_spans[k].offsetKnown && (!m_held.empty() && m_heldSpan == k))
            closeGapOnCaptureClock(k);
    // Nothing else comes now: the line may wait for the encoder (briefly).
    for (int i = 0; i < 200 && !m_videoBacklog.empty(); ++i) {
        drainVideoBacklog();
        if (!m_videoBacklog.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_videoBacklog.clear();
    if (m_recordingMode != ZRRecordModeVideoAndAudio || !m_assetWriter || !m_audioWriterInput || !m_videoWriterInput
        || !m_videoWrittenEnd.isValid() || m_assetWriter->status() != MediaFileWriter::StatusWriting)
        return;
    const int rate = static_cast<int>(m_audioSampleRate);
    const MediaTime block = MediaTime::make(rate / 50, rate);
    if (m_audioWrittenEnd.isValid() && m_audioWrittenEnd + block >= m_videoWrittenEnd)
        return;
    // One silent block that ends with the picture; the track fills the gap before it.
    auto silence = std::make_shared<AudioPayload>();
    silence->sampleRate = rate;
    silence->channels = 2;
    silence->frameCount = rate / 50;
    silence->samples.assign(size_t(silence->frameCount) * 2, 0.0f);
    zrLog("%s the sound ends %.2f s before the picture: silence up to its end", __func__,
          (m_videoWrittenEnd - (m_audioWrittenEnd.isValid() ? m_audioWrittenEnd : m_assetWriter->sessionStartTime())).seconds());
    auto sample = SampleBuffer::makeAudio(silence, {block, m_videoWrittenEnd - block, MediaTime::invalid()});
    m_audioWrittenEnd = m_videoWrittenEnd;
    encodeSampleBuffer(sample, false, sample->presentationTimeStamp());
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
    if (!m_assetWriter)
        return;
    // 1. Data not ready.
    if (isVideo ? !sample->imageBuffer() : !sample->audioData())
        return;
    // 2. The file's timeline starts at the first video frame (the first sample for audio only).
    if (m_assetWriter->status() == MediaFileWriter::StatusUnknown
        && (isVideo || m_recordingMode == ZRRecordModeAudioOnly)) {
        m_assetWriter->startWriting();
        // A sound file starts when the recording did, silent until a slow microphone's first
        // sound (the start's own stretch keeps its offset, so its start is written time too).
        MediaTime start = sample->presentationTimeStamp();
        if (m_recordingMode == ZRRecordModeAudioOnly && !m_spans.empty() && m_spans.front().from < start)
            start = m_spans.front().from;
        m_assetWriter->startSessionAtSourceTime(start);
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
                m_counters.firstVideoCaptureNs = captureTime.nanoseconds();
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
    // Samples already delivered are handled first (the session no longer runs, so no more
    // come), then what waits for sound is written.
    if (m_captureQueue) {
        m_captureQueue->drain();
        m_captureQueue->sync([this] { settleBeforeStop(); });
    }
    std::lock_guard lock(m_lock);
    if (m_counters.videoAppended > 0)
        zrLog("%s first frame captured %.1f ms after the start, in the encoder %.1f ms after it; %lld frames held for the sound "
              "(%lld copied, at most %.1f MB, %.1f ms of CPU), %lld gaps measured on the capture clock",
              __func__, (m_counters.firstVideoCaptureNs - m_counters.startedAtNs) / 1e6,
              (m_counters.firstVideoAppendedAtNs - m_counters.startedAtNs) / 1e6, static_cast<long long>(m_counters.framesHeld),
              static_cast<long long>(m_counters.framesHeldCopied), m_counters.heldPeakBytes / 1e6, m_counters.holdCpuNs / 1e6,
              static_cast<long long>(m_counters.gapsFromCaptureClock));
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
    // The wait for late sound counts towards it.
    const double waited = m_stopMarkedAtNs ? (MediaTime::monotonicNow().nanoseconds() - m_stopMarkedAtNs) / 1e9 : 0.0;
    waitSeconds(std::max(0.0, (status == MediaFileWriter::StatusWriting ? 1.0 : 0.1) - waited));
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
