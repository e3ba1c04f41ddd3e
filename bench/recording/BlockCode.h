#pragma once
// Draws a number as big black and white blocks that survive lossy video coding:
// row 0 holds the bits (most significant first), row 1 their complements, on a
// mid-grey panel, so a reader can reject frames it cannot decode. analyze.py
// reads the same layout; change both together. Pixels are 32-bit XRGB, stride in bytes.
#include <cstdint>
#include <cstring>

namespace zrbench {

struct BlockCodeLayout {
    int originX = 32;     // top-left corner of the first block, display pixels
    int originY = 32;
    int blockSize = 40;   // pixels per block side
    int margin = 16;      // grey border around the blocks
    int bits = 16;

    int panelX() const { return originX - margin; }
    int panelY() const { return originY - margin; }
    int panelWidth() const { return bits * blockSize + 2 * margin; }
    int panelHeight() const { return 2 * blockSize + 2 * margin; }
};

inline void fillRect(uint8_t* pixels, int strideBytes, int x, int y, int w, int h, uint32_t xrgb)
{
    for (int row = y; row < y + h; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(row) * strideBytes);
        for (int col = x; col < x + w; ++col)
            line[col] = xrgb;
    }
}

inline void drawBlockCode(uint8_t* pixels, int strideBytes, const BlockCodeLayout& layout, uint32_t value)
{
    fillRect(pixels, strideBytes, layout.panelX(), layout.panelY(), layout.panelWidth(), layout.panelHeight(),
             0x808080);
    for (int i = 0; i < layout.bits; ++i) {
        const bool set = (value >> (layout.bits - 1 - i)) & 1u;
        const int x = layout.originX + i * layout.blockSize;
        fillRect(pixels, strideBytes, x, layout.originY, layout.blockSize, layout.blockSize,
                 set ? 0xffffff : 0x000000);
        fillRect(pixels, strideBytes, x, layout.originY + layout.blockSize, layout.blockSize, layout.blockSize,
                 set ? 0x000000 : 0xffffff);
    }
}

} // namespace zrbench
