/*
 * Allocates video frames from a small pool of recycled blocks and wraps finished video or audio
 * payloads, with their timing, into shared read-only sample buffers. A frame's block travels from
 * framePool() into the frame's storage pointer, whose deleter hands it back when the last owner
 * lets go. That may happen on any thread, so the pool guards its list with a mutex. Sample buffers
 * share their payload through shared pointers, and re-timing copies only those pointers and the
 * timing entries.
 */
#include "Platform/Media/SampleBuffer.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Recycles picture buffers: capture makes one of the same size every frame, and handing big
// blocks back to malloc each time grows its arenas (and the resident size) without bound.
class FrameBufferPool {
public:
    static constexpr size_t kMaxKept = 3;

    void* take(size_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < m_free.size(); ++i) {
                // Only an exact size matches, since the block is later given back under the size
                // asked for here. A reused block still holds its old picture.
                if (m_free[i].bytes == bytes) {
                    void* block = m_free[i].block;
                    m_free.erase(m_free.begin() + ptrdiff_t(i));
                    return block;
                }
            }
        }
        // aligned_alloc wants a size that is a multiple of the alignment; allocate() rounds up to
        // 64 before asking. The lock is already released here.
        return std::aligned_alloc(64, bytes);
    }

    void give(void* block, size_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            // The list holds blocks of a single size, so looking at the front one is enough. Once
            // kMaxKept blocks of that size are kept, a further one falls through to free().
            if (m_free.size() < kMaxKept && (m_free.empty() || m_free.front().bytes == bytes)) {
                m_free.push_back({block, bytes});
                return;
            }
            // Another size now: the old ones will not be asked for again.
            if (!m_free.empty() && m_free.front().bytes != bytes) {
                for (auto& f : m_free) std::free(f.block);
                m_free.clear();
                m_free.push_back({block, bytes});
                return;
            }
        }
        std::free(block);
    }

private:
    struct Free { void* block; size_t bytes; };
    std::mutex m_mutex;
    std::vector<Free> m_free;
};

FrameBufferPool& framePool()
{
    static auto* pool = new FrameBufferPool();  // never destroyed: frames may outlive static destruction
    return *pool;
}

} // namespace

std::shared_ptr<VideoFrame> VideoFrame::allocate(int width, int height, PixelFormat format, std::array<uint8_t*, 3>* writable, Fill fill)
{
    auto frame = std::make_shared<VideoFrame>();
    // A size that is not positive gives an empty frame rather than a null pointer, and leaves
    // `writable` untouched.
    if (width <= 0 || height <= 0) return frame;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    auto align = [](int v) { return (v + 63) & ~63; };
    // Chroma sizes round up so an odd last column or row keeps its colour: 641 x 481 gives 321 x
    // 241.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::array<int, 3> strides{};
    std::array<int, 3> rows{};
    switch (format) {
    case PixelFormat::BGRA: strides = {align(width * 4), 0, 0}; rows = {height, 0, 0}; break;
    case PixelFormat::YUYV422: strides = {align(cw * 4), 0, 0}; rows = {height, 0, 0}; break;
    case PixelFormat::YUV420P:
    case PixelFormat::YUVJ420P: strides = {align(width), align(cw), align(cw)}; rows = {height, ch, ch}; break;
    case PixelFormat::YUV422P:
    case PixelFormat::YUVJ422P: strides = {align(width), align(cw), align(cw)}; rows = {height, height, height}; break;
    case PixelFormat::NV12: strides = {align(width), align(cw * 2), 0}; rows = {height, ch, 0}; break;
    }
    // Planes lie one after another in a single block. For YUV420P at 641 x 481 the strides are
    // 704, 384 and 384, so the planes start at 0, 338'624 and 431'168. As strides are multiples of
    // 64, each plane start is aligned as well.
    size_t total = 0;
    std::array<size_t, 3> offsets{};
    for (int i = 0; i < 3; ++i) {
        offsets[i] = total;
        total += static_cast<size_t>(strides[i]) * rows[i];
    }
    // 64-byte aligned so SIMD converters read it at full speed.
    const size_t bytes = (total + 63) & ~size_t(63);
    void* block = framePool().take(bytes);
    // Out of memory also yields an empty frame, so callers must check its storage or planes before
    // writing.
    if (!block) return std::make_shared<VideoFrame>();
    if (fill == Fill::Zero) std::memset(block, 0, total);
    std::array<uint8_t*, 3> out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = strides[i] ? static_cast<uint8_t*>(block) + offsets[i] : nullptr;
        frame->planes[i] = out[i];
        frame->strides[i] = strides[i];
    }
    // The deleter remembers the block's size because the pool files blocks by it. Plane pointers
    // are valid only while some copy of `storage` is alive.
    frame->storage = std::shared_ptr<const void>(block, [bytes](const void* p) { framePool().give(const_cast<void*>(p), bytes); });
    if (writable) *writable = out;
    return frame;
}

std::shared_ptr<const SampleBuffer> SampleBuffer::makeVideo(std::shared_ptr<const VideoFrame> frame, const SampleTimingInfo& timing)
{
    // The constructor is private, which rules out std::make_shared; hence the plain new here and
    // in the other two makers.
    auto buffer = std::shared_ptr<SampleBuffer>(new SampleBuffer());
    buffer->m_type = SampleMediaType::Video;
    buffer->m_video = std::move(frame);
    buffer->m_timing = {timing};
    return buffer;
}

std::shared_ptr<const SampleBuffer> SampleBuffer::makeAudio(std::shared_ptr<const AudioPayload> audio, const SampleTimingInfo& timing)
{
    auto buffer = std::shared_ptr<SampleBuffer>(new SampleBuffer());
    buffer->m_type = SampleMediaType::Audio;
    SampleTimingInfo entry = timing;
    // Must run before `audio` is moved away below. 1024 frames at 48'000 Hz become exactly
    // 1024/48000 s, with no rounding.
    if (!entry.duration.isValid() && audio && audio->sampleRate > 0)
        entry.duration = MediaTime::make(audio->frameCount, audio->sampleRate);
    buffer->m_audio = std::move(audio);
    buffer->m_timing = {entry};
    return buffer;
}

std::shared_ptr<const SampleBuffer> SampleBuffer::createCopyWithNewTiming(const SampleBuffer& original, std::vector<SampleTimingInfo> timing)
{
    // The copy constructor copies the shared pointers, so both buffers refer to the same frame or
    // audio block.
    auto buffer = std::shared_ptr<SampleBuffer>(new SampleBuffer(original));
    if (!timing.empty()) buffer->m_timing = std::move(timing);
    return buffer;
}

MediaTime SampleBuffer::presentationTimeStamp() const
{
    return m_timing.empty() ? MediaTime::invalid() : m_timing.front().presentationTimeStamp;
}

MediaTime SampleBuffer::duration() const
{
    if (m_timing.empty()) return MediaTime::invalid();
    MediaTime total = m_timing.front().duration;
    // One entry with an invalid duration makes the whole sum invalid, as MediaTime addition does.
    for (size_t i = 1; i < m_timing.size(); ++i) total = total + m_timing[i].duration;
    return total;
}

int64_t SampleBuffer::numSamples() const
{
    if (m_type == SampleMediaType::Video) return m_video ? 1 : 0;
    return m_audio ? m_audio->frameCount : 0;
}
