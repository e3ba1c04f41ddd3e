// The asset writer on synthetic samples: re-timing across pauses, the writer's start and
// stop rules, the level, and the files it leaves (read back with ffprobe).
#include "Common/ZRRecordService/ZRAssetWriter.h"

#include "Common/ZRAVRecordController.h"
#include "Common/ZRRecordService/RecordingProbe.h"
#include "Common/ZRRecordTypes.h"
#include "Platform/Capture/CaptureAudioDataOutput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureVideoDataOutput.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SerialQueue.h"
#include "Platform/Media/SampleBuffer.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kFps = 30;
constexpr int kSampleRate = 44100;

MediaTime ms(int64_t milliseconds) { return MediaTime::make(milliseconds, 1000); }

// The content moves with the index, so consecutive frames differ and the encoder has real changes
// to code. Values wrap at 256, which does no harm to a test picture. Rows are located by the
// stride because a row may be longer in memory than its 4 * 320 bytes of pixels.
std::shared_ptr<const VideoFrame> picture(int index)
{
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(kWidth, kHeight, PixelFormat::BGRA, &planes);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = planes[0] + static_cast<ptrdiff_t>(y) * frame->strides[0];
        for (int x = 0; x < kWidth; ++x) {
            row[4 * x + 0] = uint8_t(x + 4 * index);
            row[4 * x + 1] = uint8_t(y + 2 * index);
            row[4 * x + 2] = uint8_t((x ^ y) + index);
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

// The wave is computed from the running sample number, first + i, so consecutive buffers join
// without a jump. Both channels get the same value, interleaved: frame i occupies samples 2i and
// 2i + 1.
std::shared_ptr<const AudioPayload> tone(int frames, int64_t first)
{
    auto payload = std::make_shared<AudioPayload>();
    payload->sampleRate = kSampleRate;
    payload->channels = 2;
    payload->frameCount = frames;
    payload->samples.resize(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        payload->samples[2 * i] = payload->samples[2 * i + 1] =
            0.3f * float(std::sin(2 * M_PI * 440.0 * double(first + i) / kSampleRate));
    return payload;
}

// A test calls attach, then start, then feeds samples, then stop. The order matters: delivery
// needs the data outputs that attach creates, and stop removes them again, so a second recording
// has to begin with attach.
class AssetWriterTest : public ::testing::Test {
protected:
    void attach()
    {
        writer.addAudioDataOutput(&session, 1.0, kSampleRate);
        ASSERT_TRUE(writer.addVideoDataOutput(&session, QSizeF(kWidth, kHeight), kFps, 800));
    }
    // The base is taken after startWriter has returned and moved up to the next whole millisecond.
    // A clock of 5000.9 ms gives 5001, so a sample at offset zero is not earlier than the
    // recording's start.
    void start(qint64 mode, const QString& suffix = QStringLiteral(".mp4"))
    {
        path = TestSupport::makeTempDir("writer") + "/out" + suffix;
        writer.startWriter(&session, mode, path);
        // Samples carry capture times on the monotonic clock from the start on.
        // Milliseconds: sums with frame and sample times stay exact.
        base = MediaTime::make(MediaTime::monotonicNow().nanoseconds() / 1'000'000 + 1, 1000);
    }
    // A capture time this long after the start.
    MediaTime at(MediaTime sinceStart) const { return base + sinceStart; }
    // Rounds to whole microseconds, so a frame time of 1/30 s becomes 33333 µs. Tests that compare
    // times exactly use at() with fractions or milliseconds instead.
    MediaTime seconds(double s) const { return at(MediaTime::make(std::llround(s * 1e6), 1'000'000)); }
    // Each sample goes through the capture queue, as the data outputs deliver them.
    void deliver(CaptureOutput* output, std::shared_ptr<const SampleBuffer> sample)
    {
        // The call is synchronous: when it returns, the writer has dealt with the sample, and the
        // test can check its state at once without waiting.
        writer.captureQueue()->sync([&] { writer.captureOutput(output, sample, nullptr); });
    }
    void video(const MediaTime& pts, const MediaTime& duration = MediaTime::make(1, 30))
    {
        // The picture number advances with each frame delivered, even one that the writer holds or
        // drops.
        deliver(writer.captureVideoDataOutput().get(), SampleBuffer::makeVideo(picture(frameIndex++), {duration, pts, MediaTime::invalid()}));
    }
    void audio(const MediaTime& pts, const MediaTime& duration = ms(20))
    {
        // The frame count follows from the duration: 20 ms at 44100 Hz are 882 frames. The counter
        // then moves on by as many, which keeps the tone continuous over dropped buffers too.
        const int frames = int(std::lround(duration.seconds() * kSampleRate));
        deliver(writer.captureAudioDataOutput().get(), SampleBuffer::makeAudio(tone(frames, audioFrames), {duration, pts, MediaTime::invalid()}));
        audioFrames += frames;
    }
    // Video frames every 1/30 s and audio buffers every 20 ms over [from, to), in time order,
    // paced so that the encoder keeps up (the writer drops what its inputs cannot take).
    void feed(double from, double to, bool withVideo, bool withAudio)
    {
        // Times are sums of inexact steps. Fifty steps of 0.02 may end just below 1.0, and without
        // the 1e-9 margin the loop would deliver one more buffer. From 0 to 1 it gives 30 frames
        // and 50 buffers.
        double nextVideo = from, nextAudio = from;
        while ((withVideo && nextVideo < to - 1e-9) || (withAudio && nextAudio < to - 1e-9)) {
            // A frame goes first when both are due at the same time, and also once the audio has
            // reached the end. Otherwise the kind with the earlier time is next.
            const bool videoFirst = withVideo && nextVideo < to - 1e-9 && (!withAudio || nextVideo <= nextAudio || nextAudio >= to - 1e-9);
            if (videoFirst) {
                video(seconds(nextVideo), MediaTime::make(1, int32_t(kFps)));
                nextVideo += 1.0 / kFps;
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            } else {
                audio(seconds(nextAudio), ms(20));
                nextAudio += 0.02;
            }
        }
    }
    struct Result {
        bool called = false;
        bool success = false;
        bool onMainThread = false;
        std::optional<QString> location;
    };
    // The result is shared with the callback. If the wait ends after 10 seconds without an answer,
    // a late callback still writes to live memory, and the test sees called as false.
    Result stop()
    {
        auto result = std::make_shared<Result>();
        writer.stopWriter(&session, [result](bool success, const std::optional<QString>& location) {
            *result = {true, success, isMainThread(), location};
        });
        TestSupport::waitFor([result] { return result->called; }, 10000);
        return *result;
    }

    CaptureSession session;
    // Declared after the session, so it is destroyed first, while the session it was attached to
    // still exists.
    ZRAssetWriter writer;
    QString path;
    MediaTime base = MediaTime::zero();
    int frameIndex = 0;
    int64_t audioFrames = 0;
};

// The audio bit and the presence of a picture source decide the mode; screen and webcam count
// alike, alone or together. Audio by itself gives the audio mode, and without audio the answer is
// video only, even for no source at all.
TEST(RecordModeTest, SourcesGiveTheWritersMode)
{
    struct Case { qint64 sources; qint64 mode; };
    const Case cases[] = {
        {ZRRecordingSourceScreen | ZRRecordingSourceAudio, ZRRecordModeVideoAndAudio},
        {ZRRecordingSourceAudio, ZRRecordModeAudioOnly},
        {ZRRecordingSourceScreen, ZRRecordModeVideoOnly},
        {ZRRecordingSourceWebcam, ZRRecordModeVideoOnly},
        {ZRRecordingSourceScreen | ZRRecordingSourceWebcam, ZRRecordModeVideoOnly},
        {0, ZRRecordModeVideoOnly},
        {ZRRecordingSourceWebcam | ZRRecordingSourceAudio, ZRRecordModeVideoAndAudio},
        {7, ZRRecordModeVideoAndAudio},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRAVRecordController::recordModeForSources(c.sources), c.mode) << "sources " << c.sources;
}

// Movie mode: the worked example of two pauses, in milliseconds after the start. Pause and
// resume take the capture times at which they happened.
TEST_F(AssetWriterTest, TwoPausesAddUpToTheTotalPausedTime)
{
    attach();
    start(ZRRecordModeVideoAndAudio);
    audio(at(ms(9980)));                  // ends at 10.0
    EXPECT_TRUE(writer.hasAssetWriter()) << "the first audio sample creates the movie writer";
    // The time kept is the end of the last written sample, not its start: 9980 + 20 = 10000. The
    // next gap is measured from there.
    EXPECT_EQ(writer.lastAudio(), at(ms(10000)));
    EXPECT_EQ(writer.timeOffset().value, 0);

    writer.pause(at(ms(10000)));
    audio(at(ms(12000)));                 // captured while paused: dropped
    EXPECT_EQ(writer.lastAudio(), at(ms(10000)));
    writer.resume(at(ms(15000)));
    EXPECT_TRUE(writer.discont()) << "resuming does not close the gap";
    video(at(ms(15000)));                 // not the reference kind: held for the sound
    EXPECT_TRUE(writer.discont());
    EXPECT_FALSE(writer.lastVideo().isValid()) << "a held frame sets no end time";
    // Sound is the reference in this mode, so the gap is closed here: 15020 - 10000 = 5020.
    // Measured to the resume at 15000 it would be 5000, and a hole of 20 ms would stay in the
    // audio.
    audio(at(ms(15020)));
    EXPECT_FALSE(writer.discont());
    EXPECT_EQ(writer.timeOffset(), ms(5020));
    EXPECT_EQ(writer.lastAudio(), at(ms(10020))) << "written at 10.0, right where the audio stopped";
    EXPECT_FALSE(writer.lastVideo().isValid()) << "the frame captured before that sound is not written";
    // Written from 15040 - 5020 = 10020, one frame long. With an offset of its own the picture
    // would drift away from the sound at each pause.
    video(at(ms(15040)));
    EXPECT_EQ(writer.lastVideo(), at(ms(10020)) + MediaTime::make(1, 30)) << "video is shifted by the same offset";

    audio(at(ms(25000)));                 // written 19.98 .. 20.0
    EXPECT_EQ(writer.lastAudio(), at(ms(20000)));
    writer.pause(at(ms(25020)));
    writer.resume(at(ms(40000)));
    // After the first shift this sample would start at 40000 - 5020 = 34980, which is 14980 past
    // the last end at 20000. The new gap is added to the old offset, 5020 + 14980 = 20000, and
    // does not replace it.
    audio(at(ms(40000)));
    EXPECT_EQ(writer.timeOffset(), ms(20000)) << "5.02 + 14.98";
    EXPECT_EQ(writer.lastAudio(), at(ms(20020))) << "written at 20.0";
    stop();
}

TEST_F(AssetWriterTest, VideoOnlyResumeContinuesRightAfterTheLastFrame)
{
    attach();
    start(ZRRecordModeVideoOnly);
    // Thirty frames from 0 to 29/30 s, so the last one ends at 1.0 s. Fractions of 30 are kept
    // throughout, which lets the times be compared exactly.
    for (int i = 0; i < 30; ++i)
        video(at(MediaTime::make(i, 30)));
    const MediaTime endBeforePause = at(MediaTime::make(30, 30));
    EXPECT_EQ(writer.lastVideo(), endBeforePause);
    writer.pause(at(MediaTime::make(30, 30)));
    video(at(MediaTime::make(60, 30)));    // paused
    writer.resume(at(MediaTime::make(150, 30)));
    audio(at(ms(5000)));                  // audio is not the reference in video mode: dropped
    EXPECT_TRUE(writer.discont());
    // The gap runs from the last end, 30/30, to this frame at 150/30, so the offset is 120/30. The
    // frame is then written at 30/30, with no step between it and the one before the pause.
    video(at(MediaTime::make(150, 30)));   // 5.0 s
    EXPECT_FALSE(writer.discont());
    EXPECT_EQ(writer.timeOffset(), MediaTime::make(120, 30));
    EXPECT_EQ(writer.lastVideo(), endBeforePause + MediaTime::make(1, 30));
    video(at(MediaTime::make(151, 30)));
    EXPECT_EQ(writer.lastVideo(), endBeforePause + MediaTime::make(2, 30));
    const Result result = stop();
    EXPECT_TRUE(result.success);
}

TEST_F(AssetWriterTest, PauseBeforeAnyReferenceSampleMeasuresNoGap)
{
    attach();
    start(ZRRecordModeAudioOnly, ".m4a");
    writer.pause(at(ms(0)));
    writer.resume(at(ms(1)));
    // No sample was written before the pause, so there is no end time to measure from. The offset
    // stays zero, and the sound ends at 3000 + 20 = 3020 ms.
    audio(at(ms(3000)));
    EXPECT_FALSE(writer.discont());
    EXPECT_EQ(writer.timeOffset().value, 0);
    EXPECT_EQ(writer.lastAudio(), at(ms(3020))) << "written where it was captured";
    stop();
}

TEST_F(AssetWriterTest, PauseAndResumeOnlyFromTheirStates)
{
    attach();
    writer.pause();
    EXPECT_EQ(writer.state(), ZRRecordingStateStopped) << "a stopped writer does not pause";
    start(ZRRecordModeVideoOnly);
    // Resuming a running recording must not mark a discontinuity; the next sample would otherwise
    // have its distance to the last one cut out as if it were a pause.
    writer.resume();
    EXPECT_EQ(writer.state(), ZRRecordingStateRecording);
    EXPECT_FALSE(writer.discont());
    writer.pause();
    // The second call finds the writer paused already and changes nothing, so one resume is enough
    // to go on.
    writer.pause();
    EXPECT_EQ(writer.state(), ZRRecordingStatePaused);
    writer.resume();
    EXPECT_EQ(writer.state(), ZRRecordingStateRecording);
    EXPECT_TRUE(writer.discont());
    stop();
    EXPECT_EQ(writer.state(), ZRRecordingStateStopped);
}

TEST_F(AssetWriterTest, AudioLevelIsTheMeanOfTheChannels)
{
    EXPECT_EQ(writer.audioLevel(), -160.0f) << "no audio output: silence";
    attach();
    CaptureConnection* connection = writer.captureAudioDataOutput()->connectionWithMediaType(CaptureMediaType::Audio);
    connection->setAudioChannelCount(0);
    EXPECT_EQ(writer.audioLevel(), -160.0f) << "no channels: silence, not a division by zero";
    connection->setAudioChannelCount(2);
    const auto channels = connection->audioChannels();
    // The mean is taken of the decibel values themselves: (-20 - 40) / 2 = -30. Averaging the
    // power behind them would give about -23.
    channels[0]->setAveragePowerLevel(-20.0f);
    channels[1]->setAveragePowerLevel(-40.0f);
    EXPECT_FLOAT_EQ(writer.audioLevel(), -30.0f);
}

TEST_F(AssetWriterTest, StopBeforeAnySampleReportsNoFile)
{
    TestSupport::LogCapture log;
    attach();
    start(ZRRecordModeVideoAndAudio);
    // The first sample creates the movie writer, so here there is nothing to finish. The callback
    // still comes, on the main thread, with failure and without a location, so a caller waiting
    // for it is not left hanging.
    const Result result = stop();
    EXPECT_TRUE(result.called);
    EXPECT_TRUE(result.onMainThread);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.location.has_value());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(log.contains("Error = AVAssetWriterStatusUnknown"));
    EXPECT_FALSE(writer.captureAudioDataOutput()) << "the stop detaches the data outputs";
    EXPECT_FALSE(writer.captureVideoDataOutput());
    EXPECT_TRUE(session.outputs().isEmpty());
}

TEST_F(AssetWriterTest, MovieStoppedAfterAudioButBeforeVideoLeavesNoFile)
{
    attach();
    start(ZRRecordModeVideoAndAudio);
    // Sound alone creates the writer objects, but a movie needs a frame to begin with. Stopped
    // before one arrives, it ends as a failure and nothing stays on disk.
    feed(0, 0.2, false, true);
    EXPECT_TRUE(writer.hasAssetWriter());
    const Result result = stop();
    EXPECT_TRUE(result.called);
    EXPECT_TRUE(result.onMainThread);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(writer.hasAssetWriter()) << "the writer objects are dropped";
}

TEST_F(AssetWriterTest, MovieBeginsWithTheFirstFrameAfterTheFirstAudioSample)
{
    attach();
    start(ZRRecordModeVideoAndAudio);
    // These are the frames at 0, 33 and 67 ms, which is where the minimum of three held frames
    // below comes from. They lie before the first sound at 0.1 s and are discarded when it
    // arrives.
    feed(0, 0.1, true, false);            // held for the sound, which comes in time
    feed(0.1, 2.0, true, true);
    const Result result = stop();
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.location, path);
    EXPECT_TRUE(result.onMainThread);

    const QJsonObject probe = RecordingProbe::probe(path);
    const QJsonObject v = RecordingProbe::stream(probe, "video");
    const QJsonObject a = RecordingProbe::stream(probe, "audio");
    EXPECT_EQ(v.value("codec_name").toString(), "h264");
    EXPECT_EQ(v.value("profile").toString(), "High");
    // The level is given in tenths: 41 stands for H.264 level 4.1.
    EXPECT_EQ(v.value("level").toInt(), 41);
    EXPECT_EQ(v.value("width").toInt(), kWidth);
    EXPECT_EQ(v.value("height").toInt(), kHeight);
    EXPECT_EQ(a.value("codec_name").toString(), "aac");
    EXPECT_EQ(a.value("channels").toInt(), 2);
    EXPECT_EQ(a.value("sample_rate").toString(), "44100");
    EXPECT_NEAR(RecordingProbe::streamDuration(v), 1.9, 0.05) << "frames captured before the first sound are not in the file";
    // The picture runs from 0.1 to 2.0 s, and 1.9 s at 30 frames per second make 57 packets.
    EXPECT_NEAR(RecordingProbe::packetCount(v), 57, 2);
    EXPECT_GE(writer.counters().framesHeld, 3);
    const QStringList boxes = RecordingProbe::topLevelBoxes(path);
    ASSERT_TRUE(boxes.contains("moov") && boxes.contains("mdat"));
    // With the header in front, a player can begin before it has the whole file.
    EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << "movie header in front";
}

TEST_F(AssetWriterTest, MovieWhoseMicrophoneDeliversNothingKeepsTheVideo)
{
    TestSupport::LogCapture log;
    attach();
    start(ZRRecordModeVideoAndAudio);
    // No sound comes at all. The writer holds the first frames for a short while, then gives up
    // waiting and begins the file with the first of them, so all 2.5 s of picture are kept.
    feed(0, 2.5, true, false);
    const Result result = stop();
    ASSERT_TRUE(result.success);
    const QJsonObject probe = RecordingProbe::probe(path);
    const QJsonObject v = RecordingProbe::stream(probe, "video");
    EXPECT_EQ(v.value("codec_name").toString(), "h264");
    EXPECT_NEAR(RecordingProbe::streamDuration(v), 2.5, 0.05) << "the file starts on the first frame";
    EXPECT_NEAR(RecordingProbe::streamDuration(RecordingProbe::stream(probe, "audio")), 2.5, 0.05) << "silence beside it";
    int lines = 0;
    // The comparison adds 1 for each matching line. Exactly one is expected, since the decision is
    // made once and not for each frame.
    for (const QString& line : log.lines())
        lines += line.contains("the file starts on video alone");
    EXPECT_EQ(lines, 1);
    const auto counters = writer.counters();
    // At 30 frames per second 150 ms cover between four and five frames; six leaves room for the
    // edges.
    EXPECT_LE(counters.framesHeld, 6) << "held for about 150 ms";
    // The first kHeldAsCaptured held frames may keep their original buffers, and those beyond that
    // number must be copies. Holding more originals could leave the capture short of buffers while
    // the writer waits.
    EXPECT_GE(counters.framesHeldCopied, counters.framesHeld - ZRAssetWriter::kHeldAsCaptured)
        << "only the first held frames keep the capture's buffers";
}

TEST_F(AssetWriterTest, LateMicrophoneJoinsAMovieThatStartedOnVideo)
{
    attach();
    start(ZRRecordModeVideoAndAudio);
    feed(0, 1.5, true, false);            // the file starts on video at 0
    feed(1.5, 2.5, true, true);
    const Result result = stop();
    ASSERT_TRUE(result.success);
    const QJsonObject probe = RecordingProbe::probe(path);
    const QJsonObject a = RecordingProbe::stream(probe, "audio");
    EXPECT_NEAR(RecordingProbe::streamDuration(RecordingProbe::stream(probe, "video")), 2.5, 0.05);
    EXPECT_NEAR(RecordingProbe::streamDuration(a), 2.5, 0.05) << "silent until the sound came";
    // Both values are needed. A track that began with the first sound would start at 1.5 s and
    // last 1.0 s; here 1.5 s of silence and 1.0 s of sound make up 2.5 s from the very beginning.
    EXPECT_NEAR(a.value("start_time").toString().toDouble(), 0.0, 0.03);
}

// Each source delivers the same recording in its own way: at once, a little late, a second
// late, or in 2-second blocks. Video frames arrive as captured. Pause, resume and stop act on
// capture times, so every file holds the same 2 s of picture and sound.
TEST_F(AssetWriterTest, LateSoundKeepsItsPlaceAroundPausesAndTheStop)
{
    struct Case {
        const char* name;
        double delay;   // sound arrives this long after its block ends
        double blocks;  // or in blocks of this length (s), each at its end
        bool measuredOnSound;
    } cases[] = {
        {"prompt", 0.0, 0, true},
        {"50 ms late", 0.05, 0, true},
        {"a second late", 1.0, 0, false},
        {"two-second blocks", 0, 2.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop at the end of each case detaches the outputs, so each new recording has to
        // attach them again.
        attach();
        start(ZRRecordModeVideoAndAudio);
        frameIndex = 0;
        audioFrames = 0;
        enum Kind { Video, Audio, Pause, Resume, Stop };
        // A sample has two times: capture is stamped on it, and arrival only decides when it is
        // handed over. The writer has to place and cut samples by the first.
        struct Event { double arrival; Kind kind; double capture; };
        std::vector<Event> events;
        for (int i = 0; i / kFps < 4.0; ++i)
            events.push_back({i / kFps, Video, i / kFps});
        for (int i = 0; i * 0.02 < 4.0 - 1e-9; ++i) {
            const double end = (i + 1) * 0.02;
            // With blocks, a buffer arrives at the next multiple of the block length: the one
            // ending at 0.02 s comes at 2.0, the one ending at 2.02 s at 4.0. The small margin
            // keeps a buffer that ends at 2.0 in the first block when rounding has put it slightly
            // above.
            const double arrival = c.blocks > 0 ? std::ceil(end / c.blocks - 1e-9) * c.blocks : end + c.delay;
            events.push_back({arrival, Audio, i * 0.02});
        }
        events.push_back({1.0, Pause, 1.0});
        events.push_back({3.0, Resume, 3.0});
        events.push_back({4.0, Stop, 4.0});
        // Many events share an arrival time, and the stable sort keeps them in the order they were
        // added. A block of 100 buffers thus stays in capture order, and a frame or block arriving
        // together with a pause, resume or stop is delivered before it.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.arrival < b.arrival; });
        for (const Event& e : events) {
            switch (e.kind) {
            case Video:
                video(seconds(e.capture), MediaTime::make(1, int32_t(kFps)));
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                break;
            case Audio: audio(seconds(e.capture), ms(20)); break;
            case Pause: writer.pause(seconds(e.capture)); break;
            case Resume: writer.resume(seconds(e.capture)); break;
            // This fixes the end at 4.0 s of capture time without finishing the file. In the case
            // that is a second late, buffers captured before that point still arrive until 5.0 s
            // and belong in the recording; stop() after the loop completes it.
            case Stop: writer.markStop(seconds(e.capture)); break;
            }
        }
        const MediaTime offset = writer.timeOffset();
        const Result result = stop();
        ASSERT_TRUE(result.success);
        // The cut is from 1.0 to 3.0 s. If the gap is measured on the sound, its edges fall on
        // buffer limits, so it may differ by one buffer of 20 ms; otherwise it is the plain
        // difference between the resume and pause times.
        EXPECT_NEAR(offset.seconds(), 2.0, c.measuredOnSound ? 0.021 : 1e-6) << "the paused stretch";
        const QJsonObject probe = RecordingProbe::probe(path);
        const QJsonObject v = RecordingProbe::stream(probe, "video");
        const QJsonObject a = RecordingProbe::stream(probe, "audio");
        EXPECT_NEAR(RecordingProbe::streamDuration(v), 2.0, 0.05);
        EXPECT_NEAR(RecordingProbe::packetCount(v), 60, 2);
        EXPECT_NEAR(RecordingProbe::streamDuration(a), 2.0, 0.06);
        // The limit is two frame intervals, about 67 ms, plus 5 ms for rounded times. A single
        // lost frame passes; a pause left in the file does not.
        EXPECT_LE(RecordingProbe::largestGap(RecordingProbe::packetTimes(path, "v")), 2.0 / kFps + 0.005) << "no frozen stretch";
        // An AAC packet holds 1024 samples, about 23 ms at 44100 Hz, so the limit is two packets
        // and 5 ms, about 51 ms.
        EXPECT_LE(RecordingProbe::largestGap(RecordingProbe::packetTimes(path, "a")), 2 * 1024.0 / kSampleRate + 0.005);
    }
}

TEST_F(AssetWriterTest, PausedStretchLeavesNoGapInEitherTrack)
{
    attach();
    start(ZRRecordModeVideoAndAudio);
    feed(0, 1.0, true, true);
    writer.pause(seconds(1.0));
    feed(1.0, 3.0, true, true);           // dropped while paused
    writer.resume(seconds(3.0));
    feed(3.0, 4.0, true, true);
    const Result result = stop();
    ASSERT_TRUE(result.success);

    const QJsonObject probe = RecordingProbe::probe(path);
    EXPECT_NEAR(RecordingProbe::formatDuration(probe), 2.0, 0.15);
    const auto videoTimes = RecordingProbe::packetTimes(path, "v");
    const auto audioTimes = RecordingProbe::packetTimes(path, "a");
    // largestGap returns 0 for fewer than two packets, so an empty track would pass the gap checks
    // below. About 60 video and 86 audio packets are expected in 2 s.
    ASSERT_GT(videoTimes.size(), 50u);
    ASSERT_GT(audioTimes.size(), 50u);
    EXPECT_LE(RecordingProbe::largestGap(videoTimes), 2.0 / kFps + 0.005);
    EXPECT_LE(RecordingProbe::largestGap(audioTimes), 2 * 1024.0 / kSampleRate + 0.005);
}

TEST_F(AssetWriterTest, StopWhilePausedEndsWhereThePauseBegan)
{
    attach();
    start(ZRRecordModeVideoAndAudio);
    feed(0, 1.0, true, true);
    writer.pause(seconds(1.0));
    // Half a second arrives during the pause and no resume follows. The file must be about 1.0 s
    // long, not 1.5 s.
    feed(1.0, 1.5, true, true);
    const Result result = stop();
    ASSERT_TRUE(result.success);
    EXPECT_NEAR(RecordingProbe::formatDuration(RecordingProbe::probe(path)), 1.0, 0.12);
}

TEST_F(AssetWriterTest, AudioOnlyIsAacInTheM4vBrandedContainer)
{
    attach();
    start(ZRRecordModeAudioOnly, ".m4a");
    // The frames must neither create a second stream nor delay the sound, which is why they are
    // delivered here as well.
    feed(0, 1.0, true, true);             // frames have no track in an audio file
    const Result result = stop();
    ASSERT_TRUE(result.success);
    const QJsonObject probe = RecordingProbe::probe(path);
    EXPECT_EQ(RecordingProbe::streamCount(probe), 1);
    EXPECT_EQ(RecordingProbe::stream(probe, "audio").value("codec_name").toString(), "aac");
    // A brand always has four characters, so the space at the end belongs to it. The brand does
    // not follow the .m4a suffix of the file name.
    EXPECT_EQ(RecordingProbe::majorBrand(path), "M4V ");
    EXPECT_NEAR(RecordingProbe::formatDuration(probe), 1.0, 0.1);
}

TEST_F(AssetWriterTest, WriterThatCannotBeCreatedReportsTheFailureOnce)
{
    TestSupport::LogCapture log;
    attach();
    QStringList reasons;
    writer.setFailureHandler([&reasons](const QString& reason) { reasons << reason; });
    // The writer is started directly because start() would choose a folder that exists. The base
    // therefore has to be set here in the same way.
    writer.startWriter(&session, ZRRecordModeVideoOnly, QStringLiteral("/nonexistent-folder/x.mp4"));
    base = MediaTime::make(MediaTime::monotonicNow().nanoseconds() / 1'000'000 + 1, 1000);
    feed(0, 0.2, true, false);
    // Six frames arrive in 0.2 s and each finds no usable writer, but the handler hears of it
    // once. The stop afterwards still completes, with failure and no location.
    EXPECT_EQ(reasons.size(), 1);
    EXPECT_TRUE(log.contains("setupAssetWriter recordingMode=1 error="));
    const Result result = stop();
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.location.has_value());
}

} // namespace

TEST_F(AssetWriterTest, FramesMissingFromTheTimelineAreCountedAsDropped)
{
    attach();
    start(ZRRecordModeVideoOnly);
    // Frames 0-9 and 14-19 of a 30 frames/s timeline arrive, stamped a little off the grid
    // as grabs are; then a pause of which nothing counts; then frames 20-24 after it.
    // (10 ms into the recording, so that the earliest grab is not before its start)
    const auto jitter = [](int i) { return MediaTime::fromNanoseconds(10'000'000 + (i % 3 - 1) * 2'000'000); };
    // The jitter puts each frame 8, 10 or 12 ms behind its grid time, depending on i % 3. Frames 9
    // and 14 are thus about 171 ms apart, which is nearest to five intervals of 33.3 ms: four
    // frames are missing between them. Small shifts must not count as losses.
    for (int i = 0; i < 20; ++i) {
        if (i >= 10 && i < 14)
            continue;
        video(at(MediaTime::make(i, 30) + jitter(i)), MediaTime::make(1, 30));
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    // Ten frames before the hole and six after it.
    EXPECT_EQ(writer.videoFrameTally().written, 16);
    EXPECT_EQ(writer.videoFrameTally().dropped, 4);
    writer.pause(at(MediaTime::make(20, 30)));
    // The resume lies 10 ms before grid time 50, and frame 50 is stamped 12 ms after it, so all
    // five frames that follow fall inside the resumed recording.
    writer.resume(at(MediaTime::make(50, 30) - MediaTime::make(1, 100)));
    for (int i = 50; i < 55; ++i) {
        video(at(MediaTime::make(i, 30) + jitter(i)), MediaTime::make(1, 30));
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    const ZRAssetWriter::VideoFrameTally tally = writer.videoFrameTally();
    // The 16 frames from before and the 5 after the pause. Counting the pause by the grid would
    // have added about 30 dropped frames.
    EXPECT_EQ(tally.written, 21);
    EXPECT_EQ(tally.dropped, 4) << "the paused stretch is cut from the timeline, not dropped";
    EXPECT_TRUE(stop().success);
    EXPECT_EQ(writer.videoFrameTally().dropped, 4) << "the last recording's tally stays readable";
}
