// zarkon-bench-sync: once a second, flashes the screen white and plays a short
// beep into PulseAudio's default sink so that both start at the same instant.
// The screen also carries a time code (BlockCode.h: milliseconds since start,
// redrawn every 2 ms), so a recording tells when each of its frames was grabbed
// to within a few milliseconds whatever its frame rate.
//
//   zarkon-bench-sync [--seconds S] [--sink NAME] [--fifo PATH [--audio-delay S]] [--reconnect]
//
// With --fifo the beeps go, as 48 kHz mono s16 paced by the clock, into the FIFO of
// a PulseAudio pipe source instead of a sink: each 5 ms chunk is written when its
// last sample is due, as a capture device would deliver it. --audio-delay holds all
// audio back for that long after start, which makes a microphone that is slow to
// deliver its first samples. --reconnect keeps beeping through a restart of the sound
// server: the playback stream is opened again once the server is back.
//
// Beep k starts at time code 500 + 1000 k ms, lasts 100 ms (1 kHz sine), and the
// flash lasts as long. Time code 0 is the CLOCK_MONOTONIC instant printed on
// standard output at start ("origin_monotonic_ns N", then "origin_realtime_ns N"). The beep's start is placed by the stream's reported latency:
// the sample that the sink plays at that instant is the beep's first.
//
// A null sink with no stream renders silence up to 2 s ahead and sleeps until it is due, so
// the first sound of a new stream can come out up to 2 s after it was written. The beeps and
// flashes therefore begin only once the sink is heard rendering again (the witness below has
// its first sound; at most 3 s), with the first beep that can still be written ahead of its
// instant ("first_beep K" on standard output); the time code runs from the start. A beep whose
// instant has passed when it could be written (the sound server stalled) is left out, never
// played late.
//
// The server does not always play a beep where the latency reading says (it may render ahead,
// or take back what it rendered, when another client changes the sink's latency). So a witness
// record stream on the sink's monitor, open from before the first beep, hears each beep as the
// sink played it and prints "witness_onset N SECONDS NS EPOCH LENGTH_MS" (the N-th tone heard,
// beginning at SECONDS of the monitor's own sample count, played at about CLOCK_MONOTONIC NS,
// LENGTH_MS long; EPOCH counts the witness streams opened again after a restart of the server);
// analyze.py takes the beeps' true places from these lines.
#include "BlockCode.h"
#include "ShmWindow.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepUntil(int64_t ns)
{
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0 && !g_stop) {
    }
}

constexpr int64_t kFirstBeepMs = 500;
constexpr int64_t kBeepPeriodMs = 1000;
constexpr int64_t kBeepLengthMs = 100;
constexpr int kSampleRate = 48000;
constexpr int kChunkSamples = kSampleRate / 200; // 5 ms

int64_t beepStartNs(int64_t originNs, int64_t k) { return originNs + (kFirstBeepMs + k * kBeepPeriodMs) * 1000000; }

constexpr int64_t kHearWaitNs = 3000000000LL;
constexpr int64_t kBeepLeadMs = 100; // a first beep is at least this far ahead of its decision
// The first beep to play, fixed by the main thread once the sink is heard; -1 until then
// (silence and no flash meanwhile).
std::atomic<int64_t> g_firstBeep{-1};
// Set by the witness once it has heard the sink.
std::atomic<bool> g_witnessHeard{false};

// Keeps the sink fed in 5 ms chunks; each chunk is placed on the clock by the latency
// the server reports just before it is written. A beep that would start more than a chunk
// after its instant is left out: played late it would be both late and run into the next.
// With `reopen`, a stream the server dropped (the server restarted) is opened again, ten times a
// second, and the beeps go on in it.
void playBeeps(pa_simple*& stream, const std::function<pa_simple*()>& reopen, int64_t originNs, int64_t endNs,
               std::atomic<int>& failures)
{
    std::vector<int16_t> chunk(kChunkSamples);
    const int beepSamples = int(kSampleRate * kBeepLengthMs / 1000);
    const int64_t chunkNs = int64_t(kChunkSamples) * 1000000000 / kSampleRate;
    int64_t nextBeep = 0;
    int beepPosition = -1; // -1: silent
    while (!g_stop && nowNs() < endNs) {
        int error = 0;
        const pa_usec_t latencyUs = pa_simple_get_latency(stream, &error);
        const int64_t firstSampleNs = nowNs() + int64_t(latencyUs) * 1000;
        const int64_t firstBeep = g_firstBeep;
        nextBeep = std::max(nextBeep, firstBeep);
        for (int i = 0; i < kChunkSamples; ++i) {
            const int64_t sampleNs = firstSampleNs + int64_t(i) * 1000000000 / kSampleRate;
            while (firstBeep >= 0 && beepPosition < 0 && sampleNs >= beepStartNs(originNs, nextBeep) + chunkNs)
                ++nextBeep;
            if (firstBeep >= 0 && beepPosition < 0 && sampleNs >= beepStartNs(originNs, nextBeep)) {
                beepPosition = 0;
                ++nextBeep;
            }
            if (beepPosition >= 0) {
                chunk[i] = int16_t(16000.0 * std::sin(6.283185307179586 * 1000.0 * beepPosition / kSampleRate));
                if (++beepPosition >= beepSamples)
                    beepPosition = -1;
            } else {
                chunk[i] = 0;
            }
        }
        if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
            std::fprintf(stderr, "sync: pa_simple_write: %s\n", pa_strerror(error));
            if (!reopen) {
                ++failures;
                return;
            }
            pa_simple_free(stream);
            stream = nullptr;
            while (!stream && !g_stop && nowNs() < endNs) {
                sleepUntil(nowNs() + 100000000);
                stream = reopen();
            }
            if (!stream)
                return;
            std::fprintf(stderr, "sync: playing again\n");
        }
    }
}

// Reads the sink's monitor without pause and prints where each tone begins in its samples, and
// how long it lasts (a beep is kBeepLengthMs; a shorter or longer tone is a beep cut or two run
// together). The stream asks for large fragments so that it does not lower the sink's latency
// itself; its sample count is exact whatever the fragment, and its clock is the lower envelope
// of the reads' arrivals (sound is heard no earlier than it was played), which only has to
// tell which beep a tone is.
void witnessBeeps(pa_simple* monitor, const std::function<pa_simple*()>& reopen)
{
    std::vector<int16_t> chunk(kChunkSamples * 4);
    constexpr int kLoud = 3000;
    constexpr int64_t kQuietBefore = kSampleRate / 20; // 50 ms of quiet before a tone
    constexpr int64_t kQuietAfter = kSampleRate / 50;  // 20 ms of quiet ends it
    int64_t position = 0;
    int64_t quiet = 0;               // samples of quiet up to `position` (a tone under way at the
                                     // stream's start is no onset)
    int64_t toneStart = -1, lastLoud = -1;
    int64_t clockNs = INT64_MAX;     // CLOCK_MONOTONIC of sample 0 of this epoch
    int tones = 0;
    int epoch = 0;
    while (!g_stop) {
        int error = 0;
        if (pa_simple_read(monitor, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
            std::fprintf(stderr, "sync: witness: %s\n", pa_strerror(error));
            if (!reopen)
                return;
            // A new stream counts its samples from a new origin: its onsets form a new epoch.
            pa_simple_free(monitor);
            monitor = nullptr;
            while (!monitor && !g_stop) {
                sleepUntil(nowNs() + 100000000);
                monitor = reopen();
            }
            if (!monitor)
                return;
            ++epoch;
            position = 0;
            quiet = 0;
            toneStart = lastLoud = -1;
            clockNs = INT64_MAX;
            continue;
        }
        g_witnessHeard = true;
        clockNs = std::min(clockNs, nowNs() - (position + int64_t(chunk.size())) * 1000000000 / kSampleRate);
        for (size_t i = 0; i < chunk.size(); ++i, ++position) {
            if (std::abs(int(chunk[i])) > kLoud) {
                if (toneStart < 0 && quiet >= kQuietBefore)
                    toneStart = position;
                lastLoud = position;
                quiet = 0;
            } else if (++quiet == kQuietAfter && toneStart >= 0) {
                std::printf("witness_onset %d %.6f %lld %d %.1f\n", tones++, double(toneStart) / kSampleRate,
                            (long long)(clockNs + toneStart * 1000000000 / kSampleRate), epoch,
                            double(lastLoud + 1 - toneStart) * 1000.0 / kSampleRate);
                std::fflush(stdout);
                toneStart = -1;
            }
        }
    }
    if (monitor)
        pa_simple_free(monitor);
}

// The pipe-source variant: the clock decides when each chunk exists, the reader takes it at once.
void feedBeeps(int fd, int64_t originNs, int64_t endNs, int64_t audioDelayNs, std::atomic<int>& failures)
{
    std::vector<int16_t> chunk(kChunkSamples);
    const int64_t chunkNs = int64_t(kChunkSamples) * 1000000000 / kSampleRate;
    for (int64_t n = 0; !g_stop; ++n) {
        const int64_t startNs = originNs + n * chunkNs;
        if (startNs >= endNs)
            break;
        sleepUntil(startNs + chunkNs);
        if (startNs < originNs + audioDelayNs)
            continue;
        for (int i = 0; i < kChunkSamples; ++i) {
            const int64_t sampleNs = startNs + int64_t(i) * 1000000000 / kSampleRate;
            const int64_t sinceNs = sampleNs - originNs - kFirstBeepMs * 1000000;
            const int64_t intoBeepNs = sinceNs >= 0 ? sinceNs % (kBeepPeriodMs * 1000000) : -1;
            if (intoBeepNs >= 0 && intoBeepNs < kBeepLengthMs * 1000000) {
                const int64_t position = intoBeepNs * kSampleRate / 1000000000;
                chunk[i] = int16_t(16000.0 * std::sin(6.283185307179586 * 1000.0 * double(position) / kSampleRate));
            } else {
                chunk[i] = 0;
            }
        }
        const auto bytes = ssize_t(chunk.size() * sizeof(int16_t));
        const ssize_t written = write(fd, chunk.data(), size_t(bytes));
        if (written < 0 && errno == EAGAIN)
            continue;
        if (written != bytes) { // chunks are far below PIPE_BUF, so a write is whole or nothing
            std::perror("sync: write to the fifo");
            ++failures;
            return;
        }
    }
}

void paint(zrbench::ShmWindow& window, bool white)
{
    zrbench::fillRect(window.pixels(), window.stride(), 0, 0, window.width(), window.height(),
                      white ? 0xffffff : 0x000000);
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 0.0;
    const char* sink = nullptr;
    std::string fifoPath;
    double audioDelay = 0.0;
    bool reconnect = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--sink" && i + 1 < argc)
            sink = argv[++i];
        else if (arg == "--fifo" && i + 1 < argc)
            fifoPath = argv[++i];
        else if (arg == "--audio-delay" && i + 1 < argc)
            audioDelay = std::atof(argv[++i]);
        else if (arg == "--reconnect")
            reconnect = true;
        else {
            std::fprintf(stderr, "usage: zarkon-bench-sync [--seconds S] [--sink NAME] [--fifo PATH [--audio-delay S]] [--reconnect]\n");
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    zrbench::ShmWindow window;
    if (!window.open())
        return 1;

    const pa_sample_spec format{PA_SAMPLE_S16LE, kSampleRate, 1};
    const auto bytesFor = [](int ms) { return uint32_t(kSampleRate * 2 * ms / 1000); };
    const pa_buffer_attr attr{uint32_t(-1), bytesFor(40), uint32_t(-1), bytesFor(5), uint32_t(-1)};
    int error = 0;
    pa_simple* stream = nullptr;
    std::function<pa_simple*()> reopen;
    int fifo = -1;
    if (!fifoPath.empty()) {
        // Non-blocking: a FIFO nobody reads is an error at open, and chunks the source does
        // not take (it stops reading while no one records) are dropped rather than waited for.
        fifo = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK);
        if (fifo < 0) {
            std::perror(fifoPath.c_str());
            return 1;
        }
    } else {
        stream = pa_simple_new(nullptr, "zarkon-bench-sync", PA_STREAM_PLAYBACK, sink, "beep", &format, nullptr, &attr,
                               &error);
        if (reconnect)
            reopen = [&] {
                int e = 0;
                return pa_simple_new(nullptr, "zarkon-bench-sync", PA_STREAM_PLAYBACK, sink, "beep", &format, nullptr, &attr, &e);
            };
    }
    if (!stream && fifo < 0) {
        std::fprintf(stderr, "sync: cannot open the playback stream: %s\n", pa_strerror(error));
        return 1;
    }

    pa_simple* witness = nullptr;
    std::function<pa_simple*()> reopenWitness;
    if (stream) {
        const std::string monitorName = sink ? std::string(sink) + ".monitor" : std::string("@DEFAULT_MONITOR@");
        const pa_buffer_attr witnessAttr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), bytesFor(2000)};
        auto openWitness = [monitorName, witnessAttr, format](int* e) {
            return pa_simple_new(nullptr, "zarkon-bench-sync", PA_STREAM_RECORD, monitorName.c_str(), "witness", &format,
                                 nullptr, &witnessAttr, e);
        };
        witness = openWitness(&error);
        if (!witness)
            std::fprintf(stderr, "sync: no witness on %s: %s\n", monitorName.c_str(), pa_strerror(error));
        if (reconnect)
            reopenWitness = [openWitness] {
                int e = 0;
                return openWitness(&e);
            };
    }
    zrbench::BlockCodeLayout layout;
    layout.bits = 20;
    paint(window, false);
    window.putAll();

    std::thread witnessThread;
    if (witness)
        witnessThread = std::thread(witnessBeeps, witness, std::cref(reopenWitness));


    const int64_t originNs = nowNs();
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    std::printf("origin_monotonic_ns %lld\norigin_realtime_ns %lld\n", (long long)originNs,
                (long long)wall.tv_sec * 1000000000 + wall.tv_nsec);
    std::fflush(stdout);
    const int64_t endNs = seconds > 0 ? originNs + int64_t(seconds * 1e9) : INT64_MAX;
    std::atomic<int> failures{0};
    std::thread audio = stream ? std::thread(playBeeps, std::ref(stream), std::cref(reopen), originNs, endNs, std::ref(failures))
                               : std::thread(feedBeeps, fifo, originNs, endNs, int64_t(audioDelay * 1e9),
                                             std::ref(failures));
    // A pipe source has no sink to wait for, and without a witness there is nothing to hear.
    bool waitForSink = stream && witness;

    bool white = false;
    int64_t tickNs = originNs;
    int64_t flashes = 0;
    while (!g_stop && failures == 0) {
        const int64_t now = nowNs();
        if (now >= endNs)
            break;
        const int64_t sinceMs = (now - originNs) / 1000000;
        int64_t firstBeep = g_firstBeep;
        if (firstBeep < 0 && (!waitForSink || g_witnessHeard || now - originNs >= kHearWaitNs)) {
            const int64_t leadMs = sinceMs + kBeepLeadMs - kFirstBeepMs;
            firstBeep = leadMs <= 0 ? 0 : (leadMs + kBeepPeriodMs - 1) / kBeepPeriodMs;
            g_firstBeep = firstBeep;
            waitForSink = false;
            std::printf("first_beep %lld\n", (long long)firstBeep);
            std::fflush(stdout);
        }
        const bool wantWhite = firstBeep >= 0 && sinceMs >= kFirstBeepMs + firstBeep * kBeepPeriodMs
                               && (sinceMs - kFirstBeepMs) % kBeepPeriodMs < kBeepLengthMs;
        zrbench::drawBlockCode(window.pixels(), window.stride(), layout, uint32_t(sinceMs));
        if (wantWhite != white) {
            white = wantWhite;
            flashes += white;
            paint(window, white);
            zrbench::drawBlockCode(window.pixels(), window.stride(), layout, uint32_t(sinceMs));
            window.putAll();
        } else {
            window.put(layout.panelX(), layout.panelY(), layout.panelWidth(), layout.panelHeight());
        }

        // Wake every 2 ms, and exactly at the next flash edge.
        const int64_t k = std::max<int64_t>(0, (now - originNs) / 1000000 - kFirstBeepMs) / kBeepPeriodMs;
        int64_t edge = beepStartNs(originNs, k);
        for (int64_t candidate : {edge, edge + kBeepLengthMs * 1000000, beepStartNs(originNs, k + 1)}) {
            if (candidate > now) {
                edge = candidate;
                break;
            }
        }
        tickNs = std::max(tickNs + 2000000, now);
        sleepUntil(std::min(tickNs, edge));
    }

    g_stop = 1;
    audio.join();
    if (witnessThread.joinable())
        witnessThread.join(); // a read returns within one fragment; the thread frees its stream
    if (stream) {
        if (!reopen)
            pa_simple_drain(stream, &error);
        pa_simple_free(stream);
    } else {
        ::close(fifo);
    }
    std::fprintf(stderr, "sync: %lld flashes\n", (long long)flashes);
    return failures == 0 ? 0 : 1;
}
