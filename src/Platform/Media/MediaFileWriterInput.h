#pragma once
// One track of a MediaFileWriter. Made with its output settings, added to the writer before it
// starts, then fed from the writer's owner thread (the capture queue).
// appendSampleBuffer only queues the shared sample; the input's own threads convert and encode it
// (video: one thread converts to 4:2:0 and releases the captured picture at once, another encodes;
// audio: one thread resamples and encodes). An input holds at most kVideoQueueCapacity captured
// pictures plus kVideoConvertedCapacity converted ones, or kAudioQueueCapacity audio buffers; while
// the captured queue is full isReadyForMoreMediaData() is false and an append refuses the sample
// (one log line per run of refusals). Real-time capture never waits.
#include "Platform/Media/MediaOutputSettings.h"
#include "Platform/Media/SampleBuffer.h"

#include <QString>
#include <atomic>
#include <memory>

class MediaFileWriter;
struct MediaFileWriterInputPrivate;
struct AVFormatContext;

class MediaFileWriterInput {
public:
    static constexpr int kVideoQueueCapacity = 4;      // captured frames held (shared with the capture)
    static constexpr int kVideoConvertedCapacity = 6;  // converted frames waiting for the encoder
    static constexpr int kAudioQueueCapacity = 512;    // buffers (> 5 s of 10 ms buffers; sound may come in bursts)

    static std::shared_ptr<MediaFileWriterInput> create(const MediaVideoOutputSettings& settings);
    static std::shared_ptr<MediaFileWriterInput> create(const MediaAudioOutputSettings& settings);
    ~MediaFileWriterInput();
    MediaFileWriterInput(const MediaFileWriterInput&) = delete;
    MediaFileWriterInput& operator=(const MediaFileWriterInput&) = delete;

    SampleMediaType mediaType() const { return m_mediaType; }
    const MediaVideoOutputSettings& videoSettings() const { return m_video; }
    const MediaAudioOutputSettings& audioSettings() const { return m_audio; }

    // Informational: samples come from a live source (drops are expected, never waits).
    void setExpectsMediaDataInRealTime(bool on) { m_realTime = on; }
    bool expectsMediaDataInRealTime() const { return m_realTime; }
    // Recorded for the caller; see MediaFileWriter::setMovieTimeScale.
    void setMediaTimeScale(int32_t scale) { m_mediaTimeScale = scale; }
    int32_t mediaTimeScale() const { return m_mediaTimeScale; }

    // True while the writer is writing, the session has started, the input is not finished and
    // its queue has room.
    bool isReadyForMoreMediaData() const;
    // Whether the queue could take a sample now; unlike isReadyForMoreMediaData a "no" is not
    // counted as a drop (for a caller that waits with its samples instead of dropping them).
    bool queueHasRoom() const;
    // Queues the sample for encoding; false (sample dropped) when not ready or the sample does not
    // fit the track (wrong media type, no payload, invalid time).
    bool appendSampleBuffer(const std::shared_ptr<const SampleBuffer>& sample);
    // No more samples: what is queued is still encoded.
    void markAsFinished();
    bool isFinished() const { return m_finished.load(); }

    // Samples accepted; handed to the encoder; "not ready" answers (and refused appends) because the
    // queue was full: with one check per sample, as the capture does, the samples dropped.
    int64_t appendedCount() const { return m_appended.load(); }
    int64_t writtenCount() const { return m_written.load(); }
    int64_t droppedCount() const { return m_dropped.load(); }

private:
    friend class MediaFileWriter;
    friend class MediaFileWriterInputPixelBufferAdaptor;
    friend struct MediaFileWriterInputPrivate;
    explicit MediaFileWriterInput(SampleMediaType type);
    bool hasRoom() const;  // counts and logs a full queue
    bool enqueue(std::shared_ptr<const VideoFrame> frame, std::shared_ptr<const AudioPayload> audio,
                 const MediaTime& presentationTime, const MediaTime& duration);
    // Writer side, in this order: open the encoder and its stream, start the thread, then stop it.
    bool openEncoder(AVFormatContext* format, const QString& x264Preset, int x264Threads, QString* error);
    void start(MediaFileWriter* writer, const std::weak_ptr<MediaFileWriter>& owner);
    void setSessionStart(const MediaTime& time);
    // Encodes what is queued and flushes the encoder (drain) or throws the queue away; joins.
    void stop(bool drain);

    SampleMediaType m_mediaType;
    MediaVideoOutputSettings m_video;
    MediaAudioOutputSettings m_audio;
    bool m_realTime = false;
    int32_t m_mediaTimeScale = 0;
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_appended{0};
    std::atomic<int64_t> m_written{0};
    mutable std::atomic<int64_t> m_dropped{0};
    std::weak_ptr<MediaFileWriter> m_owner;  // for the caller's thread
    std::unique_ptr<MediaFileWriterInputPrivate> d;
};
