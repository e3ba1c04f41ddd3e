#pragma once
// A timed media sample: an immutable shared payload (one video frame, or a block of interleaved
// float32 audio frames) plus timing entries. Made on the producing thread, then read from any
// thread; re-timing makes a new buffer that shares the payload (nothing big is copied).
//
// Timing model
//  - Video: one entry; presentationTimeStamp = capture time, duration = frame interval (may be
//    invalid when unknown), decodeTimeStamp invalid.
//  - Audio: one entry for the whole buffer; presentationTimeStamp = time of the first frame,
//    duration = frameCount / sampleRate (timescale = sampleRate). The writer re-times a buffer
//    by shifting that one entry; createCopyWithNewTiming accepts any list of entries, and the
//    first entry's presentationTimeStamp is the buffer's time.
// All times are CLOCK_MONOTONIC based (MediaTime::fromNanoseconds of clock_gettime).
#include "Platform/Media/MediaTime.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

enum class SampleMediaType { Audio, Video };

struct SampleTimingInfo {
    MediaTime duration;
    MediaTime presentationTimeStamp;
    MediaTime decodeTimeStamp;
};

enum class PixelFormat { BGRA, YUYV422, YUV420P, YUVJ420P, YUV422P, YUVJ422P, NV12 };

// One picture, immutable once made; planes point into `storage`, strides in bytes.
// Packed formats (BGRA, YUYV422) use plane 0 only; NV12 uses planes 0 and 1.
struct VideoFrame {
    int width = 0, height = 0;
    PixelFormat format = PixelFormat::BGRA;
    std::array<const uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
    std::shared_ptr<const void> storage;

    // A zero-filled frame of the given format with tightly packed planes (stride aligned to 64);
    // `writable` receives the plane pointers for filling before the frame is shared. Any thread.
    // Freed blocks are kept for reuse (a few, of the latest size) so that a frame a tick does not
    // grow the heap. `Fill::None` leaves a reused block's old bytes in place, for a caller that
    // writes every byte it lets others read.
    enum class Fill { Zero, None };
    static std::shared_ptr<VideoFrame> allocate(int width, int height, PixelFormat format,
                                                std::array<uint8_t*, 3>* writable, Fill fill = Fill::Zero);
};

// Interleaved float32 samples, samples.size() == frameCount * channels.
struct AudioPayload {
    int sampleRate = 0;
    int channels = 0;
    int frameCount = 0;
    std::vector<float> samples;
};

class SampleBuffer {
public:
    static std::shared_ptr<const SampleBuffer> makeVideo(std::shared_ptr<const VideoFrame> frame, const SampleTimingInfo& timing);
    // Fills a missing/invalid duration with frameCount / sampleRate.
    static std::shared_ptr<const SampleBuffer> makeAudio(std::shared_ptr<const AudioPayload> audio, const SampleTimingInfo& timing);
    // A copy with other timing that shares the payload. An empty list keeps the original timing.
    static std::shared_ptr<const SampleBuffer> createCopyWithNewTiming(const SampleBuffer& original, std::vector<SampleTimingInfo> timing);

    SampleMediaType mediaType() const { return m_type; }
    MediaTime presentationTimeStamp() const;   // first entry's
    MediaTime duration() const;                // whole buffer: sum of the entries' durations
    const std::vector<SampleTimingInfo>& sampleTimingInfo() const { return m_timing; }
    int64_t numSamples() const;                // frames for audio, 1 for video
    std::shared_ptr<const VideoFrame> imageBuffer() const { return m_video; }
    std::shared_ptr<const AudioPayload> audioData() const { return m_audio; }

private:
    SampleBuffer() = default;
    SampleMediaType m_type = SampleMediaType::Video;
    std::vector<SampleTimingInfo> m_timing;
    std::shared_ptr<const VideoFrame> m_video;
    std::shared_ptr<const AudioPayload> m_audio;
};
