#pragma once
// Turns one captured camera buffer into a VideoFrame: YUYV is copied into a YUYV422 frame,
// MJPEG is decoded with libjpeg-turbo (JpegPictureDecoder: YUVJ420P/YUVJ422P), or, for
// pictures it does not take, libavcodec's mjpeg decoder (what the picture holds; the frame
// keeps the decoder's own picture, nothing is copied). Either can be
// made smaller as it is decoded, which costs far less than decoding it whole and scaling it.
// One decoder per stream thread; not shared between threads.
#include "Platform/Video/JpegPictureDecoder.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

struct VideoFrame;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CameraFrameDecoder {
public:
    enum class Format { YUYV, MJPEG };

    // The format of a V4L2 four-character code ('MJPG', 'YUYV'), or none for one this decoder
    // does not know. Any thread.
    static std::optional<Format> formatForFourcc(uint32_t fourcc);
    static uint32_t fourcc(char a, char b, char c, char d)
    {
        return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
    }
    // "H264" for 'H264'; unprintable bytes as '?'.
    static QString fourccName(uint32_t fourcc);
    // The one error text for a camera whose pictures come in a format not decoded here.
    static QString unknownFormatError(const QString& cameraName, uint32_t fourcc);

    CameraFrameDecoder();
    ~CameraFrameDecoder();
    CameraFrameDecoder(const CameraFrameDecoder&) = delete;
    CameraFrameDecoder& operator=(const CameraFrameDecoder&) = delete;

    // YUYV: `bytesPerLine` may exceed width * 2 (0 = width * 2); `size` must hold every line.
    // MJPEG: `size` bytes of one JPEG picture; width and height are taken from it.
    // reduction: the picture comes out at 1/2^reduction across and down (0..3; rounded up for
    // MJPEG, down to an even width for YUYV); MJPEG pictures the decoder cannot reduce come out
    // whole. Null with *error for short, corrupt or undecodable data.
    std::shared_ptr<const VideoFrame> decode(Format format, int width, int height, int bytesPerLine,
                                             const uint8_t* data, size_t size, QString* error = nullptr, int reduction = 0);

    static constexpr int kMaxReduction = 3;

private:
    std::shared_ptr<const VideoFrame> decodeMJPEG(const uint8_t* data, size_t size, int reduction, QString* error);
    std::shared_ptr<const VideoFrame> decodeMJPEGWithLibavcodec(const uint8_t* data, size_t size, int reduction, QString* error);
    JpegPictureDecoder m_jpeg;
    bool m_jpegRefused = false; // a picture libavcodec decoded and libjpeg-turbo did not
    bool openMJPEG(int reduction);
    AVCodecContext* m_mjpeg = nullptr;
    int m_mjpegReduction = 0;
    bool m_reductionRefused = false; // a reduced picture failed where a whole one decoded
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};
