#pragma once
// Decodes one JPEG picture (a camera's MJPEG picture) with libjpeg-turbo into planar YUV at
// its full size or 1/2, 1/4, 1/8 across and down. The reduction happens inside the inverse
// DCT, and the entropy decoding, which is most of the work, is faster than libavcodec's:
// a small preview of a 720p camera costs a fraction of a full decode and scale.
// Only 3-component pictures with 4:2:0 or 4:2:2 chroma are taken (what cameras send);
// others, and broken data, give null so that the caller can use another decoder.
// One per thread; not shared between threads.
#include <cstddef>
#include <cstdint>
#include <memory>

struct VideoFrame;

class JpegPictureDecoder {
public:
    JpegPictureDecoder();
    ~JpegPictureDecoder();
    JpegPictureDecoder(const JpegPictureDecoder&) = delete;
    JpegPictureDecoder& operator=(const JpegPictureDecoder&) = delete;

    // A YUVJ420P or YUVJ422P frame, 1/2^reduction of the picture (rounded up), or null.
    std::shared_ptr<const VideoFrame> decode(const uint8_t* data, size_t size, int reduction);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
