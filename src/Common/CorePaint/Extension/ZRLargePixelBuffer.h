#pragma once
// Memory for the canvas's screen-sized pixel buffers (layers, masks), asked of the kernel in
// 2 MB pages where it grants them: a figure's outline touches a few bytes in each of thousands
// of rows, and with 4 KB pages nearly every row costs a TLB miss. Any thread; the buffers are
// owned by what they are handed to (the QImage, or the caller through free()).
#include <QImage>

#include <cstddef>

class ZRLargePixelBuffer {
public:
    // Zeroed bytes, 64-byte aligned (2 MB aligned when large); release with free(). Null when
    // there is no memory.
    static unsigned char* allocate(size_t bytes);
    static void free(void* buffer);
    // An image of that size in pixels and format over such memory, fully transparent (a null
    // image when there is no memory for it).
    static QImage image(int width, int height, QImage::Format format);
};
