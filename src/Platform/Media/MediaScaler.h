#pragma once
// One swscale context kept across a stream of pictures of one kind (a camera's preview, a
// file's frames). swscale's deprecated full-range formats (YUVJ…) are taken as their plain
// layouts with the range said apart, which is what swscale wants: given them directly, its
// cached context no longer matches and is rebuilt, with a warning, for every picture.
// Used on one thread at a time; owns its context. Sizes in pixels.
#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

class MediaScaler {
public:
    struct Picture {
        const uint8_t* const* planes;
        const int* strides;
        int width;
        int height;
        AVPixelFormat format;
        bool fullRange;  // ignored for RGB formats; implied by the YUVJ formats
    };
    struct Target {
        uint8_t* const* planes;
        const int* strides;
        int width;
        int height;
        AVPixelFormat format;  // written in limited range when YUV
    };

    MediaScaler() = default;
    ~MediaScaler();
    MediaScaler(const MediaScaler&) = delete;
    MediaScaler& operator=(const MediaScaler&) = delete;

    // Scales and converts the whole of `source` into `target` with swscale's `flags`
    // (SWS_BILINEAR, …); false when swscale cannot make the conversion.
    bool scale(const Picture& source, const Target& target, int flags);

    // The plain layout of a full-range YUVJ format (YUVJ420P → YUV420P); others unchanged.
    static AVPixelFormat plainLayout(AVPixelFormat format, bool* fullRange);

private:
    struct Key {
        int srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0, flags = 0;
        AVPixelFormat srcFormat = AV_PIX_FMT_NONE, dstFormat = AV_PIX_FMT_NONE;
        bool srcFullRange = false;
        bool operator==(const Key&) const = default;
    };
    SwsContext* m_context = nullptr;
    Key m_key;
};
