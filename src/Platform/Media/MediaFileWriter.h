#pragma once
// Writes one MPEG-4 file from timed samples: H.264 video and AAC audio on libavformat/libavcodec.
// The owner creates it, adds inputs, calls startWriting and startSessionAtSourceTime and then
// appends samples through the inputs, all from one thread (the capture queue). Appending never
// blocks: each input converts and encodes on its own thread behind a bounded queue (see
// MediaFileWriterInput). finishWritingWithCompletionHandler returns at once; the file is completed
// on a thread of the writer, which then calls the handler there (the caller moves it where it needs).
// status() and errorText() may be read from any thread.
//
// Files
//  - MediaFileType::MPEG4: ISO MPEG-4 ("mp4" muxer). MediaFileType::AppleM4V: the same container
//    with major brand "M4V " (used for audio-only recordings whatever the file's extension).
//  - While writing, the samples go into a fragmented MPEG-4 file beside the final one
//    (OutputFile::partialPathFor: a fragment per key frame, at most a second; flushed to the disk
//    every kSyncIntervalMs), so that a killed or crashed process leaves its recording up to the
//    last fragment (MediaFileFinisher makes it whole later). The finish copies the fragments into
//    the final file with its movie header in front (what shouldOptimizeForNetworkUse asks; the
//    final file is always written so) and removes the partial file.
//  - The final name is created exclusively at startWriting unless the caller reserved it (an
//    empty file there); a non-empty file is never overwritten.
//  - A file is only left behind when at least one sample was written into it: a writer that
//    finishes without any written sample ends as Failed and removes what it had created.
//  - A full disk fails the writer ("disk full", isOutOfSpace()); the finish still keeps the
//    fragments written so far (the fragmented file itself when there is no room for the copy).
//
// Video encoding (libx264): High profile, level 4.1 signalled, ABR at the given average bit rate,
// keyint = maxKeyFrameInterval, no B-frames. The preset follows from the machine so that encoding
// keeps up in real time (x264Preset): the slowest of faster / veryfast / superfast whose measured
// speed on the usable cores is 1.5 times the picture's pixel rate; superfast otherwise, never
// ultrafast (it cannot give the High profile). Frame threads: one per 1080p30's pixel rate, plus
// one, within the cores (each holds about 30 MB at 1080p). 1080p60 exceeds level 4.1's macroblock
// rate; the level stays signalled as asked and decoders play the file.
// Timestamps: video in 1/90000 s, audio in 1/sampleRate, both relative to the session start.
// Sound keeps its place beside the picture: each buffer goes where its time says, continuous with
// the one before while the two agree within 50 ms; a gap is filled with silence, an overlap cut.
#include "Platform/Media/MediaOutputSettings.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/SampleBuffer.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MediaFileWriterInput;
struct MediaFileWriterPrivate;
struct AVPacket;
struct MediaFileWriterInputPrivate;

enum class MediaFileType { MPEG4, AppleM4V };

class MediaFileWriter : public std::enable_shared_from_this<MediaFileWriter> {
public:
    enum Status : int64_t { StatusUnknown = 0, StatusWriting = 1, StatusCompleted = 2, StatusFailed = 3, StatusCancelled = 4 };
    static constexpr int kSyncIntervalMs = 3000;

    // Null (and *error set) when the path is empty or relative, its folder does not exist or is not
    // writable, or a non-empty file is already there (it is never overwritten; an empty one is the
    // name's reservation and is replaced by the finished file).
    static std::shared_ptr<MediaFileWriter> create(const QString& path, MediaFileType fileType, QString* error = nullptr);
    ~MediaFileWriter();
    MediaFileWriter(const MediaFileWriter&) = delete;
    MediaFileWriter& operator=(const MediaFileWriter&) = delete;

    const QString& path() const { return m_path; }
    MediaFileType fileType() const { return m_fileType; }

    // Before startWriting.
    void setShouldOptimizeForNetworkUse(bool on) { m_optimizeForNetworkUse = on; }
    bool shouldOptimizeForNetworkUse() const { return m_optimizeForNetworkUse; }
    // Recorded for the caller; tracks keep 1/90000 (video) and 1/sampleRate (audio) so that
    // capture jitter never merges two frames onto one tick.
    void setMovieTimeScale(int32_t scale) { m_movieTimeScale = scale; }
    int32_t movieTimeScale() const { return m_movieTimeScale; }

    // Why such a track cannot be written (settings out of range), in words for people; empty
    // when it can.
    static QString outputSettingsProblem(const MediaVideoOutputSettings& settings);
    static QString outputSettingsProblem(const MediaAudioOutputSettings& settings);
    // Whether this writer's file type can carry such a track (settings in range).
    bool canApplyOutputSettings(const MediaVideoOutputSettings& settings) const;
    bool canApplyOutputSettings(const MediaAudioOutputSettings& settings) const;
    // Before startWriting, at most one input per media type.
    bool canAddInput(const std::shared_ptr<MediaFileWriterInput>& input) const;
    void addInput(const std::shared_ptr<MediaFileWriterInput>& input);
    const std::vector<std::shared_ptr<MediaFileWriterInput>>& inputs() const { return m_inputs; }

    // Opens the encoders and the partial file (and reserves the final name): Unknown -> Writing,
    // or -> Failed with errorText(). Starts the thread that flushes the partial file.
    bool startWriting();
    // Samples before this time are dropped (audio is trimmed to it). Once, after startWriting.
    void startSessionAtSourceTime(const MediaTime& time);
    MediaTime sessionStartTime() const;

    Status status() const { return m_status.load(); }
    QString errorText() const;
    // How the last finish went, for logs and benchmarks: sizes of the fragmented partial file and
    // of the final file (bytes), the time to encode what was queued and end the last fragment,
    // and the time and CPU of the last pass that makes the final file.
    struct FinishStatistics {
        int64_t partialBytes = 0, finalBytes = 0;
        double drainSeconds = 0, finalPassSeconds = 0, finalPassCpuSeconds = 0;
    };
    FinishStatistics finishStatistics() const;
    // The file system ran out of room while writing (the status is then Failed).
    bool isOutOfSpace() const { return m_outOfSpace.load(); }

    // Finishes the file off the calling thread and then calls `handler` on the writer's thread.
    // Returns false, without calling the handler, when writing never started (status Unknown).
    // Completed, Failed or Cancelled: the handler is called at once from the writer's thread.
    // A later call while the first is still finishing calls back once that one is done.
    bool finishWritingWithCompletionHandler(std::function<void()> handler);
    // Stops at once and removes the file; status Cancelled. Waits for the encoder threads.
    void cancelWriting();

    // The x264 preset used for a picture size and rate on `cores` processors (see the .cpp).
    static const char* x264Preset(int width, int height, double framesPerSecond, int cores);

private:
    friend class MediaFileWriterInput;
    friend struct MediaFileWriterInputPrivate;
    MediaFileWriter(QString path, MediaFileType fileType);
    void fail(const QString& message);
    void finishNow();
    void closeAndRemove();
    void startSyncing();
    void stopSyncing();
    // From an input's encoder thread: one encoded packet in `timeBase` units; false on a write error.
    bool writePacket(AVPacket* packet, int streamIndex, int timeBaseNum, int timeBaseDen);

    QString m_path;
    MediaFileType m_fileType;
    bool m_optimizeForNetworkUse = true;
    int32_t m_movieTimeScale = 0;
    std::vector<std::shared_ptr<MediaFileWriterInput>> m_inputs;
    std::atomic<Status> m_status{StatusUnknown};
    std::atomic<bool> m_outOfSpace{false};
    FinishStatistics m_finishStatistics;  // written by the finish, read after its handler ran
    mutable std::mutex m_mutex;          // guards m_error, m_sessionStart and the muxer
    QString m_error;
    std::unique_ptr<MediaFileWriterPrivate> d;
};
