// The fragmented partial file a recording is written into, and the last pass that makes the
// final file of it: fed with synthetic samples faster than real time, read back with ffprobe.
#include "MediaTestSupport.h"
#include "TestSupport.h"

#include "Platform/Foundation/OutputFile.h"
#include "Platform/Media/MediaFileFinisher.h"
#include "Platform/Media/MediaFileProbe.h"
#include "Platform/Media/MediaFileWriter.h"
#include "Platform/Media/MediaFileWriterInput.h"
#include "Platform/Media/MediaFileWriterInputPixelBufferAdaptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/mount.h>
#include <thread>

using namespace MediaTestSupport;

namespace {

// At these rates one picture spans 48000 / 30 = 1600 audio frames, a whole number, which keeps the
// arithmetic in feed() exact.
constexpr int kWidth = 320, kHeight = 240, kFps = 30, kRate = 48000;

// Drives one MediaFileWriter through begin(), feed() and finish(), in that order. feed() can be
// called repeatedly: each call goes on where the last one stopped, without a gap in either track.
struct Writer {
    std::shared_ptr<MediaFileWriter> writer;
    std::shared_ptr<MediaFileWriterInput> video, audio;
    std::shared_ptr<MediaFileWriterInputPixelBufferAdaptor> adaptor;
    // Session start in monotonic time; the time of each sample is this plus an offset counted from
    // the fed totals.
    MediaTime start;
    // The fed totals run over all feed() calls and give the next sample its time, so resetting one
    // would send that track back to the start.
    int framesFed = 0;
    int64_t audioFed = 0;

    // Without video the file type changes to AppleM4V, and video and adaptor stay null, which
    // feed() checks before it makes a picture.
    explicit Writer(const QString& path, bool withVideo = true, int kbps = 1000)
    {
        writer = MediaFileWriter::create(path, withVideo ? MediaFileType::MPEG4 : MediaFileType::AppleM4V);
        if (withVideo) {
            MediaVideoOutputSettings vs;
            vs.width = kWidth;
            vs.height = kHeight;
            vs.averageBitRate = kbps * 1000;
            // Counted in frames, so a key frame comes at least once a second.
            vs.maxKeyFrameInterval = kFps;
            video = MediaFileWriterInput::create(vs);
            writer->addInput(video);
            adaptor = MediaFileWriterInputPixelBufferAdaptor::create(video, {PixelFormat::YUYV422, kWidth, kHeight});
        }
        MediaAudioOutputSettings as;
        as.sampleRate = kRate;
        audio = MediaFileWriterInput::create(as);
        writer->addInput(audio);
    }
    bool begin()
    {
        if (!writer->startWriting())
            return false;
        start = MediaTime::monotonicNow();
        writer->startSessionAtSourceTime(start);
        return true;
    }
    // `seconds` more of both tracks, waiting for room (every sample is wanted); false once the
    // writer has failed.
    bool feed(double seconds, bool noise = false)
    {
        const int frames = int(seconds * kFps);
        for (int i = 0; i < frames && writer->status() == MediaFileWriter::StatusWriting; ++i, ++framesFed) {
            if (video) {
                // The second condition matters: a writer that has failed may never make room
                // again, and this loop would then not end.
                while (!video->isReadyForMoreMediaData() && writer->status() == MediaFileWriter::StatusWriting)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                adaptor->appendPixelBuffer(noise ? noisePicture(framesFed) : movingPattern(kWidth, kHeight, framesFed),
                                           start + MediaTime::make(framesFed, kFps));
            }
            // Audio due by the end of this picture. After picture 0 that is 1600 frames, of which
            // three buffers of 480 fit (1440) and 160 wait for the next round; after picture 2 it
            // is 4800, exactly ten buffers. Sound thus stays less than one buffer behind the
            // picture.
            const int64_t due = int64_t(framesFed + 1) * kRate / kFps;
            for (; audioFed + 480 <= due; audioFed += 480)
                audio->appendSampleBuffer(SampleBuffer::makeAudio(
                    tone(kRate, 2, 480, audioFed), {MediaTime::make(480, kRate), start + MediaTime::make(audioFed, kRate), MediaTime::invalid()}));
        }
        return writer->status() == MediaFileWriter::StatusWriting;
    }
    bool finish()
    {
        // True only says that the handler ran within 60 s. A failed writer calls it too, so the
        // outcome has to be read from status().
        std::atomic<bool> done{false};
        writer->finishWritingWithCompletionHandler([&] { done = true; });
        return TestSupport::waitFor([&] { return done.load(); }, 60000);
    }
    static std::shared_ptr<const VideoFrame> noisePicture(int index)
    {
        std::array<uint8_t*, 3> planes{};
        auto frame = VideoFrame::allocate(kWidth, kHeight, PixelFormat::BGRA, &planes);
        // A xorshift generator seeded from the index: the same index gives the same picture again,
        // and neighbouring ones share nothing the encoder could predict from, so the stream stays
        // large.
        uint32_t state = 2463534242u + uint32_t(index) * 7919u;
        auto* pixels = reinterpret_cast<uint32_t*>(planes[0]);
        // The stride is in bytes and a BGRA pixel takes four, so dividing by 4 gives the pixels of
        // a row, padding included.
        for (int k = 0; k < frame->strides[0] / 4 * kHeight; ++k) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Sets the alpha byte, so that each pixel is opaque whatever the noise gave.
            pixels[k] = state | 0xff000000u;
        }
        return frame;
    }
};

// Waits until the partial file holds at least `fragments` complete fragments.
bool waitForFragments(const QString& partial, int fragments)
{
    // The file is read again on each poll while the writer goes on adding to it. count starts at
    // 0, so a file without a complete fragment simply keeps the wait going.
    return TestSupport::waitFor([&] {
        int64_t count = 0;
        MediaFileFinisher::completeLength(partial, &count);
        return count >= fragments;
    }, 30000);
}

double playedSeconds(const QString& path)
{
    const auto summary = MediaFileProbe::probe(path);
    // A file that cannot be probed gives -1, which fails the length checks of the tests instead of
    // dereferencing an empty result.
    return summary ? summary->durationSeconds : -1;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure too, so a test never goes on with a truncated copy.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class MediaFileFinisherTest : public ::testing::Test {
protected:
    // Records `seconds` of both tracks into `folder`/take.mp4 and waits until its partial file
    // holds `fragments` complete fragments; the writer is left writing.
    void record(const char* folder, double seconds, int fragments)
    {
        dir = TestSupport::makeTempDir(folder);
        path = dir + "/take.mp4";
        partial = OutputFile::partialPathFor(path);
        w.emplace(path);
        // A failed ASSERT only returns from record(), which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop themselves as well.
        ASSERT_TRUE(w->begin()) << w->writer->errorText().toStdString();
        ASSERT_TRUE(w->feed(seconds));
        ASSERT_TRUE(waitForFragments(partial, fragments));
    }

    QString dir, path, partial;
    // Optional because a Writer needs its path at construction, known only once the test has made
    // its folder; reset() also lets a test close the files early.
    std::optional<Writer> w;
};

TEST_F(MediaFileFinisherTest, WhileWritingOnlyThePartialFileGrowsAndTheFinishReplacesIt)
{
    ASSERT_NO_FATAL_FAILURE(record("partial", 4.0, 2));
    EXPECT_EQ(QFileInfo(path).size(), 0) << "the final name is held by an empty file";
    // A fragmented file has its moov ahead of all samples and then one moof per fragment, so what
    // is already written can be read without the end of the file.
    const QStringList boxes = topLevelBoxes(partial);
    EXPECT_EQ(boxes.mid(0, 3), (QStringList{"ftyp", "moov", "moof"})) << boxes.join(' ').toStdString();
    // Another writer cannot take the same name while this one records.
    QString error;
    auto second = MediaFileWriter::create(path, MediaFileType::MPEG4, &error);
    // The refusal may come from create() or from startWriting(); the error text is checked only in
    // the second case.
    if (second) {
        MediaAudioOutputSettings as;
        as.sampleRate = kRate;
        second->addInput(MediaFileWriterInput::create(as));
        EXPECT_FALSE(second->startWriting());
        EXPECT_TRUE(second->errorText().contains("unfinished recording")) << second->errorText().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(partial)) << "a refused writer removes nothing of another's";

    ASSERT_TRUE(w->finish());
    EXPECT_EQ(w->writer->status(), MediaFileWriter::StatusCompleted) << w->writer->errorText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(QFileInfo::exists(OutputFile::finishingPathFor(path)));
    const QStringList final = topLevelBoxes(path);
    // With the moov before the mdat a player can start without first seeking to the end of the
    // file.
    EXPECT_LT(final.indexOf("moov"), final.indexOf("mdat")) << final.join(' ').toStdString();
    EXPECT_EQ(final.indexOf("moof"), -1) << "the final file is not fragmented";
    EXPECT_NEAR(playedSeconds(path), 4.0, 0.1);
    const auto stats = w->writer->finishStatistics();
    EXPECT_GT(stats.partialBytes, 0);
    EXPECT_LT(std::abs(double(stats.partialBytes - stats.finalBytes)), 0.01 * double(stats.finalBytes))
        << "the fragmented file is within 1 % of the final one";
}

// Whatever moment the writer stops at (a kill, a power cut), the complete fragments play.
TEST_F(MediaFileFinisherTest, ACutAnywhereKeepsTheCompleteFragments)
{
    ASSERT_NO_FATAL_FAILURE(record("cut", 6.0, 5));
    QFile source(partial);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    source.close();
    ASSERT_GT(MediaFileFinisher::completeLength(partial), 0);

    // The bounds are loose, as fragment lengths vary. A fragment that lacks any part is lost
    // whole, so a single missing byte already lowers the bound from 4 s to 3 s. A cut at 100 bytes
    // leaves no usable header and therefore nothing to keep.
    const struct {
        const char* name;
        qint64 length;
        double atLeastSeconds;  // -1: nothing can be kept
    } cases[] = {
        {"as it was", bytes.size(), 4.0},
        {"one byte short", bytes.size() - 1, 3.0},
        {"inside its last fragment", bytes.size() - 2000, 3.0},
        {"halfway", bytes.size() / 2, 1.0},
        {"inside the header", 100, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copyFinal = dir + QStringLiteral("/copy %1.mp4").arg(QString::fromLatin1(c.name));
        // Each case works on a copy under its own name, so the partial file that w is still
        // writing stays untouched.
        const QString copyPartial = OutputFile::partialPathFor(copyFinal);
        // What a power cut may leave after the data: blocks of zeros.
        ASSERT_TRUE(writeFile(copyPartial, bytes.left(c.length) + QByteArray(4096, '\0')));
        const MediaFileFinisher::Result result = MediaFileFinisher::finish(copyPartial, copyFinal, false);
        if (c.atLeastSeconds < 0) {
            // A finish that can keep nothing must not leave an empty or broken file under the
            // final name either.
            EXPECT_FALSE(result.ok);
            EXPECT_FALSE(QFileInfo::exists(copyFinal));
            continue;
        }
        ASSERT_TRUE(result.ok) << result.error.toStdString() << " (" << c.length << " of " << bytes.size() << " bytes)";
        EXPECT_FALSE(QFileInfo::exists(copyPartial));
        EXPECT_GE(playedSeconds(copyFinal), c.atLeastSeconds);
        const QJsonObject info = probe(copyFinal, true);
        // Both tracks have to survive the cut, not just the one whose data happened to come first.
        EXPECT_EQ(streamOfType(info, "video").value("codec_name").toString(), "h264");
        EXPECT_EQ(streamOfType(info, "audio").value("codec_name").toString(), "aac");
    }
    ASSERT_TRUE(w->finish());
}

// A final name taken by a non-empty file meanwhile is never replaced.
TEST_F(MediaFileFinisherTest, NeverReplacesAFileWithContent)
{
    ASSERT_NO_FATAL_FAILURE(record("keep", 2.0, 1));
    const QString copy = dir + "/.other.mp4.part";
    ASSERT_TRUE(QFile::copy(partial, copy));
    ASSERT_TRUE(writeFile(dir + "/other.mp4", "someone else's"));
    const MediaFileFinisher::Result result = MediaFileFinisher::finish(copy, dir + "/other.mp4", false);
    EXPECT_FALSE(result.ok);
    QFile check(dir + "/other.mp4");
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "someone else's");
    EXPECT_TRUE(QFileInfo::exists(copy)) << "the recording stays for another try";
    ASSERT_TRUE(w->finish());
}

// A full disk fails the writer with "disk full"; what was written up to then still plays.
TEST_F(MediaFileFinisherTest, AFullDiskKeepsWhatWasWritten)
{
    dir = TestSupport::makeTempDir("full");
    // Mounting needs privileges the test run may not have, so the test is skipped then rather than
    // failed.
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "), which this test needs";
    path = dir + "/take.mp4";
    // 8000 kbit/s is about 1 MB a second, and noise makes the encoder use it, so the 3 MB disk
    // fills within seconds.
    w.emplace(path, true, 8000);
    ASSERT_TRUE(w->begin());
    // feed() returning false is the expected way out, once the writer has failed; 60 rounds only
    // bound the loop.
    for (int i = 0; i < 60 && w->feed(1.0, true); ++i) {
    }
    EXPECT_EQ(w->writer->status(), MediaFileWriter::StatusFailed);
    EXPECT_TRUE(w->writer->isOutOfSpace());
    EXPECT_EQ(w->writer->errorText(), "disk full");
    // Finishing a failed writer still works: it turns the complete fragments into the final file
    // and clears away the partial and finishing files, while the out-of-space state stays
    // readable.
    ASSERT_TRUE(w->finish());
    EXPECT_TRUE(w->writer->isOutOfSpace());
    EXPECT_GT(playedSeconds(path), 0.9) << "the fragments before the disk filled play";
    EXPECT_FALSE(QFileInfo::exists(OutputFile::partialPathFor(path)));
    EXPECT_FALSE(QFileInfo::exists(OutputFile::finishingPathFor(path)));
    w.reset(); // its files closed before the disk goes
    ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
}

} // namespace
