#pragma once
// Turns the samples of a capture session's audio and video data outputs into one MPEG-4 file,
// removing paused stretches from the timeline. Owned by a record service for its whole life
// and reused for every recording.
// Start, pause, resume and stop act on capture times: a sample belongs to the recording when it
// was captured inside a recorded stretch, whenever it arrives (sound captured before a pause
// and delivered after it is kept; sound captured while paused is dropped). In a movie the pause
// gap is measured on the first sound after the resume; frames that arrive before that sound are
// held up to kHoldNs of capture time, then the gap is taken from the capture clock instead and
// the late sound goes where its capture time puts it.
// Threads: the output attach operations, startWriter and stopWriter on the main thread;
// samples arrive on captureQueue() ("zr.capture"), where the file writer is created, started
// and fed. One recursive lock (m_lock) guards pause, resume, the sample callback and the stop.
// Units: sizes in pixels, rates in frames per second and hertz, bit rates in kbit/s.
#include "Platform/Capture/CaptureDataOutputDelegate.h"
#include "Platform/Media/MediaOutputSettings.h"
#include "Platform/Media/MediaTime.h"

#include <QSizeF>
#include <condition_variable>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <deque>
#include <optional>
#include <vector>

class CaptureSession;
class CaptureAudioDataOutput;
class CaptureVideoDataOutput;
class MediaFileWriter;
class MediaFrameConverter;
class MediaFileWriterInput;
class MediaFileWriterInputPixelBufferAdaptor;
class SampleBuffer;
class SerialQueue;

class ZRAssetWriter : public CaptureDataOutputDelegate {
public:
    // Success is true only when a file that players can open was finished; the location is
    // the file then and none otherwise. Runs on the main queue.
    using StopHandler = std::function<void(bool success, const std::optional<QString>& location)>;
    // A recording cannot produce its file (writer not created, writer failed). Capture queue.
    using FailureHandler = std::function<void(const QString& reason)>;

    // How long (capture time) a movie holds its frames for the sound that measures the start or
    // a pause gap, before it goes on without it (a late microphone must not cost the picture).
    static constexpr int64_t kHoldNs = 150'000'000;
    // Frames held as captured (their buffers belong to the capture's pool); later held frames
    // are kept as compact copies in the encoded size.
    static constexpr int kHeldAsCaptured = 1;
    // Released held frames (and frames behind them) that wait for the encoder's queue.
    static constexpr int kMaxVideoBacklog = 16;
    static constexpr int64_t kMaxVideoBacklogBytes = 48'000'000;
    // The longest a stop waits for sound captured before it.
    static constexpr int64_t kMaxLateSoundWaitNs = 3'000'000'000;

    ZRAssetWriter();
    ~ZRAssetWriter() override;
    ZRAssetWriter(const ZRAssetWriter&) = delete;
    ZRAssetWriter& operator=(const ZRAssetWriter&) = delete;

    bool addAudioDataOutput(CaptureSession* session, double volume, double audioSampleRate);
    // Every channel of the microphone output in place now takes `volume` (main thread).
    void setAudioVolume(double volume);
    bool addVideoDataOutput(CaptureSession* session, const QSizeF& outputSize, double fps, int32_t bitrate);
    void startWriter(CaptureSession* session, qint64 recordingMode, const std::optional<QString>& capturePath);
    // At the current time, or at a capture time (CLOCK_MONOTONIC).
    void pause();
    void pause(const MediaTime& at);
    void resume();
    void resume(const MediaTime& at);
    // The stop's first step: nothing captured from `at` on is recorded. Main thread.
    void markStop(const MediaTime& at);
    // Main thread, without the lock: waits until the sound captured before the marked stop
    // has arrived, at most the longest delivery delay seen or the source's own delivery
    // interval (plus a margin, within kMaxLateSoundWaitNs); no wait when the microphone is not
    // delivering. Says in the log when it waited. Returns the time waited in ns.
    int64_t waitForLateSound(bool microphoneDelivering, int64_t deliveryIntervalNs);
    void stopWriter(CaptureSession* session, StopHandler handler);
    void removeDataOutput(CaptureSession* session);
    // Mean of the audio channels' average power levels (dBFS); the silence level without channels.
    float audioLevel() const;

    void captureOutput(CaptureOutput* output, std::shared_ptr<const SampleBuffer> sampleBuffer,
                       CaptureConnection* connection) override;

    void setFailureHandler(FailureHandler handler);
    // Why the stored settings would leave out a track that `recordingMode` needs (a frame rate
    // below 1, a size or sample rate the encoder refuses); empty when both can be written.
    QStringList settingsProblems(qint64 recordingMode) const;

    SerialQueue* captureQueue();
    // Read under the lock, for the owner and tests.
    qint64 state() const;
    qint64 recordingMode() const;
    std::optional<QString> capturePath() const;
    QSizeF videoSize() const;
    double videoFrameRate() const;
    int32_t videoBitrate() const;
    double audioSampleRate() const;
    bool discont() const;
    MediaTime timeOffset() const;
    MediaTime lastVideo() const;
    MediaTime lastAudio() const;
    bool hasAssetWriter() const;
    std::shared_ptr<CaptureAudioDataOutput> captureAudioDataOutput() const;
    std::shared_ptr<CaptureVideoDataOutput> captureVideoDataOutput() const;
    // Sample and append counts of the current or last recording: tests and benchmarks.
    struct Counters {
        int64_t videoAppended = 0, audioAppended = 0, videoDropped = 0, audioDropped = 0;
        int64_t firstVideoAppendedAtNs = 0;   // CLOCK_MONOTONIC when the first frame went to the encoder
        int64_t firstVideoCaptureNs = 0;      // capture time of the file's first frame
        int64_t startedAtNs = 0;              // CLOCK_MONOTONIC at startWriter
        int64_t framesHeld = 0, framesHeldCopied = 0;  // held for the sound; of them, copied
        int64_t heldPeakBytes = 0;            // most memory the held copies took at once
        int64_t holdCpuNs = 0;                // thread CPU spent copying held frames
        int64_t gapsFromCaptureClock = 0;     // pause gaps (and a start) the sound came too late for
    };
    Counters counters() const;
    // Frames the current or last recording's timeline should hold at its frame rate, from its
    // first written frame to its last, that are not there (grabs the machine missed, frames the
    // encoder could not take in time); and the frames written. Any thread.
    struct VideoFrameTally {
        int64_t written = 0;
        int64_t dropped = 0;
    };
    VideoFrameTally videoFrameTally() const;

private:
    void setupAssetWriter();
    void setupAudioContext();
    void setupVideoContext(int32_t bitrate, int32_t fps, int32_t width, int32_t height);
    void setupMovieContext(int32_t bitrate, int32_t fps, int32_t width, int32_t height);
    void setupAudioWriteInput();
    static MediaVideoOutputSettings videoOutputSettings(int32_t bitrate, int32_t fps, int32_t width, int32_t height);
    static MediaAudioOutputSettings audioOutputSettings(double sampleRate);
    void setupVideoWriterInput(int32_t bitrate, int32_t fps, int32_t width, int32_t height);
    std::shared_ptr<const SampleBuffer> adjustTime(const SampleBuffer& sample, const MediaTime& offset);
    void encodeSampleBuffer(const std::shared_ptr<const SampleBuffer>& sample, bool isVideo,
                            const MediaTime& captureTime);
    bool referenceIsVideo() const;
    // A stretch of capture time that is recorded: [from, to), `to` invalid while open.
    struct Span {
        MediaTime from;
        MediaTime to = MediaTime::invalid();
        MediaTime offset{0, 0, 0, 0};  // subtracted from its samples once known
        bool offsetKnown = false;
    };
    MediaTime spanEnd(const Span& span) const;
    void createAssetWriterIfNeeded(bool isVideo, bool onVideoAlone);
    void handleSample(size_t span, std::shared_ptr<const SampleBuffer> sample, bool isVideo);
    void closeGap(size_t span, const MediaTime& referenceTime);
    void closeGapOnCaptureClock(size_t span);
    void hold(size_t span, std::shared_ptr<const SampleBuffer> sample);
    void releaseHeld(size_t span, const MediaTime& from);
    void writeSample(size_t span, std::shared_ptr<const SampleBuffer> sample, bool isVideo, bool releasing);
    void drainVideoBacklog();
    std::shared_ptr<const SampleBuffer> compactCopy(std::shared_ptr<const SampleBuffer> sample);
    void noteSound(const SampleBuffer& sample);
    void settleBeforeStop();
    void dropWriterObjects();
    void reportFailure(const QString& reason);
    void finishWriting(StopHandler handler);
    friend class ZRAssetWriterTestAccess;

    mutable std::recursive_mutex m_lock;
    qint64 m_state = 2;
    qint64 m_recordingMode = 2;
    std::optional<QString> m_capturePath;
    QSizeF m_videoSize;
    double m_videoFrameRate = 0;
    int32_t m_videoBitrate = 0;
    double m_audioSampleRate = 44100;
    bool m_discont = false;
    MediaTime m_timeOffset{0, 0, 0, 0};
    MediaTime m_lastVideo = MediaTime::invalid();
    MediaTime m_lastAudio = MediaTime::invalid();
    std::unique_ptr<SerialQueue> m_captureQueue;

    std::shared_ptr<MediaFileWriter> m_assetWriter;
    std::shared_ptr<MediaFileWriterInput> m_videoWriterInput;
    std::shared_ptr<MediaFileWriterInputPixelBufferAdaptor> m_pixelBufferAdaptor;
    std::shared_ptr<MediaFileWriterInput> m_audioWriterInput;
    std::shared_ptr<CaptureVideoDataOutput> m_captureVideoDataOutput;
    std::shared_ptr<CaptureAudioDataOutput> m_captureAudioDataOutput;

    // Per recording: the recorded stretches in capture time; the stop's capture time; the held
    // frames (all of one stretch) and the capture time of the first; the written ends of both
    // tracks; the sound's latest capture end, when it arrived and its longest delivery delay;
    // the last appended video time (frames never go back in time); whether the failure was
    // reported.
    std::vector<Span> m_spans;
    MediaTime m_stopAt = MediaTime::invalid();
    int64_t m_stopMarkedAtNs = 0;
    std::vector<std::shared_ptr<const SampleBuffer>> m_held;
    size_t m_heldSpan = 0;
    int64_t m_heldBytes = 0;
    std::unique_ptr<MediaFrameConverter> m_holdConverter;
    struct Pending { std::shared_ptr<const SampleBuffer> sample; MediaTime captureTime; };
    std::deque<Pending> m_videoBacklog;
    MediaTime m_catchUpUntil = MediaTime::invalid();
    MediaTime m_videoWrittenEnd = MediaTime::invalid();
    MediaTime m_audioWrittenEnd = MediaTime::invalid();
    MediaTime m_soundCapturedEnd = MediaTime::invalid();
    int64_t m_soundArrivedAtNs = 0;
    int64_t m_maxSoundDelayNs = 0;
    std::condition_variable_any m_soundArrived;
    MediaTime m_lastAppendedVideoTime = MediaTime::invalid();
    MediaTime m_firstAppendedVideoTime = MediaTime::invalid();
    bool m_failureReported = false;
    bool m_createFailed = false;
    FailureHandler m_failureHandler;
    Counters m_counters;

    // Finishing completions still to run on the file writer's thread; the destructor waits.
    std::mutex m_finishMutex;
    std::condition_variable m_finishDone;
    int m_pendingFinishCount = 0;
};
