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
                                                             const uint8_t* data, size_t size, QString* error, int reduction)
{
    if (!data || size == 0) {
        setError(error, QStringLiteral("empty camera buffer"));
        return nullptr;
    }
    reduction = std::clamp(reduction, 0, kMaxReduction);
    if (format == Format::MJPEG)
        return decodeMJPEG(data, size, reduction, error);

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
    // Every step-th line and pixel pair: a picture of a quarter the bytes per reduction,
    // which is all a small preview draws.
    while (reduction > 0 && ((width >> reduction) < 2 || (height >> reduction) < 1))
        --reduction;
    const int step = 1 << reduction;
    const int outWidth = reduction > 0 ? (width >> reduction) & ~1 : width;
    const int outHeight = reduction > 0 ? height >> reduction : height;
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(outWidth, outHeight, PixelFormat::YUYV422, &planes);
    if (!planes[0]) {
        setError(error, QStringLiteral("out of memory"));
        return nullptr;
    }
    for (int y = 0; y < outHeight; ++y) {
        const uint8_t* in = data + size_t(y) * size_t(step) * size_t(bytesPerLine);
        uint8_t* out = planes[0] + size_t(y) * size_t(frame->strides[0]);
        if (step == 1) {
            std::memcpy(out, in, size_t(rowBytes));
            continue;
        }
        // Out pair k: luma of in pixels 2k*step and (2k+1)*step, chroma of the first one's pair.
        const int half = step / 2;
        for (int k = 0; k < outWidth / 2; ++k) {
            const uint8_t* first = in + size_t(k) * size_t(step) * 4;
            out[4 * k + 0] = first[0];
            out[4 * k + 1] = first[1];
            out[4 * k + 2] = first[size_t(half) * 4];
            out[4 * k + 3] = first[3];
        }
    }
    return frame;
}

bool CameraFrameDecoder::openMJPEG(int reduction)
{
    avcodec_free_context(&m_mjpeg);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return false;
    m_mjpeg = avcodec_alloc_context3(codec);
    if (!m_mjpeg)
        return false;
    // The decoder makes smaller pictures only if told before it opens.
    m_mjpeg->lowres = std::min(reduction, int(codec->max_lowres));
    if (avcodec_open2(m_mjpeg, codec, nullptr) < 0) {
        avcodec_free_context(&m_mjpeg);
        return false;
    }
    m_mjpegReduction = reduction;
    if (!m_frame)
        m_frame = av_frame_alloc();
    if (!m_packet)
        m_packet = av_packet_alloc();
    return m_frame && m_packet;
}

std::shared_ptr<const VideoFrame> CameraFrameDecoder::decodeMJPEG(const uint8_t* data, size_t size, int reduction, QString* error)
{
    // libjpeg-turbo first (faster); libavcodec for what it does not take, from then on.
    if (!m_jpegRefused) {
        if (auto frame = m_jpeg.decode(data, size, reduction))
            return frame;
        m_jpegRefused = true;
        if (auto frame = decodeMJPEGWithLibavcodec(data, size, reduction, error))
            return frame;
        // Neither decodes it: a broken picture, not a layout libjpeg-turbo refuses.
        m_jpegRefused = false;
        return nullptr;
    }
    return decodeMJPEGWithLibavcodec(data, size, reduction, error);
}

std::shared_ptr<const VideoFrame> CameraFrameDecoder::decodeMJPEGWithLibavcodec(const uint8_t* data, size_t size, int reduction,
                                                                                QString* error)
{
    if (m_reductionRefused)
        reduction = 0;
    if ((!m_mjpeg || reduction != m_mjpegReduction) && !openMJPEG(reduction)) {
        setError(error, QStringLiteral("no MJPEG decoder"));
        return nullptr;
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
        // Some layouts cannot be decoded reduced: such a camera's pictures are decoded whole.
        if (reduction > 0) {
            QString whole;
            auto frame = decodeMJPEGWithLibavcodec(data, size, 0, &whole);
            if (frame) {
                m_reductionRefused = true;
                return frame;
            }
        }
        setError(error, QStringLiteral("undecodable MJPEG picture (%1 bytes)").arg(size));
        return nullptr;
    }
    const int width = m_frame->width, height = m_frame->height;
    if (const auto format = pixelFormatOf(m_frame->format)) {
        // The decoder's own picture, kept alive by the frame: no copy.
        AVFrame* kept = av_frame_alloc();
        if (!kept) {
            av_frame_unref(m_frame);
            setError(error, QStringLiteral("out of memory"));
            return nullptr;
        }
        av_frame_move_ref(kept, m_frame);
        auto frame = std::make_shared<VideoFrame>();
        frame->width = width;
        frame->height = height;
        frame->format = *format;
        for (int i = 0; i < 3; ++i) {
            frame->planes[size_t(i)] = kept->data[i];
            frame->strides[size_t(i)] = kept->linesize[i];
        }
        frame->storage = std::shared_ptr<AVFrame>(kept, [](AVFrame* f) { av_frame_free(&f); });
        return frame;
    }
    // Rare layouts (4:4:4, grey): converted to full-range 4:2:2 like the common case.
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(width, height, PixelFormat::YUVJ422P, &planes);
    SwsContext* sws = sws_getContext(width, height, AVPixelFormat(m_frame->format), width, height, AV_PIX_FMT_YUVJ422P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws || !planes[0]) {
        sws_freeContext(sws);
        const int layout = m_frame->format;
        av_frame_unref(m_frame);
        setError(error, QStringLiteral("unsupported MJPEG layout %1").arg(layout));
        return nullptr;
    }
    uint8_t* dst[4] = {planes[0], planes[1], planes[2], nullptr};
    int dstStrides[4] = {frame->strides[0], frame->strides[1], frame->strides[2], 0};
    sws_scale(sws, m_frame->data, m_frame->linesize, 0, height, dst, dstStrides);
    sws_freeContext(sws);
    av_frame_unref(m_frame);
    return frame;
}
