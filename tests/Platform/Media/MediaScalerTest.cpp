/*
 * Sends small grey pictures through MediaScaler and reads back BGRA levels, to check full and
 * limited range, repeated pictures and an impossible size. GreyPicture holds planes and strides in
 * the form scale takes, and bgraLevels converts one and returns a level per row. The warning test
 * replaces libav's log callback, which is global to the process, so it has to restore the default
 * before it ends.
 */
#include "Platform/Media/MediaScaler.h"

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Atomic because libav may log from more than one thread.
std::atomic<int> g_warnings{0};

void countWarnings(void*, int level, const char* format, va_list arguments)
{
    // Libav's level numbers rise as messages matter less, so this drops info and debug output.
    if (level > AV_LOG_WARNING)
        return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    if (std::strstr(line, "deprecated pixel format"))
        ++g_warnings;
}

// A grey 4:2:0 picture: each row of the luma plane one level, chroma neutral.
struct GreyPicture {
    static constexpr int kWidth = 64, kHeight = 4;
    std::vector<uint8_t> y = std::vector<uint8_t>(kWidth * kHeight), u = std::vector<uint8_t>(kWidth * kHeight / 4, 128),
                         v = std::vector<uint8_t>(kWidth * kHeight / 4, 128);
    // These point into the vectors above and so must be declared after them. A copy would still
    // point into the original's vectors, so pass a GreyPicture by reference.
    const uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
    int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    explicit GreyPicture(std::initializer_list<uint8_t> rows)
    {
        // Give at most kHeight levels, as a fifth row would be written past the end of y. Rows not
        // given stay 0.
        int row = 0;
        for (uint8_t level : rows)
            std::memset(y.data() + (row++) * kWidth, level, kWidth);
    }
};

// The blue channel of the middle pixel of each row, after conversion to BGRA at the same size.
std::vector<int> bgraLevels(MediaScaler& scaler, const GreyPicture& picture, AVPixelFormat format, bool fullRange)
{
    std::vector<uint8_t> out(GreyPicture::kWidth * GreyPicture::kHeight * 4);
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {GreyPicture::kWidth * 4, 0, 0, 0};
    EXPECT_TRUE(scaler.scale({picture.planes, picture.strides, GreyPicture::kWidth, GreyPicture::kHeight, format, fullRange},
                             {dst, dstStrides, GreyPicture::kWidth, GreyPicture::kHeight, AV_PIX_FMT_BGRA}, SWS_POINT));
    std::vector<int> levels;
    // Neutral chroma makes blue, green and red equal, so one channel shows the grey. Row 1 is read
    // at (64 + 32) * 4 = 384.
    for (int row = 0; row < GreyPicture::kHeight; ++row)
        levels.push_back(out[(row * GreyPicture::kWidth + GreyPicture::kWidth / 2) * 4]);
    return levels;
}

} // namespace

TEST(MediaScaler, RangesAreHonouredWhateverWayTheyAreSaid)
{
    const GreyPicture picture{0, 16, 235, 255};
    const struct {
        const char* name;
        AVPixelFormat format;
        bool fullRange;
        std::vector<int> expected;
    } cases[] = {
        {"a camera's full-range YUVJ420P", AV_PIX_FMT_YUVJ420P, false, {0, 16, 235, 255}},
        {"YUV420P marked full range", AV_PIX_FMT_YUV420P, true, {0, 16, 235, 255}},
        {"limited-range YUV420P", AV_PIX_FMT_YUV420P, false, {0, 0, 255, 255}},
    };
    // Limited range maps 16 to 0 and 235 to 255 and clamps what lies outside, so 0 and 16 both
    // give 0. A new scaler per case keeps one case's context from serving the next.
    for (const auto& c : cases) {
        MediaScaler scaler;
        const std::vector<int> levels = bgraLevels(scaler, picture, c.format, c.fullRange);
        ASSERT_EQ(levels.size(), c.expected.size());
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_NEAR(levels[i], c.expected[i], 1) << c.name << ", row " << i;
    }
}

// A camera's pictures come one after another in YUVJ420P: the context is built once and swscale
// has nothing to warn about (given the format as it stands, it rebuilt and warned for each).
TEST(MediaScaler, FullRangeCameraPicturesReuseOneContextWithoutWarnings)
{
    av_log_set_callback(countWarnings);
    g_warnings = 0;
    const GreyPicture picture{10, 100, 200, 250};
    // One scaler serves the whole loop; a new one per picture would have no context to reuse.
    MediaScaler scaler;
    for (int i = 0; i < 30; ++i)
        bgraLevels(scaler, picture, AV_PIX_FMT_YUVJ420P, false);
    av_log_set_callback(av_log_default_callback);
    EXPECT_EQ(g_warnings.load(), 0);
}

TEST(MediaScaler, AConversionSwscaleCannotMakeIsRefused)
{
    const GreyPicture picture{0, 0, 0, 0};
    MediaScaler scaler;
    std::vector<uint8_t> out(16);
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {16, 0, 0, 0};
    // The planes are real but the source size is 0 x 0, so scale has to return false.
    EXPECT_FALSE(scaler.scale({picture.planes, picture.strides, 0, 0, AV_PIX_FMT_YUV420P, false},
                              {dst, dstStrides, 2, 2, AV_PIX_FMT_BGRA}, SWS_POINT));
}
