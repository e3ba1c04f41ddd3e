#include "Platform/Media/MediaFrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

AVPixelFormat avFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::BGRA: return AV_PIX_FMT_BGRA;
    case PixelFormat::YUYV422: return AV_PIX_FMT_YUYV422;
    case PixelFormat::YUV420P: return AV_PIX_FMT_YUV420P;
    case PixelFormat::YUVJ420P: return AV_PIX_FMT_YUVJ420P;
    case PixelFormat::YUV422P: return AV_PIX_FMT_YUV422P;
    case PixelFormat::YUVJ422P: return AV_PIX_FMT_YUVJ422P;
    case PixelFormat::NV12: return AV_PIX_FMT_NV12;
    }
    return AV_PIX_FMT_NONE;
}

void fillPlane(uint8_t* data, int stride, int x, int y, int w, int h, uint8_t value)
{
    if (w <= 0 || h <= 0) return;
    for (int row = y; row < y + h; ++row) std::memset(data + static_cast<ptrdiff_t>(row) * stride + x, value, w);
}

} // namespace

MediaFrameConverter::MediaFrameConverter(int outputWidth, int outputHeight, bool keepAspect)
    : m_width(outputWidth), m_height(outputHeight), m_keepAspect(keepAspect)
{
}

MediaFrameConverter::~MediaFrameConverter()
{
    sws_freeContext(m_sws);
    av_frame_free(&m_frame);
}

QRect MediaFrameConverter::aspectFitRect(QSize source, QSize target)
{
    if (source.isEmpty() || target.isEmpty()) return {};
    const double scale = std::min(double(target.width()) / source.width(), double(target.height()) / source.height());
    auto even = [](double v) { return std::max(2, int(std::lround(v / 2.0)) * 2); };
    const int w = std::min(even(source.width() * scale), target.width() & ~1);
    const int h = std::min(even(source.height() * scale), target.height() & ~1);
    const int x = ((target.width() - w) / 2) & ~1;
    const int y = ((target.height() - h) / 2) & ~1;
    return {x, y, w, h};
}

void MediaFrameConverter::fillBars(AVFrame* frame, const QRect& p)
{
    // Black in limited range: Y 16, Cb/Cr 128.
    const int W = m_width, H = m_height;
    fillPlane(frame->data[0], frame->linesize[0], 0, 0, W, p.top(), 16);
    fillPlane(frame->data[0], frame->linesize[0], 0, p.top() + p.height(), W, H - p.top() - p.height(), 16);
    fillPlane(frame->data[0], frame->linesize[0], 0, p.top(), p.left(), p.height(), 16);
    fillPlane(frame->data[0], frame->linesize[0], p.left() + p.width(), p.top(), W - p.left() - p.width(), p.height(), 16);
    const int cw = W / 2, ch = H / 2;
    const QRect c(p.left() / 2, p.top() / 2, p.width() / 2, p.height() / 2);
    for (int plane = 1; plane <= 2; ++plane) {
        fillPlane(frame->data[plane], frame->linesize[plane], 0, 0, cw, c.top(), 128);
        fillPlane(frame->data[plane], frame->linesize[plane], 0, c.top() + c.height(), cw, ch - c.top() - c.height(), 128);
        fillPlane(frame->data[plane], frame->linesize[plane], 0, c.top(), c.left(), c.height(), 128);
        fillPlane(frame->data[plane], frame->linesize[plane], c.left() + c.width(), c.top(), cw - c.left() - c.width(), c.height(), 128);
    }
}

AVFrame* MediaFrameConverter::convert(const VideoFrame& source)
{
    const AVPixelFormat srcFormat = avFormat(source.format);
    if (srcFormat == AV_PIX_FMT_NONE || source.width <= 0 || source.height <= 0 || !source.planes[0] || m_width < 2 || m_height < 2)
        return nullptr;

    if (!m_frame) {
        m_frame = av_frame_alloc();
        if (!m_frame) return nullptr;
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = m_width;
        m_frame->height = m_height;
        if (av_frame_get_buffer(m_frame, 64) < 0) {
            av_frame_free(&m_frame);
            return nullptr;
        }
    }
    // The encoder may still hold the previous picture: write into a buffer of our own.
    if (av_frame_make_writable(m_frame) < 0) return nullptr;

    const QRect picture = m_keepAspect ? aspectFitRect({source.width, source.height}, {m_width, m_height})
                                       : QRect(0, 0, m_width, m_height);
    if (picture.isEmpty()) return nullptr;

    // Same size needs no filter; point sampling is then an exact, fast copy of every pixel.
    const bool resize = picture.width() != source.width || picture.height() != source.height;
    const int flags = resize ? SWS_FAST_BILINEAR : SWS_POINT;
    m_sws = sws_getCachedContext(m_sws, source.width, source.height, srcFormat, picture.width(), picture.height(),
                                 AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
    if (!m_sws) return nullptr;

    fillBars(m_frame, picture);
    uint8_t* dst[4] = {
        m_frame->data[0] + static_cast<ptrdiff_t>(picture.top()) * m_frame->linesize[0] + picture.left(),
        m_frame->data[1] + static_cast<ptrdiff_t>(picture.top() / 2) * m_frame->linesize[1] + picture.left() / 2,
        m_frame->data[2] + static_cast<ptrdiff_t>(picture.top() / 2) * m_frame->linesize[2] + picture.left() / 2,
        nullptr};
    const int dstStride[4] = {m_frame->linesize[0], m_frame->linesize[1], m_frame->linesize[2], 0};
    const uint8_t* src[4] = {source.planes[0], source.planes[1], source.planes[2], nullptr};
    const int srcStride[4] = {source.strides[0], source.strides[1], source.strides[2], 0};
    if (sws_scale(m_sws, src, srcStride, 0, source.height, dst, dstStride) <= 0) return nullptr;
    return m_frame;
}
