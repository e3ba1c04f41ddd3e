/*
 * Runs MediaFileWriter from end to end: synthetic pictures and tones go in, and ffprobe, ffmpeg
 * and the file's box list tell what came out. A typical test builds a Recording, calls
 * startWriting(), starts the session, appends samples and finishes; the inputs report no room
 * before the session has started. The session start is a monotonic time, and sample times are
 * offsets from it. Feeding outpaces real time, so the helpers wait for room, except where dropping
 * is the subject. Finishing is asynchronous and its handler arrives on another thread.
 */
#include "MediaTestSupport.h"
#include "TestSupport.h"

#include "Platform/Media/MediaFileWriter.h"
#include "Platform/Media/MediaFileWriterInput.h"
#include "Platform/Media/MediaFileWriterInputPixelBufferAdaptor.h"
#include "Platform/Media/MediaFrameConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace MediaTestSupport;

namespace {

// One writer with its inputs. The members of a track that Options leaves out stay null, and all of
// them do when create() refuses the path.
struct Recording {
    std::shared_ptr<MediaFileWriter> writer;
    std::shared_ptr<MediaFileWriterInput> video;
    std::shared_ptr<MediaFileWriterInput> audio;
    std::shared_ptr<MediaFileWriterInputPixelBufferAdaptor> adaptor;
};

// Tests name only the fields they change, as in {.audio = false, .width = 1920}. Designated
// initializers must follow the declaration order, so moving a field here can break those calls.
struct Options {
    MediaFileType type = MediaFileType::MPEG4;
    bool video = true;
    bool audio = true;
    int width = 640;
    int height = 360;
    int fps = 30;
    int kbps = 2000;
    double sampleRate = 44100;
};

// Starts the writer's session at this moment, which it returns.
MediaTime startSessionNow(MediaFileWriter& writer)
{
    const MediaTime start = MediaTime::monotonicNow();
    writer.startSessionAtSourceTime(start);
    return start;
}

Recording makeRecording(const QString& path, const Options& o)
{
    Recording r;
    QString error;
    r.writer = MediaFileWriter::create(path, o.type, &error);
    EXPECT_TRUE(r.writer) << error.toStdString();
    // EXPECT_TRUE does not leave the function, so a null writer needs this return before the code
    // below uses it.
    if (!r.writer) return r;
    if (o.video) {
        MediaVideoOutputSettings vs;
        vs.width = o.width;
        vs.height = o.height;
        vs.averageBitRate = o.kbps * 1000;
        // The interval counts frames, so using the frame rate asks for a key frame at least once a
        // second.
        vs.maxKeyFrameInterval = o.fps;
        EXPECT_TRUE(r.writer->canApplyOutputSettings(vs));
        r.video = MediaFileWriterInput::create(vs);
        r.video->setExpectsMediaDataInRealTime(true);
        r.video->setMediaTimeScale(o.fps);
        EXPECT_TRUE(r.writer->canAddInput(r.video));
        r.writer->addInput(r.video);
        // The size given here is that of the output; pictures appended later may have another one,
        // and are then fitted into it.
        r.adaptor = MediaFileWriterInputPixelBufferAdaptor::create(r.video, {PixelFormat::YUYV422, o.width, o.height});
    }
    if (o.audio) {
        MediaAudioOutputSettings as;
        as.sampleRate = o.sampleRate;
        EXPECT_TRUE(r.writer->canApplyOutputSettings(as));
        r.audio = MediaFileWriterInput::create(as);
        r.audio->setExpectsMediaDataInRealTime(true);
        EXPECT_TRUE(r.writer->canAddInput(r.audio));
        r.writer->addInput(r.audio);
    }
    return r;
}

// Tests feed faster than real time but want every sample: wait for room.
bool appendWhenReady(const std::shared_ptr<MediaFileWriterInput>& input, const std::shared_ptr<const SampleBuffer>& sample)
{
    // Gives up after 20000 sleeps of 1 ms, at least 20 s. The append is then tried anyway and its
    // refusal returned, so a stuck writer fails the test instead of hanging it.
    for (int i = 0; i < 20000 && !input->isReadyForMoreMediaData(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return input->appendSampleBuffer(sample);
}

// Returns true once the handler has run, and false when the writer refuses to finish or the
// handler does not come within 60 s. Whether the file is good has to be read from status().
bool finish(const std::shared_ptr<MediaFileWriter>& writer)
{
    std::atomic<bool> done{false};
    std::atomic<bool> onCallerThread{false};
    const auto caller = std::this_thread::get_id();
    if (!writer->finishWritingWithCompletionHandler([&] {
            // Set before done, so that the value is final when the waiting thread sees done.
            onCallerThread = std::this_thread::get_id() == caller;
            done = true;
        }))
        return false;
    const bool finished = TestSupport::waitFor([&] { return done.load(); }, 60000);
    // This holds as well for a writer that has already finished: it may answer at once, but not
    // from inside the call.
    EXPECT_FALSE(onCallerThread.load());
    return finished;
}

// The time is kept as a fraction: frame 1 at 30 fps is exactly 1/30 s, and no rounding adds up
// over a long run of frames.
MediaTime frameTime(const MediaTime& start, int index, int fps) { return start + MediaTime::make(index, fps); }

std::shared_ptr<const SampleBuffer> videoSample(std::shared_ptr<const VideoFrame> frame, const MediaTime& pts, int fps)
{
    return SampleBuffer::makeVideo(std::move(frame), {MediaTime::make(1, fps), pts, MediaTime::invalid()});
}

// 10 ms buffers of a tone, `seconds` long, starting at `start` (+ `offsetFrames` of the rate).
int feedAudio(const std::shared_ptr<MediaFileWriterInput>& input, const MediaTime& start, int rate, int channels,
              int64_t firstFrame, int64_t frames)
{
    // Counts buffers, not frames, and only those the input accepted.
    int appended = 0;
    // 441 frames at 44100 Hz, 480 at 48000 Hz.
    const int chunk = rate / 100;
    // Only whole buffers are sent, so a length that is no multiple of chunk is rounded up: 14700
    // frames at 44100 Hz become 34 buffers, 14994 frames. firstFrame may be negative, which places
    // sound before `start`.
    for (int64_t f = firstFrame; f < firstFrame + frames; f += chunk) {
        // Passing f lets the tone continue across buffers instead of starting its wave anew in
        // each.
        const auto payload = tone(rate, channels, chunk, f);
        const auto sample = SampleBuffer::makeAudio(payload, {MediaTime::make(chunk, rate), start + MediaTime::make(f, rate), MediaTime::invalid()});
        appended += appendWhenReady(input, sample) ? 1 : 0;
    }
    return appended;
}

// ffprobe writes some numbers as JSON strings, such as durations, and others as plain numbers,
// such as the width; this takes both.
double number(const QJsonValue& v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); }

QString readAll(const QString& path)
{
    QFile f(path);
    // Latin-1 maps each byte to one character, so a binary file can be searched for text without
    // any byte being lost or merged.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

TEST(MediaFileWriter, StatusValues)
{
    // Pins the numbers themselves, so that reordering the enum fails here.
    EXPECT_EQ(MediaFileWriter::StatusUnknown, 0);
    EXPECT_EQ(MediaFileWriter::StatusWriting, 1);
    EXPECT_EQ(MediaFileWriter::StatusCompleted, 2);
    EXPECT_EQ(MediaFileWriter::StatusFailed, 3);
    EXPECT_EQ(MediaFileWriter::StatusCancelled, 4);
}

TEST(MediaFileWriter, WritesHighProfileVideoAndStereoAacWithTheHeaderFirst)
{
    const QString path = TestSupport::makeTempDir("movie") + "/2026-12-22 10.00.00.mp4";
    // The rest comes from the defaults in Options: 30 fps, 2000 kbit/s and 44100 Hz, the figures
    // the checks further down look for.
    Recording r = makeRecording(path, {.width = 1280, .height = 720});
    ASSERT_TRUE(r.writer);
    EXPECT_FALSE(r.video->isReadyForMoreMediaData());  // not before writing starts
    ASSERT_TRUE(r.writer->startWriting()) << r.writer->errorText().toStdString();
    EXPECT_EQ(r.writer->status(), MediaFileWriter::StatusWriting);
    EXPECT_FALSE(r.video->isReadyForMoreMediaData());  // nor before the session starts
    const MediaTime start = startSessionNow(*r.writer);

    int appended = 0;
    for (int i = 0; i < 60; ++i) {
        appended += appendWhenReady(r.video, videoSample(movingPattern(1280, 720, i), frameTime(start, i, 30), 30)) ? 1 : 0;
        // At 44100 Hz one picture lasts 1470 frames, so each call covers three pictures, 4410
        // frames, and begins exactly where the one before ended.
        if (i % 3 == 0) feedAudio(r.audio, start, 44100, 2, int64_t(i) * 1470, 4410);  // 0.1 s ahead of the picture
    }
    EXPECT_EQ(appended, 60);
    ASSERT_TRUE(finish(r.writer));
    EXPECT_EQ(r.writer->status(), MediaFileWriter::StatusCompleted) << r.writer->errorText().toStdString();
    EXPECT_EQ(r.video->writtenCount(), 60);

    // The second argument has the frames counted by decoding, which nb_read_frames below depends
    // on.
    const QJsonObject info = probe(path, true);
    ASSERT_FALSE(info.isEmpty());
    const QJsonObject video = streamOfType(info, "video");
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("profile").toString(), "High");
    // ffprobe gives the H.264 level times ten, so 41 is level 4.1.
    EXPECT_EQ(video.value("level").toInt(), 41);
    EXPECT_EQ(video.value("width").toInt(), 1280);
    EXPECT_EQ(video.value("height").toInt(), 720);
    EXPECT_EQ(video.value("pix_fmt").toString(), "yuv420p");
    EXPECT_EQ(number(video.value("nb_read_frames")), 60);
    // 60 pictures at 30 fps.
    EXPECT_NEAR(number(video.value("duration")), 2.0, 0.05);
    const QJsonObject audio = streamOfType(info, "audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    EXPECT_EQ(audio.value("channels").toInt(), 2);
    EXPECT_EQ(audio.value("sample_rate").toString(), "44100");
    EXPECT_NEAR(number(info.value("format").toObject().value("duration")), 2.0, 0.1);
    EXPECT_EQ(info.value("format").toObject().value("tags").toObject().value("major_brand").toString(), "isom");

    const QStringList boxes = topLevelBoxes(path);
    ASSERT_TRUE(boxes.contains("moov") && boxes.contains("mdat")) << boxes.join(' ').toStdString();
    EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << boxes.join(' ').toStdString();

    // The encoder's own record of its settings: average bit rate and key-frame interval.
    const QString bytes = readAll(path);
    EXPECT_TRUE(bytes.contains("rc=abr")) << "no ABR";
    // The space after the number is part of the check: without it, bitrate=20000 would match too.
    EXPECT_TRUE(bytes.contains("bitrate=2000 ")) << "bit rate not applied";
    EXPECT_TRUE(bytes.contains("keyint=30 ")) << "key-frame interval not applied";

    // At most one second between key frames.
    int code = -1;
    // ffprobe prints one line of flags per packet here, and a key frame's line starts with K.
    const QString packets = TestSupport::runProgram("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=flags",
                                                               "-of", "csv=p=0", path}, &code);
    ASSERT_EQ(code, 0);
    int sinceKey = 0, longest = 0, keys = 0;
    for (const QString& flags : packets.split('\n', Qt::SkipEmptyParts)) {
        if (flags.startsWith('K')) {
            ++keys;
            sinceKey = 0;
        } else {
            // Counts the packets since the last key frame. With an interval of 30 at most 29 can
            // follow one, hence the limit below, and 60 pictures then need at least two key
            // frames.
            longest = std::max(longest, ++sinceKey);
        }
    }
    EXPECT_GE(keys, 2);
    EXPECT_LT(longest, 30);
}

// When the decoded sound of a file first becomes audible (s), from ffmpeg's own decoding.
double firstSoundAt(const QString& path)
{
    QProcess ffmpeg;
    // Decodes to raw 16-bit mono at 8000 Hz, so that sample i is heard at i / 8000 s.
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"});
    if (!ffmpeg.waitForFinished(30000))
        return -1;
    const QByteArray pcm = ffmpeg.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        if (std::abs(samples[i]) > 1000)
            return double(i) / 8000;
    return -1;
}

TEST(MediaFileWriter, PlacesSoundAtItsCaptureTimeBesideThePicture)
{
    // Sound that starts later than the picture is heard later in the file (the track begins
    // with the file, silent until then); sound from before the session start is cut at it.
    const struct { const char* name; double audioStart; double expectedStart; } cases[] = {
        {"together", 0.0, 0.0},
        {"sound half a second later", 0.5, 0.5},
        {"sound from before the start", -0.3, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestSupport::makeTempDir("sync") + "/sync.mp4";
        Recording r = makeRecording(path, Options{});
        ASSERT_TRUE(r.writer->startWriting());
        const MediaTime start = startSessionNow(*r.writer);
        for (int i = 0; i < 45; ++i) appendWhenReady(r.video, videoSample(movingPattern(640, 360, i), frameTime(start, i, 30), 30));
        // First audio frame relative to the session start: 0, 22050 or -13230 in the three cases.
        const int64_t first = std::llround(c.audioStart * 44100);
        // Taking `first` off the length makes each case end at frame 66150, 1.5 s, where the 45
        // pictures end too. The case from before the start sends 79380 frames, of which the first
        // 13230 have to be cut.
        feedAudio(r.audio, start, 44100, 2, first, 66150 - first);  // up to 1.5 s
        ASSERT_TRUE(finish(r.writer));
        const QJsonObject audio = streamOfType(probe(path), "audio");
        // Late sound must not show as a late track: its start time stays 0, and only the audible
        // part moves.
        EXPECT_NEAR(number(audio.value("start_time")), 0.0, 0.03);
        EXPECT_NEAR(firstSoundAt(path), c.expectedStart, 0.03);
        EXPECT_NEAR(number(audio.value("start_time")) + number(audio.value("duration")), 1.5, 0.05);
    }
}

TEST(MediaFileWriter, AudioOnlyFileCarriesTheM4VBrandAndFillsGaps)
{
    const QString path = TestSupport::makeTempDir("audio") + "/2026-12-22 10.00.01.m4a";
    Recording r = makeRecording(path, {.type = MediaFileType::AppleM4V, .video = false});
    ASSERT_TRUE(r.writer);
    ASSERT_TRUE(r.writer->startWriting());
    const MediaTime start = startSessionNow(*r.writer);
    // 48 kHz mono capture into 44.1 kHz stereo; 0.5 s of buffers go missing in the middle.
    feedAudio(r.audio, start, 48000, 1, 0, 48000);
    // The first call ends at frame 48000 (1.0 s) and this one covers 72000 to 96000 (1.5 to 2.0
    // s). The track lasts 2.0 s only if the hole is filled; closing it up would give 1.5 s.
    feedAudio(r.audio, start, 48000, 1, 72000, 24000);
    ASSERT_TRUE(finish(r.writer));
    EXPECT_EQ(r.writer->status(), MediaFileWriter::StatusCompleted);

    const QJsonObject info = probe(path);
    const QJsonObject format = info.value("format").toObject();
    // A brand is four characters long, so the trailing space belongs to it.
    EXPECT_EQ(format.value("tags").toObject().value("major_brand").toString(), "M4V ");
    EXPECT_EQ(format.value("nb_streams").toInt(), 1);
    const QJsonObject audio = streamOfType(info, "audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    EXPECT_EQ(audio.value("channels").toInt(), 2);
    EXPECT_EQ(audio.value("sample_rate").toString(), "44100");
    EXPECT_NEAR(number(audio.value("duration")), 2.0, 0.05);
    const QStringList boxes = topLevelBoxes(path);
    EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << boxes.join(' ').toStdString();
}

TEST(MediaFileWriter, FitsPicturesOfAnotherAspectBetweenBlackBars)
{
    struct Case {
        const char* name;
        int sourceWidth, sourceHeight, width, height;
        QRect picture;  // where the source must land
    };
    // For 640x480 in 1280x720 the height decides: 720 / 480 = 1.5, so the width becomes 960 and
    // 320 columns remain, 160 on each side. For 1280x720 in 640x480 the width decides: the scale
    // is 0.5, the height 360, and 60 rows remain above and below.
    const Case cases[] = {
        {"4:3 into 16:9", 640, 480, 1280, 720, QRect(160, 0, 960, 720)},
        {"16:9 into 4:3", 1280, 720, 640, 480, QRect(0, 60, 640, 360)},
        {"same aspect, smaller", 320, 180, 640, 360, QRect(0, 0, 640, 360)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rectangle is checked by itself before anything is encoded, which tells an error in
        // the geometry from one in the conversion.
        EXPECT_EQ(MediaFrameConverter::aspectFitRect({c.sourceWidth, c.sourceHeight}, {c.width, c.height}), c.picture);
        const QString path = TestSupport::makeTempDir("fit") + "/fit.mp4";
        Recording r = makeRecording(path, {.audio = false, .width = c.width, .height = c.height});
        ASSERT_TRUE(r.writer->startWriting());
        const MediaTime start = startSessionNow(*r.writer);
        const auto white = solidPicture(c.sourceWidth, c.sourceHeight, 255, 255, 255);
        for (int i = 0; i < 5; ++i) {
            // appendWhenReady() takes samples, not pictures, so its wait is repeated here for the
            // adaptor.
            for (int k = 0; k < 20000 && !r.video->isReadyForMoreMediaData(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(r.adaptor->appendPixelBuffer(white, frameTime(start, i, 30)));
        }
        ASSERT_TRUE(finish(r.writer));
        const QByteArray luma = firstFrameLuma(path, c.width, c.height);
        ASSERT_EQ(luma.size(), c.width * c.height);
        // One byte per pixel, row after row without padding. The cast to uint8_t matters where
        // char is signed: white would otherwise read as a negative number.
        auto at = [&](int x, int y) { return int(uint8_t(luma[y * c.width + x])); };
        const QRect p = c.picture;
        // Inside (away from the edges, where the codec blurs): white; outside: black.
        for (int y = p.top() + 8; y < p.bottom() - 8; y += 17) {
            for (int x = p.left() + 8; x < p.right() - 8; x += 23) {
                // White is 235 and black 16 in limited-range video; 220 here and 24 below leave
                // room for coding errors.
                ASSERT_GE(at(x, y), 220) << x << "," << y;
            }
        }
        for (int y = 0; y < c.height; y += 11) {
            for (int x = 0; x < c.width; x += 13) {
                // Points within 8 pixels of the picture's edge are left out by both loops. In the
                // case of equal aspect no point lies outside, so only the white check applies.
                if (x < p.left() - 8 || x > p.right() + 8 || y < p.top() - 8 || y > p.bottom() + 8) {
                    ASSERT_LE(at(x, y), 24) << x << "," << y;
                }
            }
        }
    }
}

TEST(MediaFileWriter, AspectFitRectKeepsEvenEdges)
{
    struct Case { QSize source, target; QRect expected; };
    // Rounding goes to even numbers. 1366x768 at 1280 wide gives a height of 719.6, which becomes
    // 720. 3x1000 at 480 high gives a width of 1.44, which becomes 2, and the centred left edge
    // 319 moves to 318. A source without area gives an empty rectangle.
    const Case cases[] = {
        {{1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
        {{1366, 768}, {1280, 720}, {0, 0, 1280, 720}},
        {{1001, 1001}, {640, 480}, {80, 0, 480, 480}},
        {{3, 1000}, {640, 480}, {318, 0, 2, 480}},
        {{0, 10}, {640, 480}, {}},
    };
    for (const auto& c : cases) {
        const QRect r = MediaFrameConverter::aspectFitRect(c.source, c.target);
        EXPECT_EQ(r, c.expected) << c.source.width() << "x" << c.source.height();
        if (!r.isEmpty()) {
            // Chroma in yuv420p is shared by blocks of 2x2 pixels, so an odd edge would cut
            // through a block.
            EXPECT_EQ(r.left() % 2 + r.top() % 2 + r.width() % 2 + r.height() % 2, 0);
            EXPECT_LE(r.left() + r.width(), c.target.width());
            EXPECT_LE(r.top() + r.height(), c.target.height());
        }
    }
}

TEST(MediaFileWriter, AFullInputDropsInsteadOfBlocking)
{
    // Set up before the writer, so that the first message about a full queue is captured too.
    TestSupport::LogCapture log;
    const QString path = TestSupport::makeTempDir("full") + "/full.mp4";
    Recording r = makeRecording(path, {.audio = false, .width = 1920, .height = 1080});
    ASSERT_TRUE(r.writer->startWriting());
    const MediaTime start = startSessionNow(*r.writer);
    // One picture is made ahead and used for all samples, so that drawing does not slow the loop
    // and give the encoder time to catch up.
    const auto frame = movingPattern(1920, 1080, 1);
    // As the capture does: one readiness check per sample, the sample dropped when not ready.
    int accepted = 0, refusedWhileNotReady = 0;
    double longestMs = 0;
    for (int i = 0; i < 120; ++i) {
        const auto before = std::chrono::steady_clock::now();
        const bool ready = r.video->isReadyForMoreMediaData();
        // When the input is not ready, && skips the append altogether.
        const bool ok = ready && r.video->appendSampleBuffer(videoSample(frame, frameTime(start, i, 30), 30));
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
        accepted += ok;
        refusedWhileNotReady += !ready;
        EXPECT_EQ(ok, ready);
    }
    EXPECT_GT(refusedWhileNotReady, 0);
    // No append was made for these samples, so it is the readiness check answering no that counts
    // the drop. Code that asks and then gives the sample up must not count it again.
    EXPECT_EQ(r.video->droppedCount(), refusedWhileNotReady);
    EXPECT_EQ(accepted, 120 - refusedWhileNotReady);
    EXPECT_LT(longestMs, 50.0);  // an append only queues a reference
    // An append into a full queue without asking first is refused the same way.
    const int64_t refusedBefore = r.video->droppedCount();
    bool refused = false;
    // Indexes from 200 up go on after the 120 above, so the timeline still moves forward. Several
    // tries may be needed, since the encoder keeps emptying the queue meanwhile.
    for (int k = 0; k < 100 && !refused; ++k)
        refused = !r.video->appendSampleBuffer(videoSample(frame, frameTime(start, 200 + k, 30), 30));
    EXPECT_TRUE(refused);
    // The loop ends at the first refusal, so exactly one more drop is counted.
    EXPECT_EQ(r.video->droppedCount(), refusedBefore + 1);
    ASSERT_TRUE(finish(r.writer));
    EXPECT_EQ(r.writer->status(), MediaFileWriter::StatusCompleted);
    // Dropped samples leave no trace in the file: it decodes to just the pictures the input says
    // were written.
    EXPECT_EQ(number(streamOfType(probe(path, true), "video").value("nb_read_frames")), r.video->writtenCount());
    // One line when dropping starts, not one per dropped sample.
    const QStringList lines = log.lines();
    const int fullLines = int(std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains("queue full"); }));
    EXPECT_GE(fullLines, 1);
    // Dropping may stop and start again as room comes and goes, so more than one line is allowed,
    // but no more than there were refusals.
    EXPECT_LT(fullLines, refusedWhileNotReady + 1);
    EXPECT_LE(fullLines, 10);
}

TEST(MediaFileWriter, LeavesNoFileWhenNothingWasWritten)
{
    enum class Step { NeverStarted, NoSample, OnlySamplesBeforeTheSession, OnlyAudioInAMovie, Cancelled };
    const struct { const char* name; Step step; } cases[] = {
        {"never started", Step::NeverStarted},
        {"started, no sample", Step::NoSample},
        {"only samples before the session start", Step::OnlySamplesBeforeTheSession},
        {"cancelled after samples", Step::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestSupport::makeTempDir("empty") + "/empty.mp4";
        Recording r = makeRecording(path, Options{});
        if (c.step == Step::NeverStarted) {
            bool called = false;
            // Before startWriting() there is nothing to finish: the call returns false and drops
            // the handler, so code that waits for the handler must check the result first.
            EXPECT_FALSE(r.writer->finishWritingWithCompletionHandler([&] { called = true; }));
            EXPECT_FALSE(called);
            EXPECT_EQ(r.writer->status(), MediaFileWriter::StatusUnknown);
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        ASSERT_TRUE(r.writer->startWriting());
        const MediaTime start = startSessionNow(*r.writer);
        if (c.step == Step::OnlySamplesBeforeTheSession) {
            // These pictures lie 1/30 to 3/30 s before the session start. The sound below runs
            // from 1.0 to 0.5 s before it, so nothing of either track is left once they are cut
            // there.
            for (int i = 1; i <= 3; ++i)
                appendWhenReady(r.video, videoSample(movingPattern(64, 64, i), start - MediaTime::make(i, 30), 30));
            feedAudio(r.audio, start - MediaTime::make(1, 1), 44100, 2, 0, 22050);
        }
        if (c.step == Step::Cancelled) {
            for (int i = 0; i < 3; ++i) appendWhenReady(r.video, videoSample(movingPattern(640, 360, i), frameTime(start, i, 30), 30));
            // Cancelling takes effect before the call returns: the status and the missing file are
            // checked at once, and no finish follows.
            r.writer->cancelWriting();
            EXPECT_EQ(r.writer->status(), MediaFileWriter::StatusCancelled);
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_FALSE(r.video->isReadyForMoreMediaData());
            continue;
        }
        ASSERT_TRUE(finish(r.writer));
        // A recording without content ends as failed with an error text, not as completed with an
        // empty file.
        EXPECT_EQ(r.writer->status(), MediaFileWriter::StatusFailed);
        EXPECT_FALSE(r.writer->errorText().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(r.video->isReadyForMoreMediaData());
        // A finished writer calls a later handler at once and stays as it is.
        ASSERT_TRUE(finish(r.writer));
        EXPECT_EQ(r.writer->status(), MediaFileWriter::StatusFailed);
    }
}

TEST(MediaFileWriter, KeepsOnlyFramesThatMoveTheTimelineForward)
{
    const QString path = TestSupport::makeTempDir("order") + "/order.mp4";
    Recording r = makeRecording(path, {.audio = false});
    ASSERT_TRUE(r.writer->startWriting());
    const MediaTime start = startSessionNow(*r.writer);
    // -2 lies before the session start, the second 0 repeats a time, and 2 comes after 3. That
    // leaves 0, 1, 3, 4 and 5, five frames.
    const struct { int index; bool kept; } frames[] = {
        {-2, false}, {0, true}, {0, false}, {1, true}, {3, true}, {2, false}, {4, true}, {5, true},
    };
    int expected = 0;
    for (const auto& f : frames) {
        // The append succeeds for the unwanted frames too; they are dropped later, so only
        // writtenCount() shows what got into the file. The + 3 keeps the pattern index positive
        // for -2.
        EXPECT_TRUE(appendWhenReady(r.video, videoSample(movingPattern(640, 360, f.index + 3), frameTime(start, f.index, 30), 30)));
        expected += f.kept;
    }
    // Samples the input cannot use are refused outright.
    EXPECT_FALSE(r.video->appendSampleBuffer(SampleBuffer::makeAudio(tone(44100, 2, 441, 0), {{}, start, {}})));
    // A sample without a valid time has no place on the timeline, so here the append itself says
    // no, as it does for sound given to a video input.
    EXPECT_FALSE(r.video->appendSampleBuffer(videoSample(movingPattern(64, 64, 0), MediaTime::invalid(), 30)));
    EXPECT_FALSE(r.adaptor->appendPixelBuffer(nullptr, start));
    ASSERT_TRUE(finish(r.writer));
    EXPECT_EQ(r.video->writtenCount(), expected);
    const QJsonObject video = streamOfType(probe(path, true), "video");
    EXPECT_EQ(number(video.value("nb_read_frames")), expected);
    // The five frames still span 0.2 s, because the missing frame 2 leaves a gap in time rather
    // than pulling the later ones forward.
    EXPECT_NEAR(number(video.value("duration")), 6.0 / 30, 0.01);  // 0 .. 5, plus the last frame's length
}

TEST(MediaFileWriter, RefusesPathsThatWouldLoseOrMisplaceData)
{
    const QString dir = TestSupport::makeTempDir("paths");
    QFile existing(dir + "/taken.mp4");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    // An empty path, a relative one, one in a folder that does not exist and one whose file has
    // content are refused by create() itself, before any input is added.
    const struct { QString path; bool accepted; } cases[] = {
        {"", false},
        {"relative.mp4", false},
        {dir + "/missing/x.mp4", false},
        {dir + "/taken.mp4", false},
        {dir + "/with: colon and space.mp4", true},
    };
    for (const auto& c : cases) {
        QString error;
        const auto writer = MediaFileWriter::create(c.path, MediaFileType::MPEG4, &error);
        EXPECT_EQ(bool(writer), c.accepted) << c.path.toStdString();
        // The error text is set exactly when the writer is refused.
        EXPECT_EQ(error.isEmpty(), c.accepted) << error.toStdString();
        if (!writer) continue;
        // The colon must not be read as a protocol: the file lands at exactly that path.
        MediaVideoOutputSettings vs;
        vs.width = 320;
        vs.height = 240;
        vs.averageBitRate = 500000;
        vs.maxKeyFrameInterval = 30;
        auto input = MediaFileWriterInput::create(vs);
        writer->addInput(input);
        ASSERT_TRUE(writer->startWriting()) << writer->errorText().toStdString();
        const MediaTime start = startSessionNow(*writer);
        // A single picture is enough for a file that completes.
        EXPECT_TRUE(appendWhenReady(input, videoSample(movingPattern(320, 240, 0), start, 30)));
        ASSERT_TRUE(finish(writer));
        EXPECT_EQ(writer->status(), MediaFileWriter::StatusCompleted);
        EXPECT_TRUE(QFileInfo::exists(c.path));
    }
    // Read at the end, so it also shows that the refused create() did not truncate the file.
    EXPECT_EQ(readAll(dir + "/taken.mp4"), "keep me");
}

TEST(MediaFileWriter, RefusesSettingsAndInputsItCannotWrite)
{
    const auto writer = MediaFileWriter::create(TestSupport::makeTempDir("settings") + "/s.mp4", MediaFileType::MPEG4);
    ASSERT_TRUE(writer);
    MediaVideoOutputSettings vs;
    vs.width = 1280;
    vs.height = 720;
    vs.averageBitRate = 8000000;
    vs.maxKeyFrameInterval = 30;
    EXPECT_TRUE(writer->canApplyOutputSettings(vs));
    // Each variant is a copy of accepted settings with one field changed, so a refusal can only
    // come from that field.
    auto noRate = vs;
    noRate.averageBitRate = 0;
    EXPECT_FALSE(writer->canApplyOutputSettings(noRate));
    auto noSize = vs;
    noSize.height = 0;
    EXPECT_FALSE(writer->canApplyOutputSettings(noSize));
    MediaAudioOutputSettings as;
    for (double rate : {44100.0, 48000.0, 22050.0}) {
        as.sampleRate = rate;
        EXPECT_TRUE(writer->canApplyOutputSettings(as)) << rate;
    }
    // Zero is no rate, 44100.5 is not a whole number, and 1000 Hz is lower than any rate AAC
    // defines.
    for (double rate : {0.0, 44100.5, 1000.0}) {
        as.sampleRate = rate;
        EXPECT_FALSE(writer->canApplyOutputSettings(as)) << rate;
    }
    const auto first = MediaFileWriterInput::create(vs);
    const auto second = MediaFileWriterInput::create(vs);
    EXPECT_TRUE(writer->canAddInput(first));
    writer->addInput(first);
    // Adding the same input twice is refused, even though its settings were accepted a moment ago.
    EXPECT_FALSE(writer->canAddInput(first));
    EXPECT_FALSE(writer->canAddInput(second));  // one video track
    EXPECT_FALSE(writer->canAddInput(nullptr));
    // An adaptor passes on pictures, so over an audio input create() gives null instead of an
    // object that fails later.
    EXPECT_EQ(MediaFileWriterInputPixelBufferAdaptor::create(MediaFileWriterInput::create(MediaAudioOutputSettings{}), {}), nullptr);
}

TEST(MediaFileWriter, ASecondFinishCallsBackOnceTheFileIsComplete)
{
    const QString path = TestSupport::makeTempDir("twice") + "/twice.mp4";
    Recording r = makeRecording(path, {.audio = false, .width = 1280, .height = 720});
    ASSERT_TRUE(r.writer->startWriting());
    const MediaTime start = startSessionNow(*r.writer);
    for (int i = 0; i < 10; ++i) appendWhenReady(r.video, videoSample(movingPattern(1280, 720, i), frameTime(start, i, 30), 30));
    std::atomic<int> calls{0};
    // -1 is none of the status values, so a handler that never ran cannot pass for one that did.
    std::atomic<int64_t> statusAtSecond{-1};
    ASSERT_TRUE(r.writer->finishWritingWithCompletionHandler([&] { ++calls; }));
    // Asked for right after the first request, very likely while the file is still being made. It
    // must be accepted, and its handler held back until the file is complete.
    ASSERT_TRUE(r.writer->finishWritingWithCompletionHandler([&] {
        statusAtSecond = r.writer->status();
        // Counted last, so that the status is already stored when the waiting thread sees 2.
        ++calls;
    }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return calls.load() == 2; }, 60000));
    EXPECT_EQ(statusAtSecond.load(), MediaFileWriter::StatusCompleted);
    EXPECT_EQ(number(streamOfType(probe(path, true), "video").value("nb_read_frames")), 10);
}

TEST(MediaFileWriter, DroppedWhileWritingStillLeavesAPlayableFile)
{
    const QString path = TestSupport::makeTempDir("dropped") + "/dropped.mp4";
    {
        // r owns the writer and its inputs, so the closing brace destroys them without any call to
        // finish.
        Recording r = makeRecording(path, Options{});
        ASSERT_TRUE(r.writer->startWriting());
        const MediaTime start = startSessionNow(*r.writer);
        for (int i = 0; i < 10; ++i) appendWhenReady(r.video, videoSample(movingPattern(640, 360, i), frameTime(start, i, 30), 30));
        // 14700 frames at 44100 Hz are 1/3 s, as long as the ten pictures.
        feedAudio(r.audio, start, 44100, 2, 0, 14700);
    }
    // Read right after the scope ends and without waiting, so the file must be complete by the
    // time the destructor returns.
    const QJsonObject info = probe(path, true);
    EXPECT_EQ(number(streamOfType(info, "video").value("nb_read_frames")), 10);
    EXPECT_EQ(streamOfType(info, "audio").value("codec_name").toString(), "aac");
}

TEST(MediaFileWriter, ChoosesAPresetThatKeepsUpAndStillGivesHighProfile)
{
    struct Case { int w, h; double fps; int cores; const char* preset; };
    // More pixels, a higher frame rate or fewer cores call for a faster preset. 1920x1080 at 30
    // fps gets veryfast on 15 cores but superfast on 2, and at 60 fps it gets superfast even on
    // 15. On 2 cores at 30 fps, 1280x720 can afford veryfast and 640x480 the slower faster.
    const Case cases[] = {
        {1920, 1080, 30, 2, "superfast"},
        {1920, 1080, 60, 15, "superfast"},
        {1280, 720, 30, 2, "veryfast"},
        {640, 480, 30, 2, "faster"},
        {1920, 1080, 30, 15, "veryfast"},
        {1920, 1080, 30, 1, "superfast"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(MediaFileWriter::x264Preset(c.w, c.h, c.fps, c.cores), c.preset) << c.w << "x" << c.h << "@" << c.fps << " on " << c.cores;
    // Never ultrafast: x264 takes the profile as a ceiling and ultrafast would give Constrained Baseline.
    for (int cores : {1, 2, 4, 64}) EXPECT_STRNE(MediaFileWriter::x264Preset(3840, 2160, 60, cores), "ultrafast");
}

} // namespace
