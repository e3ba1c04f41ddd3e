/*
 * Checks the converter's YUV output against swscale's conversion of the same BGRA picture and
 * against known values for flat colours. A test builds a converter for one output size, has it
 * make the frame, then passes a picture and that frame to convert and checks its bool result too.
 * The pictures are synthetic and repeatable. Comparisons with swscale allow one level for
 * rounding, while solid screen colours are also held to exact values.
 */
#include "MediaTestSupport.h"

#include "Platform/Media/MediaFrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Lets unique_ptr own an AVFrame. av_frame_free takes the pointer's address because it also clears
// it; here that clears only the local copy f.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// swscale's own conversion of the same picture, as the reference; bicubic is ffmpeg's default.
FramePtr referenceConversion(const VideoFrame& source, int flags = SWS_POINT)
{
    FramePtr out(av_frame_alloc());
    out->format = AV_PIX_FMT_YUV420P;
    out->width = source.width;
    out->height = source.height;
    // Format and size must be set first, as the planes and line sizes are derived from them. The
    // alignment of 64 can make a line longer than the width, so later reads step by linesize.
    EXPECT_EQ(av_frame_get_buffer(out.get(), 64), 0);
    // Source and target have the same size, so luma is not resampled; the filter flag matters for
    // chroma, which is halved both ways.
    SwsContext* sws = sws_getContext(source.width, source.height, AV_PIX_FMT_BGRA, source.width, source.height, AV_PIX_FMT_YUV420P,
                                     flags, nullptr, nullptr, nullptr);
    const uint8_t* src[4] = {source.planes[0], nullptr, nullptr, nullptr};
    const int srcStride[4] = {source.strides[0], 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, source.height, out->data, out->linesize);
    sws_freeContext(sws);
    return out;
}

// Width and height count samples of the chosen plane, so callers halve both for chroma, and
// padding past the width is not compared. Each frame steps by its own linesize, as the two may be
// aligned differently.
int largestDifference(const AVFrame& a, const AVFrame& b, int plane, int width, int height)
{
    int largest = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            largest = std::max(largest, std::abs(int(a.data[plane][y * a.linesize[plane] + x]) - int(b.data[plane][y * b.linesize[plane] + x])));
    return largest;
}

// A varied picture that is constant over each 2 x 2 block, so that any chroma siting gives the same.
std::shared_ptr<const VideoFrame> blockyPattern(int width, int height)
{
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(width, height, PixelFormat::BGRA, &planes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = planes[0] + y * frame->strides[0] + 4 * x;
            // Integer halving gives the four pixels of a block the same bx and by: x 6 and x 7
            // both give 3. The products below wrap at 256, so bx 37 gives blue 259 - 256 = 3.
            const int bx = x / 2, by = y / 2;
            p[0] = uint8_t(bx * 7);
            p[1] = uint8_t(by * 5 + bx);
            p[2] = uint8_t((bx ^ by) * 3);
            p[3] = 255;
        }
    return frame;
}

TEST(MediaFrameConverter, ScreenPicturesMatchTheReferenceConversion)
{
    // Same-size BGRA takes the direct path; it must agree with swscale to within rounding.
    struct Case { const char* name; std::shared_ptr<const VideoFrame> picture; };
    // solidPicture takes blue first, so 0, 0, 255 is red.
    const Case cases[] = {
        {"moving pattern", MediaTestSupport::movingPattern(1280, 720, 5)},
        {"odd multiple of 16 wide", MediaTestSupport::movingPattern(1366, 768, 2)},
        {"varied chroma", blockyPattern(640, 360)},
        {"white", MediaTestSupport::solidPicture(64, 32, 255, 255, 255)},
        {"black", MediaTestSupport::solidPicture(64, 32, 0, 0, 0)},
        {"red", MediaTestSupport::solidPicture(64, 32, 0, 0, 255)},
        {"blue", MediaTestSupport::solidPicture(64, 32, 255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoFrame& source = *c.picture;
        MediaFrameConverter converter(source.width, source.height, true);
        FramePtr ours(converter.makeFrame());
        ASSERT_TRUE(ours);
        ASSERT_TRUE(converter.convert(source, ours.get()));
        const FramePtr reference = referenceConversion(source);
        // Luma has one sample per pixel in both frames, so the point-sampled reference serves
        // here.
        EXPECT_LE(largestDifference(*ours, *reference, 0, source.width, source.height), 1);
        // Chroma is filtered as ffmpeg's default (bicubic) conversion filters it.
        const FramePtr bicubic = referenceConversion(source, SWS_BICUBIC);
        EXPECT_LE(largestDifference(*ours, *bicubic, 1, source.width / 2, source.height / 2), 1);
        EXPECT_LE(largestDifference(*ours, *bicubic, 2, source.width / 2, source.height / 2), 1);
    }
    // Known values: white is Y 235, black Y 16, both with neutral chroma.
    MediaFrameConverter converter(64, 32, true);
    FramePtr frame(converter.makeFrame());
    ASSERT_TRUE(converter.convert(*MediaTestSupport::solidPicture(64, 32, 255, 255, 255), frame.get()));
    EXPECT_EQ(frame->data[0][0], 235);
    EXPECT_EQ(frame->data[1][0], 128);
    // The same frame is filled again, so black has to overwrite the white of the call before;
    // stale luma would still read 235.
    ASSERT_TRUE(converter.convert(*MediaTestSupport::solidPicture(64, 32, 0, 0, 0), frame.get()));
    EXPECT_EQ(frame->data[0][0], 16);
    EXPECT_EQ(frame->data[2][0], 128);
}

// A hard picture for the chroma filter: fine noise, sharp colour edges and smooth gradients,
// with flat patches whose colour must come out exact.
std::shared_ptr<const VideoFrame> chromaTestPicture(int width, int height)
{
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(width, height, PixelFormat::BGRA, &planes);
    // A fixed seed gives the same noise in each run, so a failing sample can be found again.
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = planes[0] + y * frame->strides[0] + 4 * x;
            if (x < width / 3) {  // noise
                // Unsigned arithmetic wraps by definition. The channels take the upper three bytes
                // of state, because the low bits of such a generator repeat after short periods.
                state = state * 1664525u + 1013904223u;
                p[0] = uint8_t(state >> 24);
                p[1] = uint8_t(state >> 16);
                p[2] = uint8_t(state >> 8);
            } else if (x < 2 * width / 3) {  // flat saturated patches with sharp edges, odd sizes
                // Patches are 13 x 11 pixels, so some edges cut through 2 x 2 chroma blocks. At x
                // 130, y 25 the sum is 10 + 2 = 12, and 12 % 4 = 0 picks the first colour, which
                // is blue in B, G, R order.
                const int patch = (x / 13 + y / 11) % 4;
                const uint8_t colours[4][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {40, 200, 230}};
                std::memcpy(p, colours[patch], 3);
            } else {  // smooth gradients
                p[0] = uint8_t(x * 255 / width);
                p[1] = uint8_t(y * 255 / height);
                // Red climbs by 3 per pixel along both axes and wraps: x + y = 85 gives 255, but
                // 86 gives 258 & 255 = 2, so this part has steep edges as well.
                p[2] = uint8_t(((x + y) * 3) & 0xff);
            }
            p[3] = 255;
        }
    return frame;
}

TEST(MediaFrameConverter, ScreenChromaMatchesTheDefaultFilterAndKeepsFlatColoursExact)
{
    // Several sizes: whole and partial vector steps, and a picture little taller than the filter.
    const struct { int width, height; } sizes[] = {{1920, 1080}, {366, 202}, {64, 10}};
    // Chroma planes are half the size each way: 366 x 202 gives 183 x 101 samples, and 64 x 10
    // leaves just 5 rows.
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const auto picture = chromaTestPicture(size.width, size.height);
        MediaFrameConverter converter(size.width, size.height, false);
        FramePtr ours(converter.makeFrame());
        ASSERT_TRUE(converter.convert(*picture, ours.get()));
        const FramePtr reference = referenceConversion(*picture, SWS_BICUBIC);
        for (int plane = 1; plane <= 2; ++plane) {
            SCOPED_TRACE(plane);
            EXPECT_LE(largestDifference(*ours, *reference, plane, size.width / 2, size.height / 2), 1);
            // No bias of note either (swscale's own vector code rounds a little low: about 0.1 level).
            double total = 0;
            // The differences keep their sign here. A plane that is one level low throughout
            // passes the limit above, but its mean of -1 fails this one.
            for (int y = 0; y < size.height / 2; ++y)
                for (int x = 0; x < size.width / 2; ++x)
                    total += ours->data[plane][y * ours->linesize[plane] + x] - reference->data[plane][y * reference->linesize[plane] + x];
            EXPECT_LT(std::abs(total / (size.width / 2 * (size.height / 2))), 0.2);
        }
    }
    // Flat colours, the whole picture one colour: exact BT.601 limited-range chroma everywhere.
    const struct { uint8_t b, g, r; int cb, cr; } flats[] = {
        {0, 0, 255, 90, 240}, {255, 0, 0, 240, 110}, {0, 255, 0, 54, 34}, {128, 128, 128, 128, 128}, {230, 200, 40, 165, 56},
    };
    // For pure red, Cb = 128 - 0.148 * 255 = 90.3, so 90, and Cr = 128 + 0.439 * 255 = 239.9, so
    // 240. In grey the channel weights cancel out, which leaves 128 for both.
    for (const auto& f : flats) {
        SCOPED_TRACE(std::to_string(f.r) + "," + std::to_string(f.g) + "," + std::to_string(f.b));
        MediaFrameConverter converter(96, 40, false);
        FramePtr frame(converter.makeFrame());
        ASSERT_TRUE(converter.convert(*MediaTestSupport::solidPicture(96, 40, f.b, f.g, f.r), frame.get()));
        // The whole 48 x 20 plane is checked, borders included, where a filter lacks neighbours on
        // one side. ASSERT stops at the first bad sample instead of reporting hundreds.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 48; ++x) {
                ASSERT_EQ(frame->data[1][y * frame->linesize[1] + x], f.cb) << x << "," << y;
                ASSERT_EQ(frame->data[2][y * frame->linesize[2] + x], f.cr) << x << "," << y;
            }
    }
}

TEST(MediaFrameConverter, ConvertsEveryCapturedFormat)
{
    // Every byte 128 is mid grey in each format; full-range formats map it to limited range.
    const struct { PixelFormat format; int luma; } cases[] = {
        {PixelFormat::BGRA, 126},   {PixelFormat::YUYV422, 128},  {PixelFormat::YUV420P, 128}, {PixelFormat::YUVJ420P, 126},
        {PixelFormat::YUV422P, 128}, {PixelFormat::YUVJ422P, 126}, {PixelFormat::NV12, 128},
    };
    // Full range to limited is 16 + 128 * 219 / 255 = 125.9, hence luma 126 for BGRA and the J
    // formats. The others are taken as limited range already and keep 128.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        std::array<uint8_t*, 3> planes{};
        auto picture = VideoFrame::allocate(160, 90, c.format, &planes);
        // The 4:2:0 formats have 45 chroma rows for 90 picture rows, the 4:2:2 ones have 90.
        // Filling 90 rows of a 45-row plane would write past its end.
        const bool halfHeightChroma = c.format == PixelFormat::YUV420P || c.format == PixelFormat::YUVJ420P || c.format == PixelFormat::NV12;
        for (int p = 0; p < 3; ++p)
            if (planes[p]) std::memset(planes[p], 128, size_t(picture->strides[p]) * (p > 0 && halfHeightChroma ? 45 : 90));
        // Into a wider output, so that both paths (direct and swscale) and the bars are used.
        MediaFrameConverter converter(320, 90, true);
        FramePtr frame(converter.makeFrame());
        ASSERT_TRUE(converter.convert(*picture, frame.get()));
        // Centred in its own proportions, the picture covers x 80 to 239 of the 320, so x 160 lies
        // inside it and x 10 in the left bar. Chroma is read at half the coordinates, 80 and 22.
        EXPECT_NEAR(frame->data[0][45 * frame->linesize[0] + 160], c.luma, 1);
        EXPECT_NEAR(frame->data[1][22 * frame->linesize[1] + 80], 128, 1);
        EXPECT_NEAR(frame->data[2][22 * frame->linesize[2] + 80], 128, 1);
        EXPECT_EQ(frame->data[0][45 * frame->linesize[0] + 10], 16);  // bar
        MediaFrameConverter same(160, 90, true);
        FramePtr direct(same.makeFrame());
        ASSERT_TRUE(same.convert(*picture, direct.get()));
        EXPECT_NEAR(direct->data[0][45 * direct->linesize[0] + 80], c.luma, 1);
    }
}

// convert has to return false when the picture has no size, when it has a size but no pixels, and
// when there is no frame to write to.
TEST(MediaFrameConverter, RefusesUnusablePictures)
{
    MediaFrameConverter converter(64, 32, true);
    FramePtr frame(converter.makeFrame());
    VideoFrame empty;
    EXPECT_FALSE(converter.convert(empty, frame.get()));
    VideoFrame noPixels;
    // The size equals the converter's, which leaves the missing pixels as the reason to refuse.
    noPixels.width = 64;
    noPixels.height = 32;
    EXPECT_FALSE(converter.convert(noPixels, frame.get()));
    EXPECT_FALSE(converter.convert(*MediaTestSupport::solidPicture(64, 32, 1, 2, 3), nullptr));
}

} // namespace
