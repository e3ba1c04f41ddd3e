#include "Platform/Media/MediaFrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace {


// BT.601 limited-range chroma weights in 1/32768 (each set sums to zero, so that grey stays 128).
constexpr int kCbR = -4857, kCbG = -9535, kCbB = 14392;
constexpr int kCrR = 14392, kCrG = -12052, kCrB = -2340;

// Vertical half of the chroma filter: a 2:1 bicubic (Keys, a = -0.6) over eight rows, sited
// midway between the two luma rows of each chroma row, which is what swscale's default
// (bicubic) does for a same-size RGB to 4:2:0 conversion. Taps in 1/4096, symmetric.
constexpr int kTap0 = 1786, kTap1 = 492, kTap2 = -172, kTap3 = -58;
static_assert(2 * (kTap0 + kTap1 + kTap2 + kTap3) == 4096);

// One picture row of BGRA (alpha ignored) into its luma row, BT.601 limited range in 8-bit fixed point.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void bgraRowToLuma(const uint8_t* row,
                                                                                       uint8_t* __restrict luma, int width)
{
    const auto* p = reinterpret_cast<const uint32_t*>(row);
    for (int x = 0; x < width; ++x) {
        const uint32_t a = p[x];
        luma[x] = uint8_t(((66 * ((a >> 16) & 0xff) + 129 * ((a >> 8) & 0xff) + 25 * (a & 0xff) + 128) >> 8) + 16);
    }
}

// The same row's chroma halved horizontally, pixel pairs [begin, end): each pair averaged, kept at
// 1/128 of a level for the vertical filter.
void halfChromaPlain(const uint32_t* p, int16_t* cb, int16_t* cr, int begin, int end)
{
    for (int x = begin; x < end; ++x) {
        const uint32_t a = p[2 * x], b = p[2 * x + 1];
        const int r = int(((a >> 16) & 0xff) + ((b >> 16) & 0xff));
        const int g = int(((a >> 8) & 0xff) + ((b >> 8) & 0xff));
        const int bl = int((a & 0xff) + (b & 0xff));
        // A sum of two in 1/32768: >> 9 leaves the mean in 1/128.
        cb[x] = int16_t((kCbR * r + kCbG * g + kCbB * bl + 256) >> 9);
        cr[x] = int16_t((kCrR * r + kCrG * g + kCrB * bl + 256) >> 9);
    }
}

void filterChromaPlain(const int16_t* const* rows, uint8_t* out, int begin, int end)
{
    for (int x = begin; x < end; ++x) {
        // Inputs are 1/128 of a level, taps 1/4096: >> 19 back to levels, with rounding.
        const int sum = kTap0 * (rows[3][x] + rows[4][x]) + kTap1 * (rows[2][x] + rows[5][x]) +
                        kTap2 * (rows[1][x] + rows[6][x]) + kTap3 * (rows[0][x] + rows[7][x]);
        out[x] = uint8_t(std::clamp(((sum + (1 << 18)) >> 19) + 128, 0, 255));
    }
}

// AVX2 forms of the two, the same arithmetic to the bit, 16 chroma samples a step.
#define ZR_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Sixteen chroma samples of one plane from four registers of pair sums (eight pairs each...
// two pairs per lane); the horizontal add leaves pairs 0,1,4,5 | 2,3,6,7 in each half, which the
// final permute puts back in order.
ZR_AVX2 __m256i halfChromaPlane(const __m256i* sums, __m256i weights)
{
    const __m256i half = _mm256_set1_epi32(256);
    const __m256i lo = _mm256_hadd_epi32(_mm256_madd_epi16(sums[0], weights), _mm256_madd_epi16(sums[1], weights));
    const __m256i hi = _mm256_hadd_epi32(_mm256_madd_epi16(sums[2], weights), _mm256_madd_epi16(sums[3], weights));
    const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), 9),
                                              _mm256_srai_epi32(_mm256_add_epi32(hi, half), 9));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__attribute__((target("avx2"))) void halfChromaAvx2(const uint32_t* p, int16_t* cb, int16_t* cr, int pairs)
{
    // Within each 128-bit lane: B0 B1 G0 G1 R0 R1 A0 A1 B2 B3 ... so that one multiply-add sums a pair.
    const __m256i gather = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                            0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i cbWeights = _mm256_setr_epi16(kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0);
    const __m256i crWeights = _mm256_setr_epi16(kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0);
    int x = 0;
    for (; x + 16 <= pairs; x += 16) {
        __m256i sums[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * x + 8 * i));
            sums[i] = _mm256_maddubs_epi16(_mm256_shuffle_epi8(pixels, gather), ones);  // pair sums, 16-bit
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + x), halfChromaPlane(sums, cbWeights));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + x), halfChromaPlane(sums, crWeights));
    }
    halfChromaPlain(p, cb, cr, x, pairs);
}

ZR_AVX2 __m256i loadRow(const int16_t* const* rows, int row, int x)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[row] + x));
}

// Eight of the sixteen outputs: pairs of symmetric row sums interleaved with their taps.
ZR_AVX2 __m256i filterEight(__m256i a01, __m256i a23)
{
    const __m256i taps01 = _mm256_set1_epi32(int(uint32_t(uint16_t(kTap0)) | uint32_t(uint16_t(kTap1)) << 16));
    const __m256i taps23 = _mm256_set1_epi32(int(uint32_t(uint16_t(kTap2)) | uint32_t(uint16_t(kTap3)) << 16));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(a01, taps01), _mm256_madd_epi16(a23, taps23));
    return _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 18)), 19), _mm256_set1_epi32(128));
}

ZR_AVX2 __m256i filterSixteen(const int16_t* const* rows, int x)
{
    const __m256i s0 = _mm256_add_epi16(loadRow(rows, 3, x), loadRow(rows, 4, x));
    const __m256i s1 = _mm256_add_epi16(loadRow(rows, 2, x), loadRow(rows, 5, x));
    const __m256i s2 = _mm256_add_epi16(loadRow(rows, 1, x), loadRow(rows, 6, x));
    const __m256i s3 = _mm256_add_epi16(loadRow(rows, 0, x), loadRow(rows, 7, x));
    // Interleaving and packing both stay within 128-bit lanes, so the order comes back.
    return _mm256_packs_epi32(filterEight(_mm256_unpacklo_epi16(s0, s1), _mm256_unpacklo_epi16(s2, s3)),
                              filterEight(_mm256_unpackhi_epi16(s0, s1), _mm256_unpackhi_epi16(s2, s3)));
}

__attribute__((target("avx2"))) void filterChromaAvx2(const int16_t* const* rows, uint8_t* out, int width)
{
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i bytes = _mm256_packus_epi16(filterSixteen(rows, x), filterSixteen(rows, x + 16));  // clamps to 0..255
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(bytes, 0xd8));
    }
    filterChromaPlain(rows, out, x, width);
}
#undef ZR_AVX2

const bool g_avx2 = __builtin_cpu_supports("avx2");

void halfChroma(const uint8_t* row, int16_t* cb, int16_t* cr, int width)
{
    const auto* p = reinterpret_cast<const uint32_t*>(row);
    if (g_avx2) halfChromaAvx2(p, cb, cr, width / 2);
    else halfChromaPlain(p, cb, cr, 0, width / 2);
}

void filterChromaRows(const int16_t* const* rows, uint8_t* out, int width)
{
    if (g_avx2) filterChromaAvx2(rows, out, width);
    else filterChromaPlain(rows, out, 0, width);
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
        convertScreenPicture(source, dst, dstStride);
        return true;
    }

    // Same size needs no filter; point sampling is then an exact, fast copy of every pixel.
    const int flags = resize ? SWS_FAST_BILINEAR : SWS_POINT;
    // swscale walks every pointer of the slice: planes a format lacks point at its last real one.
    const uint8_t* src[4] = {source.planes[0], source.planes[1] ? source.planes[1] : source.planes[0], nullptr, nullptr};
    src[2] = source.planes[2] ? source.planes[2] : src[1];
    src[3] = src[2];
    const int srcStride[4] = {source.strides[0], source.planes[1] ? source.strides[1] : source.strides[0],
                              source.planes[2] ? source.strides[2] : (source.planes[1] ? source.strides[1] : source.strides[0]), 0};
    if (picture.left() == 0 && picture.top() == 0)
        return m_scaler.scale({src, srcStride, source.width, source.height, srcFormat, false},
                              {dst, dstStride, picture.width(), picture.height(), AV_PIX_FMT_YUV420P}, flags);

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
    if (!m_scaler.scale({src, srcStride, source.width, source.height, srcFormat, false},
                        {m_scratch->data, m_scratch->linesize, picture.width(), picture.height(), AV_PIX_FMT_YUV420P}, flags))
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? picture.width() : picture.width() / 2;
        const int h = plane == 0 ? picture.height() : picture.height() / 2;
        for (int y = 0; y < h; ++y)
            std::memcpy(dst[plane] + static_cast<ptrdiff_t>(y) * dstStride[plane],
                        m_scratch->data[plane] + static_cast<ptrdiff_t>(y) * m_scratch->linesize[plane], size_t(w));
    }
    return true;
}

void MediaFrameConverter::convertScreenPicture(const VideoFrame& source, uint8_t* const dst[4], const int dstStride[4])
{
    const int width = source.width, height = source.height & ~1, chromaWidth = width / 2;
    // Eight rows of halved chroma per plane, row r in slot r % 8: exactly the filter's window.
    constexpr int kRing = 8;
    const size_t rowSize = (size_t(chromaWidth) + 15) & ~size_t(15);
    if (m_chromaRows.size() < 2 * kRing * rowSize) m_chromaRows.assign(2 * kRing * rowSize, 0);
    auto slot = [&](int plane, int row) { return m_chromaRows.data() + (size_t(plane) * kRing + size_t(row % kRing)) * rowSize; };

    int next = 0;  // the next picture row whose luma and halved chroma are to be made
    for (int cy = 0; cy < height / 2; ++cy) {
        // Chroma row cy is centred between rows 2cy and 2cy+1 and reaches rows 2cy-3 .. 2cy+4.
        const int last = std::min(2 * cy + 4, height - 1);
        for (; next <= last; ++next)
        {
            const uint8_t* row = source.planes[0] + static_cast<ptrdiff_t>(next) * source.strides[0];
            bgraRowToLuma(row, dst[0] + static_cast<ptrdiff_t>(next) * dstStride[0], width);
            halfChroma(row, slot(0, next), slot(1, next), width);
        }
        for (int plane = 0; plane < 2; ++plane) {
            const int16_t* rows[kRing];
            // Past the top and bottom the edge row repeats, as in swscale.
            for (int k = 0; k < kRing; ++k) rows[k] = slot(plane, std::clamp(2 * cy - 3 + k, 0, height - 1));
            filterChromaRows(rows, dst[1 + plane] + static_cast<ptrdiff_t>(cy) * dstStride[1 + plane], chromaWidth);
        }
    }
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
