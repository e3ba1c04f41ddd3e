// zarkon-bench-converter: CPU time per picture of MediaFrameConverter's same-size BGRA to 4:2:0
// conversion (the screen's case) and of swscale doing the same with ffmpeg's default flags
// (bicubic), on a hard picture (plasma with noise tiles), on the calling thread.
//
//   zarkon-bench-converter [--width W] [--height H] [--frames N] [--repeats R]
//   zarkon-bench-converter --pipe --width W --height H
//
// Prints, for each, the median and the range of R repeats of N conversions, in ms of thread
// CPU time per picture. --pipe converts raw BGRA (or BGR0) pictures from standard input into
// raw YUV420P on standard output instead, to feed an encoder with exactly what Zarkon would.
#include "Platform/Media/MediaFrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::shared_ptr<VideoFrame> hardPicture(int width, int height, int seed)
{
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(width, height, PixelFormat::BGRA, &planes);
    uint64_t state = 0x9e3779b97f4a7c15ull ^ uint64_t(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(planes[0] + size_t(y) * frame->strides[0]);
        for (int x = 0; x < width; ++x) {
            const bool noisy = ((x / 64) * 7 + (y / 64) * 13 + seed) % 10 < 3;
            if (noisy) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                line[x] = uint32_t(state >> 40) | 0xff000000u;
            } else {
                auto level = [](double s) { return uint32_t(std::lround(127.5 + 127.5 * s)); };
                const double u = x / 97.0, v = y / 71.0;
                line[x] = 0xff000000u | level(std::sin(u + v + seed)) << 16 | level(std::sin(2 * u - v)) << 8 |
                          level(std::sin(u - 3 * v));
            }
        }
    }
    return frame;
}

struct Figure {
    double median, low, high;
};

Figure measure(int frames, int repeats, const std::function<void(int)>& convertOne)
{
    std::vector<double> perPicture;
    for (int r = 0; r < repeats; ++r) {
        const double start = threadCpuMs();
        for (int i = 0; i < frames; ++i) convertOne(i);
        perPicture.push_back((threadCpuMs() - start) / frames);
    }
    std::sort(perPicture.begin(), perPicture.end());
    return {perPicture[perPicture.size() / 2], perPicture.front(), perPicture.back()};
}

} // namespace

int main(int argc, char** argv)
{
    int width = 1920, height = 1080, frames = 100, repeats = 7;
    bool pipe = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--pipe") {
            pipe = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) return 2;
        const int value = std::atoi(argv[i + 1]);
        if (arg == "--width") width = value;
        else if (arg == "--height") height = value;
        else if (arg == "--frames") frames = value;
        else if (arg == "--repeats") repeats = value;
        else {
            std::fprintf(stderr, "usage: zarkon-bench-converter [--width W] [--height H] [--frames N] [--repeats R]\n");
            return 2;
        }
    }
    if (width < 2 || height < 2 || frames < 1 || repeats < 1) return 2;
    width &= ~1;
    height &= ~1;

    if (pipe) {
        MediaFrameConverter converter(width, height, true);
        AVFrame* out = converter.makeFrame();
        std::array<uint8_t*, 3> planes{};
        auto picture = VideoFrame::allocate(width, height, PixelFormat::BGRA, &planes);
        if (!out || picture->strides[0] != width * 4) return 1;
        while (std::fread(planes[0], 1, size_t(width) * height * 4, stdin) == size_t(width) * height * 4) {
            if (!converter.convert(*picture, out)) return 1;
            for (int plane = 0; plane < 3; ++plane)
                for (int y = 0; y < (plane ? height / 2 : height); ++y)
                    std::fwrite(out->data[plane] + size_t(y) * out->linesize[plane], 1, size_t(plane ? width / 2 : width), stdout);
        }
        av_frame_free(&out);
        return 0;
    }

    // A few different pictures, as from a moving screen, so the caches see fresh pixels.
    std::vector<std::shared_ptr<VideoFrame>> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(hardPicture(width, height, i));

    MediaFrameConverter converter(width, height, true);
    AVFrame* out = converter.makeFrame();
    if (!out) return 1;
    const Figure ours = measure(frames, repeats, [&](int i) { converter.convert(*pictures[i % 4], out); });

    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    if (!sws) return 1;
    const Figure theirs = measure(frames, repeats, [&](int i) {
        const uint8_t* src[4] = {pictures[i % 4]->planes[0], nullptr, nullptr, nullptr};
        const int stride[4] = {pictures[i % 4]->strides[0], 0, 0, 0};
        sws_scale(sws, src, stride, 0, height, out->data, out->linesize);
    });
    sws_freeContext(sws);
    av_frame_free(&out);

    std::printf("%dx%d, %d pictures x %d repeats, ms of CPU per picture: median (range)\n", width, height, frames, repeats);
    std::printf("MediaFrameConverter  %.3f (%.3f .. %.3f)\n", ours.median, ours.low, ours.high);
    std::printf("swscale bicubic      %.3f (%.3f .. %.3f)\n", theirs.median, theirs.low, theirs.high);
    return 0;
}
