/*
 * Records one PulseAudio source and hands its sound on in blocks of fixed length, each with a
 * capture time on CLOCK_MONOTONIC. Fragments are read on the PulseAudio loop, counted into the
 * clock and appended to a buffer. A block leaves the buffer once it is complete and the clock has
 * settled its frames, at a read or when the release timer fires. start() waits for the stream to
 * open and stop() takes it down; both share one State with the callbacks under the loop's lock.
 */
#include "Platform/Audio/MicrophoneStream.h"

#include "Platform/Audio/MicrophoneClock.h"
#include "Platform/Audio/PulseConnection.h"
#include "Platform/Foundation/Log.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {
constexpr pa_usec_t kOpenTimeoutUs = 3'000'000;

int64_t monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
} // namespace

// Touched only with the PulseAudio loop's lock held (callbacks run with it held).
struct MicrophoneStream::State {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_stream* stream = nullptr;
    // Both handlers run on the loop's thread with its lock held, so they must not call start() or
    // stop(): PulseAudio does not allow taking the lock from that thread.
    BlockHandler onBlock;
    ErrorHandler onError;
    int sampleRate = 0;
    int blockFrames = 0;
    bool ready = false;
    bool failed = false;
    bool timedOut = false;
    bool stopping = false;
    // Frames read but not yet delivered; the first of them is frame `deliveredFrames`.
    std::vector<float> pending;
    int64_t deliveredFrames = 0;
    std::unique_ptr<MicrophoneClock> clock;
    // Wakes the loop when the clock has a decision to make on held sound.
    pa_context* context = nullptr;
    pa_time_event* releaseTimer = nullptr;

    void read()
    {
        while (!stopping && pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes means an empty buffer, for which pa_stream_drop() must not be called. A
            // hole is different: null data with a length, filled with silence below.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            const size_t frames = bytes / (sizeof(float) * kChannels);
            // Holes are counted too, so the clock and the buffer number their frames alike.
            clock->addChunk(monotonicNowNs(), int64_t(frames));
            const size_t old = pending.size();
            pending.resize(old + frames * kChannels);
            if (data)
                std::memcpy(pending.data() + old, data, frames * kChannels * sizeof(float));
            else
                std::fill(pending.begin() + ptrdiff_t(old), pending.end(), 0.0f); // a hole: silence keeps the count
            pa_stream_drop(stream);
        }
        deliverBlocks();
    }

    // Hands on every complete block whose capture time the clock has fixed.
    void deliverBlocks()
    {
        const size_t blockValues = size_t(blockFrames) * kChannels;
        const int64_t settled = clock->settle(monotonicNowNs());
        size_t offset = 0;
        // With blocks of 480 frames, 960 delivered and 1500 settled, the block up to 1440 goes
        // out; the next would need 1920 and waits.
        while (pending.size() - offset >= blockValues && deliveredFrames + blockFrames <= settled) {
            // The pointer leads into `pending`, which is shifted after the loop, so it holds only
            // during the call.
            onBlock(pending.data() + offset, blockFrames, sampleRate, clock->stampOf(deliveredFrames));
            offset += blockValues;
            deliveredFrames += blockFrames;
        }
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(offset));
        // Held sound must not depend on another read to get out: when the source stalls, none may
        // come.
        const int64_t next = clock->nextDecisionNs();
        if (next >= 0)
            armReleaseTimer(next);
    }

    void armReleaseTimer(int64_t atNs)
    {
        // Sound can be read before start() has created the timer.
        if (!releaseTimer)
            return;
        // The extra 1000 µs makes up for the division rounding down, so the timer does not fire
        // just before the decision is due. 2,500,700 ns ahead gives 2500 + 1000 = 3500 µs; a time
        // already past gives 1000.
        const int64_t waitUs = std::max<int64_t>((atNs - monotonicNowNs()) / 1000, 0) + 1000;
        pa_context_rttime_restart(context, releaseTimer, pa_rtclock_now() + pa_usec_t(waitUs));
    }
};

namespace {
void onStreamRead(pa_stream*, size_t, void* userdata)
{
    static_cast<MicrophoneStream::State*>(userdata)->read();
}
} // namespace

// Needs State's definition; kept outside the anonymous namespace for that reason.
static void onStreamState(pa_stream* stream, void* userdata)
{
    auto* state = static_cast<MicrophoneStream::State*>(userdata);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        state->ready = true;
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        // An end before READY is left to start(), which is still waiting and returns the error
        // itself. The handler hears only of a stream that had opened.
        const bool wasReady = state->ready;
        state->failed = true;
        if (wasReady && !state->stopping && state->onError) {
            const int error = pa_context_errno(pa_stream_get_context(stream));
            // A source removed under a stream that may not move kills the stream.
            const bool disconnected = error == PA_ERR_KILLED || error == PA_ERR_NOENTITY;
            state->onError(QStringLiteral("the microphone stream ended: %1").arg(QString::fromUtf8(pa_strerror(error))),
                           disconnected);
        }
        break;
    }
    default:
        break;
    }
    // Wakes start(), which checks the flags again, so a signal for an intermediate state only
    // makes it wait on.
    pa_threaded_mainloop_signal(state->mainloop, 0);
}

static void onReleaseTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* state = static_cast<MicrophoneStream::State*>(userdata);
    if (!state->stopping)
        state->deliverBlocks();
}

static void onOpenTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* state = static_cast<MicrophoneStream::State*>(userdata);
    state->timedOut = true;
    pa_threaded_mainloop_signal(state->mainloop, 0);
}

MicrophoneStream::MicrophoneStream(QString sourceName, int sampleRate)
    : m_sourceName(std::move(sourceName))
    , m_sampleRate(sampleRate)
{
}

MicrophoneStream::~MicrophoneStream()
{
    stop();
}

// Blocks until the stream is open, has failed or 3 seconds have passed. A stream already running
// is stopped first.
bool MicrophoneStream::start(BlockHandler onBlock, ErrorHandler onError, QString* error)
{
    stop();
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    PulseConnection& pulse = PulseConnection::shared();
    const std::optional<PulseSourceInfo> source = pulse.source(m_sourceName);
    if (!source)
        return fail(QStringLiteral("no microphone named \"%1\"").arg(m_sourceName));
    // Zero or less means the source's own rate. The rate found is stored and so stays for later
    // starts.
    if (m_sampleRate <= 0)
        m_sampleRate = source->sampleRate > 0 ? source->sampleRate : 48000;

    // With a context in hand the loop's lock is held, and each return below the null check has to
    // release it.
    pa_context* context = pulse.lockedContext();
    if (!context)
        return fail(QStringLiteral("no PulseAudio server"));
    auto state = std::make_shared<State>();
    state->mainloop = pulse.mainloop();
    state->onBlock = std::move(onBlock);
    state->onError = std::move(onError);
    state->sampleRate = m_sampleRate;
    state->blockFrames = m_sampleRate * kFragmentMs / 1000;
    // The block length is also the clock's granule, so the clock starts again only between blocks
    // and one stamp is right for a whole block.
    state->clock = std::make_unique<MicrophoneClock>(m_sampleRate, state->blockFrames);

    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, uint32_t(m_sampleRate), uint8_t(kChannels)};
    // The map has two channels and must agree with kChannels, or no stream is created.
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    state->stream = pa_stream_new(context, "Zarkon microphone", &format, &map);
    if (!state->stream) {
        const QString message = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        pulse.unlock();
        return fail(QStringLiteral("cannot create the microphone stream: %1").arg(message));
    }
    // The callbacks get a bare pointer. The shared pointer, here and later in m_state, keeps State
    // alive until they are cleared.
    pa_stream_set_state_callback(state->stream, onStreamState, state.get());
    pa_stream_set_read_callback(state->stream, onStreamRead, state.get());
    // Small fragments: a large buffer makes the server take seconds to open the stream.
    pa_buffer_attr attributes{};
    // uint32_t(-1) leaves a value to the server; only the fragment size is asked for.
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(kFragmentMs) * 1000, &format));
    // DONT_MOVE keeps the server from moving the stream to another source when this one goes away;
    // the stream ends instead, and onStreamState() reports it.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                         | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    const QByteArray name = m_sourceName.toUtf8();
    const int64_t openedAt = monotonicNowNs();
    bool ok = pa_stream_connect_record(state->stream, name.constData(), &attributes, flags) == 0;
    pa_time_event* timeout = nullptr;
    if (ok) {
        timeout = pa_context_rttime_new(context, pa_rtclock_now() + kOpenTimeoutUs, onOpenTimeout, state.get());
        // The wait gives up the lock while it sleeps, which lets the callbacks run and set these
        // flags.
        while (!state->ready && !state->failed && !state->timedOut)
            pa_threaded_mainloop_wait(state->mainloop);
        // The stream can become ready and fail before this thread wakes, so both flags count.
        ok = state->ready && !state->failed;
    }
    if (timeout)
        pa_threaded_mainloop_get_api(state->mainloop)->time_free(timeout);
    if (!ok) {
        const QString message = state->timedOut ? QStringLiteral("timed out")
                                                : QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        state->stopping = true;
        // Cleared before disconnecting, so the state change that follows reaches no callback.
        pa_stream_set_state_callback(state->stream, nullptr, nullptr);
        pa_stream_set_read_callback(state->stream, nullptr, nullptr);
        pa_stream_disconnect(state->stream);
        pa_stream_unref(state->stream);
        pulse.unlock();
        return fail(QStringLiteral("cannot open the microphone \"%1\": %2").arg(m_sourceName, message));
    }
    state->context = context;
    // PA_USEC_INVALID creates the timer unarmed; armReleaseTimer() gives it a time.
    state->releaseTimer = pa_context_rttime_new(context, PA_USEC_INVALID, onReleaseTimer, state.get());
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(state->stream);
    // The server may grant another fragment size than the one asked for.
    m_fragmentNs = granted ? int64_t(pa_bytes_to_usec(granted->fragsize, &format)) * 1000 : 0;
    zrLog("%s  source=%s rate=%d fragsize=%u opened in %.1f ms", __func__, name.constData(), m_sampleRate,
          granted ? granted->fragsize : 0u, double(monotonicNowNs() - openedAt) / 1e6);
    // Set only on success, so stop() has nothing to do after a failed start.
    m_state = state;
    pulse.unlock();
    return true;
}

// Holding the lock means that no callback is running, and with the timer freed and the callbacks
// cleared none follows: the handlers are not called once this has returned. Frames still held in
// `pending` are discarded.
void MicrophoneStream::stop()
{
    if (!m_state)
        return;
    PulseConnection& pulse = PulseConnection::shared();
    pa_threaded_mainloop_lock(pulse.mainloop());
    m_state->stopping = true;
    if (m_state->releaseTimer)
        pa_threaded_mainloop_get_api(pulse.mainloop())->time_free(m_state->releaseTimer);
    m_state->releaseTimer = nullptr;
    pa_stream_set_state_callback(m_state->stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_state->stream, nullptr, nullptr);
    pa_stream_disconnect(m_state->stream);
    pa_stream_unref(m_state->stream);
    m_state->stream = nullptr;
    pa_threaded_mainloop_unlock(pulse.mainloop());
    m_state.reset();
}
