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


// Two picture rows of BGRA (alpha ignored) into two luma rows and one row of each chroma plane,
// BT.601 limited range in 8-bit fixed point; chroma from the mean of each 2 x 2 block. `width` even.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void bgraToI420Rows(
    const uint8_t* row0, const uint8_t* row1, uint8_t* __restrict y0, uint8_t* __restrict y1, uint8_t* __restrict u,
    uint8_t* __restrict v, int width)
{
    const auto* p0 = reinterpret_cast<const uint32_t*>(row0);
    const auto* p1 = reinterpret_cast<const uint32_t*>(row1);
    for (int x = 0; x < width; ++x) {
        const uint32_t a = p0[x], b = p1[x];
        y0[x] = uint8_t(((66 * ((a >> 16) & 0xff) + 129 * ((a >> 8) & 0xff) + 25 * (a & 0xff) + 128) >> 8) + 16);
        y1[x] = uint8_t(((66 * ((b >> 16) & 0xff) + 129 * ((b >> 8) & 0xff) + 25 * (b & 0xff) + 128) >> 8) + 16);
    }
    for (int x = 0; x < width / 2; ++x) {
        const uint32_t a = p0[2 * x], b = p0[2 * x + 1], c = p1[2 * x], d = p1[2 * x + 1];
        const int r = int(((a >> 16) & 0xff) + ((b >> 16) & 0xff) + ((c >> 16) & 0xff) + ((d >> 16) & 0xff));
        const int g = int(((a >> 8) & 0xff) + ((b >> 8) & 0xff) + ((c >> 8) & 0xff) + ((d >> 8) & 0xff));
        const int bl = int((a & 0xff) + (b & 0xff) + (c & 0xff) + (d & 0xff));
        // Sums of four: the >> 10 divides by 4 and by 256 at once.
        u[x] = uint8_t(((-38 * r - 74 * g + 112 * bl + 512) >> 10) + 128);
        v[x] = uint8_t(((112 * r - 94 * g - 18 * bl + 512) >> 10) + 128);
    }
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
    av_frame_free(&m_scratch);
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

AVFrame* MediaFrameConverter::makeFrame() const
{
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_width;
    frame->height = m_height;
    if (av_frame_get_buffer(frame, 64) < 0) av_frame_free(&frame);
    return frame;
}

std::shared_ptr<const VideoFrame> MediaFrameConverter::convertedCopy(const VideoFrame& source)
{
    std::array<uint8_t*, 3> planes{};
    auto copy = VideoFrame::allocate(m_width & ~1, m_height & ~1, PixelFormat::YUV420P, &planes);
    AVFrame* view = av_frame_alloc();
    if (!copy || !view) {
        av_frame_free(&view);
        return nullptr;
    }
    // A view on the copy's planes: convert() writes through data[] and never reallocates.
    view->format = AV_PIX_FMT_YUV420P;
    view->width = copy->width;
    view->height = copy->height;
    for (int i = 0; i < 3; ++i) {
        view->data[i] = planes[size_t(i)];
        view->linesize[i] = copy->strides[size_t(i)];
    }
    const bool converted = convert(source, view);
    av_frame_free(&view);
    return converted ? copy : nullptr;
}

bool MediaFrameConverter::convert(const VideoFrame& source, AVFrame* frame)
{
    const AVPixelFormat srcFormat = avPixelFormat(source.format);
    if (!frame || srcFormat == AV_PIX_FMT_NONE || source.width <= 0 || source.height <= 0 || !source.planes[0] || m_width < 2 || m_height < 2)
        return false;

    const QRect picture = m_keepAspect ? aspectFitRect({source.width, source.height}, {m_width, m_height})
                                       : QRect(0, 0, m_width & ~1, m_height & ~1);
    if (picture.isEmpty()) return false;
    fillBars(frame, picture);
    uint8_t* dst[4] = {
        frame->data[0] + static_cast<ptrdiff_t>(picture.top()) * frame->linesize[0] + picture.left(),
        frame->data[1] + static_cast<ptrdiff_t>(picture.top() / 2) * frame->linesize[1] + picture.left() / 2,
        frame->data[2] + static_cast<ptrdiff_t>(picture.top() / 2) * frame->linesize[2] + picture.left() / 2,
        nullptr};
    const int dstStride[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};

    const bool resize = picture.width() != source.width || picture.height() != source.height;
    if (!resize && source.format == PixelFormat::BGRA) {
        for (int y = 0; y + 1 < source.height; y += 2)
            bgraToI420Rows(source.planes[0] + static_cast<ptrdiff_t>(y) * source.strides[0],
                           source.planes[0] + static_cast<ptrdiff_t>(y + 1) * source.strides[0],
                           dst[0] + static_cast<ptrdiff_t>(y) * dstStride[0], dst[0] + static_cast<ptrdiff_t>(y + 1) * dstStride[0],
                           dst[1] + static_cast<ptrdiff_t>(y / 2) * dstStride[1], dst[2] + static_cast<ptrdiff_t>(y / 2) * dstStride[2],
                           source.width);
        return true;
    }

    // Same size needs no filter; point sampling is then an exact, fast copy of every pixel.
    const int flags = resize ? SWS_FAST_BILINEAR : SWS_POINT;
    m_sws = sws_getCachedContext(m_sws, source.width, source.height, srcFormat, picture.width(), picture.height(),
                                 AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    // swscale walks every pointer of the slice: planes a format lacks point at its last real one.
    const uint8_t* src[4] = {source.planes[0], source.planes[1] ? source.planes[1] : source.planes[0], nullptr, nullptr};
    src[2] = source.planes[2] ? source.planes[2] : src[1];
    src[3] = src[2];
    const int srcStride[4] = {source.strides[0], source.planes[1] ? source.strides[1] : source.strides[0],
                              source.planes[2] ? source.strides[2] : (source.planes[1] ? source.strides[1] : source.strides[0]), 0};
    if (picture.left() == 0 && picture.top() == 0)
        return sws_scale(m_sws, src, srcStride, 0, source.height, dst, dstStride) > 0;

    // Some of swscale's paths store with aligned SIMD: give it a frame of its own, then place it.
    if (!m_scratch || m_scratch->width != picture.width() || m_scratch->height != picture.height()) {
        av_frame_free(&m_scratch);
        m_scratch = av_frame_alloc();
        if (!m_scratch) return false;
        m_scratch->format = AV_PIX_FMT_YUV420P;
        m_scratch->width = picture.width();
        m_scratch->height = picture.height();
        if (av_frame_get_buffer(m_scratch, 64) < 0) {
            av_frame_free(&m_scratch);
            return false;
        }
    }
    if (sws_scale(m_sws, src, srcStride, 0, source.height, m_scratch->data, m_scratch->linesize) <= 0) return false;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? picture.width() : picture.width() / 2;
        const int h = plane == 0 ? picture.height() : picture.height() / 2;
        for (int y = 0; y < h; ++y)
            std::memcpy(dst[plane] + static_cast<ptrdiff_t>(y) * dstStride[plane],
                        m_scratch->data[plane] + static_cast<ptrdiff_t>(y) * m_scratch->linesize[plane], size_t(w));
    }
    return true;
}

AVPixelFormat MediaFrameConverter::avPixelFormat(PixelFormat format)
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
