// zarkon-bench-scene: fills the X display with moving, hard-to-encode content
// (a drifting plasma bent into waves, with tiles of fresh noise every frame) at
// a steady rate, and draws the frame counter as blocks (BlockCode.h) so that a
// recording can be read back to count the source frames that reached it.
//
//   zarkon-bench-scene [--rate HZ] [--noise FRACTION] [--seconds S] [--log FILE]
//   zarkon-bench-scene --raw FRAMES [--step K] [--width W] [--height H] [--rate HZ] [--noise FRACTION]
//
// --raw writes frames 0, K, 2K, ... (FRAMES of them) as raw BGR0 pictures to standard output
// instead, without X: the very pictures a recorder grabbing every K-th shown frame would see,
// to feed an encoder directly (the recorders' encoder settings compared on equal input).
//
// --log writes one line per shown frame: "<counter> <CLOCK_MONOTONIC ns> <CLOCK_REALTIME ns>",
// taken right after the X server has drawn it.
#include "SceneDraw.h"
#include "ShmWindow.h"
#include "common/BenchClock.h"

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

using zrbench::nowNs;

void usage()
{
    std::fprintf(stderr, "usage: zarkon-bench-scene [--rate HZ] [--noise FRACTION] [--seconds S] [--log FILE]\n"
                         "       zarkon-bench-scene --raw FRAMES [--step K] [--width W] [--height H] [--rate HZ] [--noise FRACTION]\n");
}

} // namespace

int main(int argc, char** argv)
{
    double rate = 60.0, noiseFraction = 0.3, seconds = 0.0;
    int rawFrames = 0, rawStep = 1, rawWidth = 1920, rawHeight = 1080;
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
        else if (arg == "--raw" && hasValue)
            rawFrames = std::atoi(argv[++i]);
        else if (arg == "--step" && hasValue)
            rawStep = std::atoi(argv[++i]);
        else if (arg == "--width" && hasValue)
            rawWidth = std::atoi(argv[++i]);
        else if (arg == "--height" && hasValue)
            rawHeight = std::atoi(argv[++i]);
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

    if (rawFrames > 0) {
        if (rawStep < 1 || rawWidth < 1 || rawHeight < 1 || rawWidth > 16384 || rawHeight > 16384) {
            usage();
            return 2;
        }
        const auto plasma = zrbench::makePlasma();
        const auto noise = zrbench::makeNoise();
        std::vector<uint8_t> picture(size_t(rawWidth) * rawHeight * 4);
        for (int i = 0; i < rawFrames; ++i) {
            zrbench::drawScene(picture.data(), rawWidth * 4, rawWidth, rawHeight, plasma, noise, uint32_t(i * rawStep), rate,
                               noiseFraction);
            if (std::fwrite(picture.data(), 1, picture.size(), stdout) != picture.size()) return 1;
        }
        return 0;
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

    const auto plasma = zrbench::makePlasma();
    const auto noise = zrbench::makeNoise();
    const auto periodNs = int64_t(1e9 / rate);
    const int64_t startNs = nowNs(CLOCK_MONOTONIC);
    const int64_t endNs = seconds > 0 ? startNs + int64_t(seconds * 1e9) : INT64_MAX;
    int64_t deadlineNs = startNs;
    uint32_t counter = 0;
    long late = 0;

    while (!g_stop) {
        zrbench::drawScene(window.pixels(), window.stride(), window.width(), window.height(), plasma, noise, counter, rate,
                           noiseFraction);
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
