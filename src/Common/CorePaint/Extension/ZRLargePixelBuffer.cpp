#include "Common/CorePaint/Extension/ZRLargePixelBuffer.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

unsigned char* ZRLargePixelBuffer::allocate(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    const bool large = bytes >= kHugePage;
    const size_t alignment = large ? kHugePage : 64;
    const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* data = std::aligned_alloc(alignment, rounded);
    if (!data)
        return nullptr;
    // Only a hint: without it (or where it is refused) the buffer works the same, in small pages.
    if (large)
        madvise(data, rounded, MADV_HUGEPAGE);
    std::memset(data, 0, rounded);
    return static_cast<unsigned char*>(data);
}

void ZRLargePixelBuffer::free(void* buffer)
{
    std::free(buffer);
}

QImage ZRLargePixelBuffer::image(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const QImage probe(1, 1, format);
    const int depth = probe.depth();
    if (depth <= 0)
        return QImage();
    const qsizetype bytesPerLine = (qsizetype(width) * depth + 31) / 32 * 4;
    unsigned char* data = allocate(size_t(bytesPerLine) * size_t(height));
    if (!data)
        return QImage();
    // Zeroed memory is transparent in every format with alpha the canvas uses.
    return QImage(data, width, height, bytesPerLine, format, &ZRLargePixelBuffer::free, data);
}
