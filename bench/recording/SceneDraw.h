#pragma once
// The benchmark scene's pictures: a drifting plasma bent into waves with tiles of fresh noise,
// and the frame counter as blocks. Every frame is a function of its counter alone, so a reader
// of a recording can draw again the exact picture each recorded frame came from.
#include "BlockCode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zrbench {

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

inline std::vector<uint32_t> makePlasma()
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

inline std::vector<uint32_t> makeNoise()
{
    std::vector<uint32_t> noise(size_t(kTextureWidth) * kTextureHeight);
    Rng rng{0x9e3779b97f4a7c15ull};
    for (auto& p : noise)
        p = uint32_t(rng.next() >> 40);
    return noise;
}

// Draws frame `counter` of a scene running at `rate` Hz into `pixels` (32-bit pixels as the
// textures have them, `stride` bytes), without the counter. `kind`, when given (width x height),
// receives per pixel what is there: 0 the smooth plasma, 1 noise.
inline void drawWavesAndNoise(uint8_t* pixels, int stride, int width, int height, const std::vector<uint32_t>& plasma,
                              const std::vector<uint32_t>& noise, uint32_t counter, double rate, double noiseFraction,
                              uint8_t* kind = nullptr)
{
    const double t = counter / rate;
    if (kind) std::memset(kind, 0, size_t(width) * height);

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
            for (int r = 0; r < h; ++r) {
                std::memcpy(pixels + size_t(ty + r) * stride + size_t(tx) * 4,
                            &noise[size_t(ny + r) * kTextureWidth + nx], size_t(w) * 4);
                if (kind) std::memset(kind + size_t(ty + r) * width + tx, 1, size_t(w));
            }
        }
    }
}

// Draws frame `counter` of a scene running at `rate` Hz into `pixels` (XRGB, `stride` bytes).
// `kind`, when given (width x height), receives per pixel what is there: 0 the smooth plasma,
// 1 noise, 2 the counter's panel.
inline void drawScene(uint8_t* pixels, int stride, int width, int height, const std::vector<uint32_t>& plasma,
                      const std::vector<uint32_t>& noise, uint32_t counter, double rate, double noiseFraction,
                      uint8_t* kind = nullptr)
{
    drawWavesAndNoise(pixels, stride, width, height, plasma, noise, counter, rate, noiseFraction, kind);
    const BlockCodeLayout layout{};
    drawBlockCode(pixels, stride, layout, counter);
    if (kind)
        for (int r = layout.panelY(); r < layout.panelY() + layout.panelHeight(); ++r)
            std::memset(kind + size_t(r) * width + layout.panelX(), 2, size_t(layout.panelWidth()));
}

} // namespace zrbench
