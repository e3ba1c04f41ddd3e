// zarkon-bench-scene: fills the X display with moving, hard-to-encode content
// (a drifting plasma bent into waves, with tiles of fresh noise every frame) at
// a steady rate, and draws the frame counter as blocks (BlockCode.h) so that a
// recording can be read back to count the source frames that reached it.
//
//   zarkon-bench-scene [--rate HZ] [--noise FRACTION] [--seconds S] [--log FILE]
//
// --log writes one line per shown frame: "<counter> <CLOCK_MONOTONIC ns> <CLOCK_REALTIME ns>",
// taken right after the X server has drawn it.
#include "BlockCode.h"
#include "ShmWindow.h"

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int64_t nowNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Rng {
    uint64_t state;
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

constexpr int kTextureWidth = 2048;  // both powers of two, for cheap wrapping
constexpr int kTextureHeight = 1024;
constexpr int kTile = 64;

std::vector<uint32_t> makePlasma()
{
    std::vector<uint32_t> texture(size_t(kTextureWidth) * kTextureHeight);
    const double tau = 6.283185307179586;
    for (int y = 0; y < kTextureHeight; ++y) {
        for (int x = 0; x < kTextureWidth; ++x) {
            // Every term is periodic over the texture so that wrapping shows no seam.
            const double u = tau * x / kTextureWidth, v = tau * y / kTextureHeight;
            const double a = std::sin(3 * u + 2 * v) + std::sin(7 * u - 5 * v) * 0.5 + std::sin(17 * u) * 0.25;
            const double b = std::sin(5 * u - 3 * v) + std::sin(11 * v + 2 * u) * 0.5;
            const double c = std::sin(2 * u + 9 * v) + std::sin(13 * u + 13 * v) * 0.4;
            auto level = [](double s, double span) { return uint32_t(std::lround(127.5 + 127.5 * s / span)); };
            texture[size_t(y) * kTextureWidth + x] = level(a, 1.75) << 16 | level(b, 1.5) << 8 | level(c, 1.4);
        }
    }
    return texture;
}

std::vector<uint32_t> makeNoise()
{
    std::vector<uint32_t> noise(size_t(kTextureWidth) * kTextureHeight);
    Rng rng{0x9e3779b97f4a7c15ull};
    for (auto& p : noise)
        p = uint32_t(rng.next() >> 40);
    return noise;
}

void drawFrame(zrbench::ShmWindow& window, const std::vector<uint32_t>& plasma, const std::vector<uint32_t>& noise,
               uint32_t counter, double rate, double noiseFraction)
{
    const int width = window.width(), height = window.height();
    const double t = counter / rate;
    uint8_t* pixels = window.pixels();
    const int stride = window.stride();

    // Waves: each row is a texture row shifted by a sine of its height and of time.
    const int rowDrift = int(t * 37.0);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(pixels + size_t(y) * stride);
        const uint32_t* source = &plasma[size_t((y + rowDrift) & (kTextureHeight - 1)) * kTextureWidth];
        const int shift = int(std::lround(60.0 * std::sin(6.283185307179586 * (y / 300.0 + t * 0.7)) + t * 150.0 +
                                          kTextureWidth * 64)) & (kTextureWidth - 1);
        int done = 0;
        while (done < width) {
            const int start = (shift + done) & (kTextureWidth - 1);
            const int n = std::min(width - done, kTextureWidth - start);
            std::memcpy(line + done, source + start, size_t(n) * 4);
            done += n;
        }
    }

    // Noise tiles: a fresh random choice of tiles, each with fresh noise, every frame.
    Rng rng{0x243f6a8885a308d3ull ^ (uint64_t(counter) * 0x100000001b3ull)};
    const auto threshold = uint64_t(noiseFraction * 1024.0);
    for (int ty = 0; ty < height; ty += kTile) {
        for (int tx = 0; tx < width; tx += kTile) {
            if ((rng.next() & 1023) >= threshold)
                continue;
            const int nx = int(rng.next() % (kTextureWidth - kTile));
            const int ny = int(rng.next() % (kTextureHeight - kTile));
            const int w = std::min(kTile, width - tx), h = std::min(kTile, height - ty);
            for (int r = 0; r < h; ++r)
                std::memcpy(pixels + size_t(ty + r) * stride + size_t(tx) * 4,
                            &noise[size_t(ny + r) * kTextureWidth + nx], size_t(w) * 4);
        }
    }

    zrbench::drawBlockCode(pixels, stride, zrbench::BlockCodeLayout{}, counter);
}

void usage()
{
    std::fprintf(stderr, "usage: zarkon-bench-scene [--rate HZ] [--noise FRACTION] [--seconds S] [--log FILE]\n");
}

} // namespace

int main(int argc, char** argv)
{
    double rate = 60.0, noiseFraction = 0.3, seconds = 0.0;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rate" && hasValue)
            rate = std::atof(argv[++i]);
        else if (arg == "--noise" && hasValue)
            noiseFraction = std::atof(argv[++i]);
        else if (arg == "--seconds" && hasValue)
            seconds = std::atof(argv[++i]);
        else if (arg == "--log" && hasValue)
            logPath = argv[++i];
        else {
            usage();
            return 2;
        }
    }
    if (!(rate > 0 && rate <= 1000) || !(noiseFraction >= 0 && noiseFraction <= 1) || seconds < 0) {
        usage();
        return 2;
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    zrbench::ShmWindow window;
    if (!window.open())
        return 1;
    FILE* log = nullptr;
    if (!logPath.empty() && !(log = std::fopen(logPath.c_str(), "w"))) {
        std::perror(logPath.c_str());
        return 1;
    }

    const auto plasma = makePlasma();
    const auto noise = makeNoise();
    const auto periodNs = int64_t(1e9 / rate);
    const int64_t startNs = nowNs(CLOCK_MONOTONIC);
    const int64_t endNs = seconds > 0 ? startNs + int64_t(seconds * 1e9) : INT64_MAX;
    int64_t deadlineNs = startNs;
    uint32_t counter = 0;
    long late = 0;

    while (!g_stop) {
        drawFrame(window, plasma, noise, counter, rate, noiseFraction);
        window.putAll();
        const int64_t shownNs = nowNs(CLOCK_MONOTONIC);
        if (log)
            std::fprintf(log, "%u %lld %lld\n", counter, (long long)shownNs, (long long)nowNs(CLOCK_REALTIME));
        if (log && counter % 64 == 0)
            std::fflush(log);
        ++counter;
        if (shownNs >= endNs)
            break;

        deadlineNs += periodNs;
        if (shownNs > deadlineNs) {
            // Behind: start afresh from now rather than rushing frames out.
            ++late;
            deadlineNs = shownNs;
            continue;
        }
        timespec ts{time_t(deadlineNs / 1000000000), long(deadlineNs % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0 && !g_stop) {
        }
    }

    const double ranFor = (nowNs(CLOCK_MONOTONIC) - startNs) / 1e9;
    std::fprintf(stderr, "scene: %u frames in %.2f s (%.2f/s), %ld late\n", counter, ranFor, counter / ranFor, late);
    if (log)
        std::fclose(log);
    return 0;
}
