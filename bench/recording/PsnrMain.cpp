// zarkon-bench-psnr: picture quality of a recording of zarkon-bench-scene, measured against the
// exact source pictures: each decoded frame's counter says which scene frame it shows, that
// frame is drawn again, and the error is summed over the luma (all of it, the smooth plasma
// only, the noise tiles only) and over the chroma.
//
//   zarkon-bench-psnr FILE --rate HZ [--noise FRACTION]
//
// --rate and --noise must be the scene's own. Prints "key: value" lines: frames measured,
// frames whose counter was unreadable, and PSNR in dB from the mean squared error over all
// measured frames. The reference is the exact BT.601 limited-range value of each source pixel
// (chroma: of each 2 x 2 block's mean), unrounded, so both recorders are held to the same one.
#include "SceneDraw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double patchMean(const uint8_t* y, int stride, int x, int top, int w, int h)
{
    double total = 0;
    for (int r = top; r < top + h; ++r)
        for (int c = x; c < x + w; ++c) total += y[size_t(r) * stride + c];
    return total / (w * h);
}

// The counter in the blocks (as analyze.py reads it), or -1 when a bit is not clearly apart
// from its complement.
long readCounter(const uint8_t* y, int stride)
{
    const zrbench::BlockCodeLayout layout{};
    const int inset = layout.blockSize / 4, size = layout.blockSize - 2 * inset;
    long value = 0;
    for (int i = 0; i < layout.bits; ++i) {
        const int x = layout.originX + i * layout.blockSize + inset;
        const double top = patchMean(y, stride, x, layout.originY + inset, size, size);
        const double bottom = patchMean(y, stride, x, layout.originY + layout.blockSize + inset, size, size);
        if (std::abs(top - bottom) < 64) return -1;
        value = value << 1 | (top > bottom ? 1 : 0);
    }
    return value;
}

double psnr(double squaredError, double count)
{
    if (count <= 0) return NAN;
    const double mse = squaredError / count;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : INFINITY;
}

bool videoSize(const std::string& file, int* width, int* height)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + file + "'";
    FILE* probe = popen(command.c_str(), "r");
    if (!probe) return false;
    const bool ok = std::fscanf(probe, "%d,%d", width, height) == 2;
    pclose(probe);
    return ok && *width > 0 && *height > 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string file;
    double rate = 0, noiseFraction = 0.3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rate" && i + 1 < argc) rate = std::atof(argv[++i]);
        else if (arg == "--noise" && i + 1 < argc) noiseFraction = std::atof(argv[++i]);
        else if (file.empty() && arg[0] != '-') file = arg;
        else file.clear(), rate = -1;
    }
    if (file.empty() || !(rate > 0) || file.find('\'') != std::string::npos) {
        std::fprintf(stderr, "usage: zarkon-bench-psnr FILE --rate HZ [--noise FRACTION]\n");
        return 2;
    }
    int width = 0, height = 0;
    if (!videoSize(file, &width, &height)) {
        std::fprintf(stderr, "zarkon-bench-psnr: no video track in %s\n", file.c_str());
        return 1;
    }
    const std::string command = "ffmpeg -v error -nostdin -i '" + file +
                                "' -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f rawvideo pipe:1";
    FILE* decoded = popen(command.c_str(), "r");
    if (!decoded) return 1;

    const auto plasma = zrbench::makePlasma();
    const auto noise = zrbench::makeNoise();
    const int cw = width / 2, ch = height / 2;
    std::vector<uint8_t> frame(size_t(width) * height + 2 * size_t(cw) * ch);
    std::vector<uint32_t> source(size_t(width) * height);
    std::vector<uint8_t> kind(size_t(width) * height);
    double lumaError[3] = {}, lumaCount[3] = {}, chromaError = 0, chromaCount = 0;
    long measured = 0, unreadable = 0;
    while (std::fread(frame.data(), 1, frame.size(), decoded) == frame.size()) {
        const long counter = readCounter(frame.data(), width);
        if (counter < 0) {
            ++unreadable;
            continue;
        }
        zrbench::drawScene(reinterpret_cast<uint8_t*>(source.data()), width * 4, width, height, plasma, noise,
                           uint32_t(counter), rate, noiseFraction, kind.data());
        for (size_t i = 0; i < source.size(); ++i) {
            const uint32_t p = source[i];
            const double r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            const double d = frame[i] - (16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
            lumaError[kind[i]] += d * d;
            lumaCount[kind[i]] += 1;
        }
        const uint8_t* u = frame.data() + size_t(width) * height;
        const uint8_t* v = u + size_t(cw) * ch;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                double r = 0, g = 0, b = 0;
                for (int k = 0; k < 4; ++k) {
                    const uint32_t p = source[size_t(2 * y + k / 2) * width + 2 * x + k % 2];
                    r += ((p >> 16) & 0xff) / 4.0, g += ((p >> 8) & 0xff) / 4.0, b += (p & 0xff) / 4.0;
                }
                const double du = u[size_t(y) * cw + x] - (128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
                const double dv = v[size_t(y) * cw + x] - (128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
                chromaError += du * du + dv * dv;
                chromaCount += 2;
            }
        ++measured;
    }
    pclose(decoded);
    std::printf("psnr_frames: %ld\npsnr_unreadable_frames: %ld\n", measured, unreadable);
    if (!measured) return 1;
    const double all = lumaError[0] + lumaError[1] + lumaError[2], count = lumaCount[0] + lumaCount[1] + lumaCount[2];
    std::printf("psnr_y_db: %.3f\npsnr_y_smooth_db: %.3f\npsnr_y_noise_db: %.3f\npsnr_uv_db: %.3f\n", psnr(all, count),
                psnr(lumaError[0], lumaCount[0]), psnr(lumaError[1], lumaCount[1]), psnr(chromaError, chromaCount));
    return 0;
}
