#include "Platform/Video/CameraFrameDecoder.h"

#include "Platform/Media/SampleBuffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
std::optional<PixelFormat> pixelFormatOf(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return PixelFormat::YUVJ420P;
    case AV_PIX_FMT_YUVJ422P: return PixelFormat::YUVJ422P;
    case AV_PIX_FMT_YUV420P: return PixelFormat::YUV420P;
    case AV_PIX_FMT_YUV422P: return PixelFormat::YUV422P;
    default: return std::nullopt;
    }
}

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}
} // namespace

CameraFrameDecoder::CameraFrameDecoder() = default;

std::optional<CameraFrameDecoder::Format> CameraFrameDecoder::formatForFourcc(uint32_t code)
{
    if (code == fourcc('M', 'J', 'P', 'G'))
        return Format::MJPEG;
    if (code == fourcc('Y', 'U', 'Y', 'V'))
        return Format::YUYV;
    return std::nullopt;
}

QString CameraFrameDecoder::fourccName(uint32_t code)
{
    QString name;
    for (int i = 0; i < 4; ++i) {
        const char c = char((code >> (8 * i)) & 0xff);
        name += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return name.trimmed();
}

QString CameraFrameDecoder::unknownFormatError(const QString& cameraName, uint32_t code)
{
    return QStringLiteral("the camera \"%1\" delivers its pictures as %2, which cannot be decoded (MJPEG and YUYV can)")
        .arg(cameraName, fourccName(code));
}

CameraFrameDecoder::~CameraFrameDecoder()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_mjpeg);
}

std::shared_ptr<const VideoFrame> CameraFrameDecoder::decode(Format format, int width, int height, int bytesPerLine,
                                                             const uint8_t* data, size_t size, QString* error)
{
    if (!data || size == 0) {
        setError(error, QStringLiteral("empty camera buffer"));
        return nullptr;
    }
    if (format == Format::MJPEG)
        return decodeMJPEG(data, size, error);

    if (width <= 0 || height <= 0) {
        setError(error, QStringLiteral("bad YUYV size %1x%2").arg(width).arg(height));
        return nullptr;
    }
    const int rowBytes = ((width + 1) / 2) * 4;
    if (bytesPerLine <= 0)
        bytesPerLine = rowBytes;
    if (bytesPerLine < rowBytes || size < size_t(bytesPerLine) * size_t(height - 1) + size_t(rowBytes)) {
        setError(error, QStringLiteral("short YUYV buffer: %1 bytes for %2x%3").arg(size).arg(width).arg(height));
        return nullptr;
    }
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(width, height, PixelFormat::YUYV422, &planes);
    if (!planes[0]) {
        setError(error, QStringLiteral("out of memory"));
        return nullptr;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(planes[0] + size_t(y) * size_t(frame->strides[0]), data + size_t(y) * size_t(bytesPerLine), size_t(rowBytes));
    return frame;
}

std::shared_ptr<const VideoFrame> CameraFrameDecoder::decodeMJPEG(const uint8_t* data, size_t size, QString* error)
{
    if (!m_mjpeg) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        m_mjpeg = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_mjpeg || avcodec_open2(m_mjpeg, codec, nullptr) < 0) {
            avcodec_free_context(&m_mjpeg);
            setError(error, QStringLiteral("no MJPEG decoder"));
            return nullptr;
        }
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    // The decoder reads a little past the end: give it a padded copy.
    if (av_new_packet(m_packet, int(size)) < 0) {
        setError(error, QStringLiteral("out of memory"));
        return nullptr;
    }
    std::memcpy(m_packet->data, data, size);
    int status = avcodec_send_packet(m_mjpeg, m_packet);
    av_packet_unref(m_packet);
    if (status >= 0)
        status = avcodec_receive_frame(m_mjpeg, m_frame);
    if (status < 0 || m_frame->width <= 0 || m_frame->height <= 0) {
        avcodec_flush_buffers(m_mjpeg);
        av_frame_unref(m_frame);
        setError(error, QStringLiteral("undecodable MJPEG picture (%1 bytes)").arg(size));
        return nullptr;
    }
    const int width = m_frame->width, height = m_frame->height;
    std::shared_ptr<VideoFrame> frame;
    std::array<uint8_t*, 3> planes{};
    if (const auto format = pixelFormatOf(m_frame->format)) {
        frame = VideoFrame::allocate(width, height, *format, &planes);
        const bool is420 = *format == PixelFormat::YUVJ420P || *format == PixelFormat::YUV420P;
        const int chromaWidth = (width + 1) / 2, chromaHeight = is420 ? (height + 1) / 2 : height;
        av_image_copy_plane(planes[0], frame->strides[0], m_frame->data[0], m_frame->linesize[0], width, height);
        av_image_copy_plane(planes[1], frame->strides[1], m_frame->data[1], m_frame->linesize[1], chromaWidth, chromaHeight);
        av_image_copy_plane(planes[2], frame->strides[2], m_frame->data[2], m_frame->linesize[2], chromaWidth, chromaHeight);
    } else {
        // Rare layouts (4:4:4, grey): converted to full-range 4:2:2 like the common case.
        frame = VideoFrame::allocate(width, height, PixelFormat::YUVJ422P, &planes);
        SwsContext* sws = sws_getContext(width, height, AVPixelFormat(m_frame->format), width, height, AV_PIX_FMT_YUVJ422P,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) {
            av_frame_unref(m_frame);
            setError(error, QStringLiteral("unsupported MJPEG layout %1").arg(m_frame->format));
            return nullptr;
        }
        uint8_t* dst[4] = {planes[0], planes[1], planes[2], nullptr};
        int dstStrides[4] = {frame->strides[0], frame->strides[1], frame->strides[2], 0};
        sws_scale(sws, m_frame->data, m_frame->linesize, 0, height, dst, dstStrides);
        sws_freeContext(sws);
    }
    av_frame_unref(m_frame);
    return frame;
}
