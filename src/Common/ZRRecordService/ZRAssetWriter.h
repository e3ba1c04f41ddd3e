#pragma once
// Turns the samples of a capture session's audio and video data outputs into one MPEG-4 file,
// removing paused stretches from the timeline. Owned by a record service for its whole life
// and reused for every recording.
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
#include <optional>

class CaptureSession;
class CaptureAudioDataOutput;
class CaptureVideoDataOutput;
class MediaFileWriter;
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

    // How long a movie recording waits for its first audio sample before the file starts on
    // video alone (a microphone that delivers nothing must not cost the picture).
    static constexpr int64_t kAudioWaitNs = 1'000'000'000;

    ZRAssetWriter();
    ~ZRAssetWriter() override;
    ZRAssetWriter(const ZRAssetWriter&) = delete;
    ZRAssetWriter& operator=(const ZRAssetWriter&) = delete;

    bool addAudioDataOutput(CaptureSession* session, double volume, double audioSampleRate);
    // Every channel of the microphone output in place now takes `volume` (main thread).
    void setAudioVolume(double volume);
    bool addVideoDataOutput(CaptureSession* session, const QSizeF& outputSize, double fps, int32_t bitrate);
    void startWriter(CaptureSession* session, qint64 recordingMode, const std::optional<QString>& capturePath);
    void pause();
    void resume();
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
        int64_t startedAtNs = 0;              // CLOCK_MONOTONIC at startWriter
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

    // Per recording: the movie started on video because no audio came in time, and it stays
    // referenced on video until an audio sample is handled; the first video capture time seen
    // while waiting for audio; the last appended video time (frames never go back in time);
    // whether the failure was reported.
    bool m_videoAlone = false;
    MediaTime m_firstVideoWaitingForAudio = MediaTime::invalid();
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
