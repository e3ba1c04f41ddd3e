/*
 * Checks that media times stay exact, or say so when they cannot. A time is a whole number of
 * ticks at a given timescale, with flags for validity, rounding and infinity. The tests start with
 * sums and differences, go on to invalid values, ordering, conversion and overflow, and end with
 * sample buffers, which carry such times beside a payload that retimed copies share. Several tests
 * run a table of cases through one loop. They share no state, so their order does not matter.
 */
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/SampleBuffer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Seconds are value / scale, so t(480, 48000) is 10 ms.
MediaTime t(int64_t value, int32_t scale) { return MediaTime::make(value, scale); }

struct ArithmeticCase {
    const char* name;
    MediaTime a, b;
    MediaTime sum, difference;  // compared exactly (value and timescale)
};

TEST(MediaTime, AddAndSubtractAreExactAcrossTimescales)
{
    // Different scales meet at their least common multiple: 480/48000 and 900/90000 both become
    // 7200/720000 and add up to 14400/720000. For nanoseconds and 44.1k that multiple,
    // 441,000,000,000, exceeds 32 bits, so the sum stays in nanoseconds, still exact because
    // 44100/44100 is a whole second. Results are not reduced: 10/30 stays 10/30.
    const ArithmeticCase cases[] = {
        {"third plus half", t(1, 3), t(1, 2), t(5, 6), t(-1, 6)},
        {"same scale", t(7, 30), t(3, 30), t(10, 30), t(4, 30)},
        {"ns and 44.1k", t(1'000'000'000, 1'000'000'000), t(44100, 44100), t(2'000'000'000, 1'000'000'000), t(0, 1'000'000'000)},
        {"48k and 90k", t(480, 48000), t(900, 90000), t(14400, 720000), t(0, 720000)},
        {"negative", t(-3, 4), t(1, 4), t(-2, 4), t(-4, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaTime sum = c.a + c.b;
        const MediaTime difference = c.a - c.b;
        EXPECT_TRUE(sum.isValid());
        EXPECT_TRUE(difference.isValid());
        EXPECT_EQ(MediaTime::compare(sum, c.sum), 0) << sum.value << "/" << sum.timescale;
        // compare() takes 2/4 and 1/2 as equal, so the chosen scale and the tick count need checks
        // of their own.
        EXPECT_EQ(sum.timescale, c.sum.timescale);
        EXPECT_EQ(sum.value, c.sum.value);
        EXPECT_EQ(MediaTime::compare(difference, c.difference), 0) << difference.value << "/" << difference.timescale;
        EXPECT_FALSE(sum.flags & MediaTime::HasBeenRounded);
    }
}

TEST(MediaTime, SumWithoutA32BitCommonTimescaleIsRoundedAndFlagged)
{
    // 1/30 s is no whole number of nanoseconds and lcm(30, 1e9) does not fit 32 bits.
    const MediaTime sum = t(1, 30) + t(33'333'333, 1'000'000'000);
    EXPECT_TRUE(sum.isValid());
    EXPECT_TRUE(sum.flags & MediaTime::HasBeenRounded);
    EXPECT_EQ(sum.timescale, 1'000'000'000);
    // 1/30 s is 33,333,333.33 ns and rounds to 33,333,333 before the other 33,333,333 is added.
    EXPECT_EQ(sum.value, 66'666'666);
}

TEST(MediaTime, WorkedPauseExampleAddsUpExactly)
{
    // Captured times on the nanosecond clock; the offset of two pauses is 5.02 + 14.98 = 20 s.
    const MediaTime lastAudio1 = MediaTime::fromSeconds(10.0, 1'000'000'000);
    // 15.02 has no exact double, so the equality with 502/100 below holds only if fromSeconds
    // lands on exactly 15,020,000,000 ticks.
    const MediaTime resume1 = MediaTime::fromSeconds(15.02, 1'000'000'000);
    MediaTime offset = resume1 - lastAudio1;
    EXPECT_EQ(offset, MediaTime::make(502, 100));
    const MediaTime resume2 = MediaTime::fromSeconds(40.0, 1'000'000'000);
    // The earlier offset comes off first, so only the new part is added: 40 - 5.02 = 34.98, less
    // 20 leaves 14.98. Without that step the first pause would count twice.
    const MediaTime gap2 = (resume2 - offset) - MediaTime::make(20, 1);
    offset = offset + gap2;
    EXPECT_EQ(offset, MediaTime::make(20, 1));
    EXPECT_EQ(resume2 - offset, MediaTime::make(20, 1));
}

TEST(MediaTime, InvalidInGivesInvalidOut)
{
    const MediaTime valid = t(1, 2);
    const MediaTime invalids[] = {MediaTime::invalid(), MediaTime{0, 0, 0, 0}, MediaTime::make(5, 0), MediaTime::make(5, -3)};
    for (const MediaTime& bad : invalids) {
        EXPECT_FALSE(bad.isValid());
        EXPECT_FALSE((bad + valid).isValid());
        EXPECT_FALSE((valid + bad).isValid());
        EXPECT_FALSE((bad - valid).isValid());
        EXPECT_FALSE((valid - bad).isValid());
        EXPECT_FALSE(bad.convertScale(1000).isValid());
        EXPECT_TRUE(std::isnan(bad.seconds()));
        // An integer has no NaN, so an invalid time reads as 0 here, the same as a real time zero;
        // only isValid() tells them apart.
        EXPECT_EQ(bad.nanoseconds(), 0);
    }
    // The writer's "zero offset" starts as value 0, timescale 0: not valid.
    MediaTime offset;
    offset.value = 0;
    offset.timescale = 0;
    EXPECT_FALSE(offset.isValid());
    EXPECT_FALSE(valid.convertScale(0).isValid());
}

TEST(MediaTime, ComparesAcrossTimescales)
{
    struct Case { MediaTime a, b; int expected; };
    // Invalid sorts below finite times and, unlike NaN, equals itself, so the order stays usable
    // for sorting. The infinities lie beyond even INT64_MAX and INT64_MIN seconds.
    const Case cases[] = {
        {t(1, 3), t(1, 2), -1},
        {t(2, 4), t(1, 2), 0},
        {t(30, 30), t(1'000'000'000, 1'000'000'000), 0},
        {t(1'000'000'001, 1'000'000'000), t(1, 1), 1},
        {t(-1, 2), t(0, 1), -1},
        {MediaTime::invalid(), t(-100, 1), -1},
        {MediaTime::invalid(), MediaTime::invalid(), 0},
        {MediaTime::positiveInfinity(), t(INT64_MAX, 1), 1},
        {MediaTime::negativeInfinity(), t(INT64_MIN, 1), -1},
        // Large values whose cross products overflow 64 bits still compare right.
        {t(INT64_MAX, 1'000'000'000), t(INT64_MAX - 1, 1'000'000'000), 1},
        {t(INT64_MAX / 3, 999'999'999), t(INT64_MAX / 3, 1'000'000'000), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MediaTime::compare(c.a, c.b), c.expected) << c.a.value << "/" << c.a.timescale << " vs " << c.b.value << "/" << c.b.timescale;
        // Swapping the operands must flip the sign, which also runs each special value through the
        // other side.
        EXPECT_EQ(MediaTime::compare(c.b, c.a), -c.expected);
    }
    EXPECT_TRUE(t(1, 3) < t(1, 2));
    EXPECT_TRUE(t(1, 2) == t(45000, 90000));
    EXPECT_TRUE(t(1, 2) >= t(45000, 90000));
    EXPECT_TRUE(t(1, 2) != t(1, 3));
}

TEST(MediaTime, ConversionsRoundToNearestTick)
{
    struct Case { MediaTime in; int32_t scale; int64_t value; bool rounded; };
    // Nearest applies to negatives too: -2/3 s at 1000 is -666.67 and gives -667, where truncation
    // would give -666. The flag is set only when a fraction was lost, so 1/3 at 90000 is a clean
    // 30000.
    const Case cases[] = {
        {t(1, 3), 90000, 30000, false},
        {t(1, 30), 1000, 33, true},
        {t(2, 3), 1000, 667, true},
        {t(-2, 3), 1000, -667, true},
        {t(123'456'789, 1'000'000'000), 90000, 11111, true},
        {t(44100, 44100), 48000, 48000, false},
    };
    for (const auto& c : cases) {
        const MediaTime out = c.in.convertScale(c.scale);
        EXPECT_EQ(out.value, c.value);
        EXPECT_EQ(out.timescale, c.scale);
        EXPECT_EQ(bool(out.flags & MediaTime::HasBeenRounded), c.rounded);
        EXPECT_EQ(c.in.valueInTimescale(c.scale), c.value);
    }
    EXPECT_EQ(MediaTime::fromNanoseconds(1'500'000'000).seconds(), 1.5);
    EXPECT_EQ(MediaTime::fromSeconds(1.5, 48000).value, 72000);
    EXPECT_EQ(t(3, 2).nanoseconds(), 1'500'000'000);
    // A monotonic timestamp of a machine up for a year keeps nanosecond precision in seconds().
    const int64_t yearNs = int64_t(365) * 24 * 3600 * 1'000'000'000 + 123;
    // Doubles near 31,536,000 are about 3.7 ns apart. The closest one is within 0.1 ns of the true
    // value, so a 1 ns tolerance already rejects its neighbours.
    EXPECT_NEAR(MediaTime::fromNanoseconds(yearNs).seconds() - 365.0 * 24 * 3600, 123e-9, 1e-9);
    const MediaTime now = MediaTime::monotonicNow();
    EXPECT_TRUE(now.isValid());
    EXPECT_EQ(now.timescale, 1'000'000'000);
}

TEST(MediaTime, InfinitiesPropagate)
{
    EXPECT_EQ(MediaTime::compare(MediaTime::positiveInfinity() + t(1, 1), MediaTime::positiveInfinity()), 0);
    // Opposite infinities have no meaningful sum, so the result is indefinite rather than either
    // of them.
    EXPECT_TRUE((MediaTime::positiveInfinity() + MediaTime::negativeInfinity()).flags & MediaTime::Indefinite);
    EXPECT_TRUE((t(1, 1) - MediaTime::positiveInfinity()).flags & MediaTime::NegativeInfinity);
    // Overflow becomes infinity rather than wrapping round.
    EXPECT_TRUE((t(INT64_MAX, 1) + t(INT64_MAX, 1)).flags & MediaTime::PositiveInfinity);
}

TEST(SampleBuffer, RetimedCopySharesThePayloadAndKeepsTheOriginal)
{
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(64, 32, PixelFormat::BGRA, &planes);
    ASSERT_NE(planes[0], nullptr);
    // A row of 64 BGRA pixels needs 256 bytes; the stride may be larger, so code walking the rows
    // must step by it and not by the width.
    EXPECT_GE(frame->strides[0], 64 * 4);
    const SampleTimingInfo timing{t(1, 30), t(10, 1), MediaTime::invalid()};
    const auto video = SampleBuffer::makeVideo(frame, timing);
    const auto copy = SampleBuffer::createCopyWithNewTiming(*video, {{t(1, 30), t(10, 1) - t(5, 1), MediaTime::invalid()}});
    // Comparing pointers, not contents, proves that retiming did not duplicate the pixels.
    EXPECT_EQ(copy->imageBuffer().get(), frame.get());
    EXPECT_EQ(copy->presentationTimeStamp(), t(5, 1));
    EXPECT_EQ(video->presentationTimeStamp(), t(10, 1));
    EXPECT_EQ(copy->duration(), t(1, 30));
    EXPECT_EQ(copy->numSamples(), 1);
    EXPECT_EQ(copy->mediaType(), SampleMediaType::Video);
    EXPECT_EQ(copy->audioData(), nullptr);

    auto payload = std::make_shared<AudioPayload>();
    payload->sampleRate = 48000;
    payload->channels = 2;
    payload->frameCount = 480;
    // 480 frames of 2 interleaved channels make 960 floats; numSamples() below counts the frames,
    // not the floats.
    payload->samples.assign(960, 0.25f);
    const auto audio = SampleBuffer::makeAudio(payload, {MediaTime::invalid(), t(3, 1), MediaTime::invalid()});
    EXPECT_EQ(audio->duration(), t(480, 48000));  // frameCount / sampleRate filled in
    EXPECT_EQ(audio->numSamples(), 480);
    const auto shifted = SampleBuffer::createCopyWithNewTiming(*audio, {{audio->duration(), t(1, 1), MediaTime::invalid()}});
    EXPECT_EQ(shifted->audioData().get(), payload.get());
    EXPECT_EQ(shifted->presentationTimeStamp(), t(1, 1));
    EXPECT_EQ(shifted->mediaType(), SampleMediaType::Audio);
    EXPECT_EQ(shifted->imageBuffer(), nullptr);
    EXPECT_EQ(audio->presentationTimeStamp(), t(3, 1));
    // Several entries: the buffer's duration is their sum, its time the first one's.
    const auto split = SampleBuffer::createCopyWithNewTiming(*audio, {{t(240, 48000), t(1, 1), {}}, {t(240, 48000), t(1, 1) + t(240, 48000), {}}});
    // Two halves of 240/48000, 5 ms each, give back the original 10 ms.
    EXPECT_EQ(split->duration(), t(480, 48000));
    EXPECT_EQ(split->presentationTimeStamp(), t(1, 1));
}

} // namespace
