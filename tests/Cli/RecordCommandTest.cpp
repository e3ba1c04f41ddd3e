// `zarkon record`, `screenshot` and `devices` run as a person runs them, on the test X server
// with a moving scene on screen and PulseAudio's sine source as the microphone; the files are
// read back with ffprobe.
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordService/PacedMicrophone.h"
#include "Common/ZRRecordService/RecordingProbe.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A full-screen window: a still pattern of four coloured quarters, or a moving scene.
class Scene : public QWidget {
public:
    // The constructor returns once the window is exposed and has had 150 ms more, so a test may
    // start a recording on the next line. The scene must outlive the command that records it.
    explicit Scene(bool moving) : m_moving(moving)
    {
        // No window manager places or decorates the window, so a widget coordinate is also a
        // display coordinate. patternColor() and the region tests depend on that.
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        // Promises Qt that paintEvent() covers every pixel, so no background is erased first. Both
        // branches there fill the whole 1920 x 1080; a new one must do the same.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, 1920, 1080);
        if (moving) {
            connect(&m_timer, &QTimer::timeout, this, [this] {
                ++m_tick;
                update();
            });
            // About 30 changes a second, but only while this process's event loop runs: a blocking
            // wait in a test freezes the picture.
            m_timer.start(33);
        }
        show();
        (void)QTest::qWaitForWindowExposed(this);
        // The predicate is never true, so this is a plain 150 ms pause that still handles events.
        TestSupport::waitFor([] { return false; }, 150);
    }
    // The still pattern's colour at a pixel of the display.
    static QColor patternColor(int x, int y)
    {
        // The halves meet between pixels 539 and 540 down and 959 and 960 across: (959, 539) is
        // still the first quarter, (960, 540) already the last.
        if (y < 540)
            return x < 960 ? QColor(220, 40, 40) : QColor(40, 200, 60);
        return x < 960 ? QColor(40, 60, 220) : QColor(240, 240, 240);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Each quarter takes its colour from patternColor() at its own top-left corner, so what is
        // drawn and what the tests expect come from one place.
        if (!m_moving) {
            p.fillRect(0, 0, 960, 540, patternColor(0, 0));
            p.fillRect(960, 0, 960, 540, patternColor(960, 0));
            p.fillRect(0, 540, 960, 540, patternColor(0, 540));
            p.fillRect(960, 540, 960, 540, patternColor(960, 540));
            return;
        }
        // The hue moves 7 degrees a tick and wraps: tick 52 gives 364 % 360 = 4. Consecutive
        // frames therefore always differ.
        p.fillRect(rect(), QColor::fromHsv(m_tick * 7 % 360, 120, 160));
        // The remainders keep the 120-pixel square on the window: its left edge is at most 1799,
        // so it ends at pixel 1919, and its top at most 959, so it ends at 1079.
        p.fillRect((m_tick * 23) % 1800, (m_tick * 11) % 960, 120, 120, Qt::white);
    }

private:
    bool m_moving;
    int m_tick = 0;
    QTimer m_timer;
};

// An exitCode of -1 means there is no exit code to judge: the program did not start, ran out of
// time or crashed. In the first two cases both texts are empty as well.
struct CommandRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the zarkon binary while this process's event loop keeps the scene moving.
CommandRun zarkon(const QStringList& arguments, int timeoutMs = 40000)
{
    QProcess process;
    process.start(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon"), arguments);
    CommandRun run;
    if (!process.waitForStarted(10000))
        return run;
    // Not waitForFinished(), which would block the event loop, stop the scene's timer and leave
    // the recorder a still picture.
    TestSupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        // Past the time limit the process is killed and reaped before QProcess is destroyed; its
        // output is dropped and the caller sees -1.
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so a crash is reported as -1 and cannot pass for an
    // expected 1 or 2.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Trimming takes off the final line break, so the text can be used directly as a path, and in
    // `err` a count of zero line breaks means at most one line.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

QStringList filesIn(const QString& directory)
{
    return QDir(directory).entryList(QDir::Files);
}

// Opens the database anew in this process for each call and looks for the row the zarkon process
// wrote. The path must match character for character, and rows of another media type do not count.
bool inMediaDatabase(const QString& path, qint64 type)
{
    ZRMediaDatabase db;
    for (const ZRSQLRow& row : db.queryMedia(type))
        if (row.value(ZRMediaDatabase::MediaColumnPath).toString() == path)
            return true;
    return false;
}

// The microphone is made once and shared by the suite's tests, while `output` is a new folder for
// each test, because gtest builds a new fixture object every time.
class RecordCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { microphone = new PacedMicrophone; }
    static void TearDownTestSuite() { delete std::exchange(microphone, nullptr); }
    // A fatal failure in SetUp() keeps the test body from running, so no test records from a
    // source without a name.
    void SetUp() override { ASSERT_FALSE(microphone->sourceName().isEmpty()) << "the paced test microphone"; }
    static QStringList mic() { return {"--mic", microphone->sourceName()}; }

    static PacedMicrophone* microphone;
    QString output = TestSupport::makeTempDir("record");
};
PacedMicrophone* RecordCommandTest::microphone = nullptr;

TEST_F(RecordCommandTest, ScreenWithMicrophoneIsHighProfileVideoWithStereoAac)
{
    Scene scene(true);
    const CommandRun run = zarkon(QStringList{"record", "--seconds", "3", "--fps", "30", "--output", output} << mic());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString path = run.out;
    EXPECT_TRUE(path.startsWith(output + "/") && path.endsWith(".mp4")) << path.toStdString();
    // Engine lines stay out of the terminal; a busy machine's dropped frames are the one thing said.
    const QString said = QString(run.err).remove(QRegularExpression(R"(^\d+ frames dropped \(\d+\.\d %\)$)"));
    // The pattern is anchored at both ends, so it removes the dropped-frames line only when that
    // is all there is. "12 frames dropped (1.3 %)" leaves nothing; with any other line beside it
    // the whole text stays and the check fails.
    EXPECT_TRUE(said.isEmpty()) << "engine lines stay out of the terminal: " << run.err.toStdString();

    const QJsonObject probe = RecordingProbe::probe(path);
    const QJsonObject v = RecordingProbe::stream(probe, "video");
    const QJsonObject a = RecordingProbe::stream(probe, "audio");
    EXPECT_EQ(v.value("codec_name").toString(), "h264");
    EXPECT_EQ(v.value("profile").toString(), "High");
    EXPECT_EQ(v.value("level").toInt(), 41);
    EXPECT_EQ(v.value("width").toInt(), 1920);
    EXPECT_EQ(v.value("height").toInt(), 1080);
    EXPECT_EQ(a.value("codec_name").toString(), "aac");
    EXPECT_EQ(a.value("channels").toInt(), 2);
    EXPECT_EQ(a.value("sample_rate").toString(), "44100");
    const double duration = RecordingProbe::formatDuration(probe);
    EXPECT_NEAR(duration, 3.0, 0.2);
    EXPECT_NEAR(RecordingProbe::streamDuration(a), RecordingProbe::streamDuration(v), 0.2) << "both tracks span the recording";
    // The expected count follows the track's real length, with 5 % to spare: for 3.0 s that is 90
    // packets, give or take 4.5.
    EXPECT_NEAR(RecordingProbe::packetCount(v), 30 * RecordingProbe::streamDuration(v), 0.05 * 30 * RecordingProbe::streamDuration(v));
    const QStringList boxes = RecordingProbe::topLevelBoxes(path);
    // With the index (moov) ahead of the media data (mdat) a player can start before it has the
    // whole file.
    EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << boxes.join(' ').toStdString();
    EXPECT_TRUE(inMediaDatabase(path, ZRMediaDatabase::MediaTypeVideo));
}

TEST_F(RecordCommandTest, SourcesSelectTracksAndContainer)
{
    // A width of 0 marks a row without a picture; the checks below then look at the sound track
    // instead.
    struct Case {
        const char* name;
        QStringList options;
        QString suffix;
        QStringList codecTypes;
        int width, height;
        qint64 mediaType;
    };
    const Case cases[] = {
        {"microphone alone", {"--no-screen"}, ".m4a", {"audio"}, 0, 0, ZRMediaDatabase::MediaTypeAudio},
        {"video alone", {"--no-mic"}, ".mp4", {"video"}, 1920, 1080, ZRMediaDatabase::MediaTypeVideo},
        {"region", {"--no-mic", "--region", "100,200,640,360"}, ".mp4", {"video"}, 640, 360, ZRMediaDatabase::MediaTypeVideo},
    };
    Scene scene(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test microphone is named only where sound is wanted, since --mic and --no-mic
        // together are refused.
        const CommandRun run = zarkon(QStringList{"record", "--seconds", "1.5", "--output", output} << c.options << (c.options.contains("--no-mic") ? QStringList() : mic()));
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_TRUE(run.out.endsWith(c.suffix)) << run.out.toStdString();
        const QJsonObject probe = RecordingProbe::probe(run.out);
        QStringList types;
        for (const QJsonValue& s : probe.value("streams").toArray())
            types << s.toObject().value("codec_type").toString();
        // Comparing the whole list also catches a track that should not be there, such as sound
        // beside --no-mic.
        EXPECT_EQ(types, c.codecTypes);
        if (c.width) {
            EXPECT_EQ(RecordingProbe::stream(probe, "video").value("width").toInt(), c.width);
            EXPECT_EQ(RecordingProbe::stream(probe, "video").value("height").toInt(), c.height);
        } else {
            EXPECT_EQ(RecordingProbe::stream(probe, "audio").value("codec_name").toString(), "aac");
            // Brands are four characters long, so the space at the end belongs to the value.
            EXPECT_EQ(RecordingProbe::majorBrand(run.out), "M4V ");
        }
        EXPECT_NEAR(RecordingProbe::formatDuration(probe), 1.5, 0.2);
        EXPECT_TRUE(inMediaDatabase(run.out, c.mediaType));
    }
}

TEST_F(RecordCommandTest, DefaultMicrophoneIsTheEnvironmentsSource)
{
    // The stored device is unset, so the server's default source ("sine") records.
    const CommandRun run = zarkon({"record", "--no-screen", "--seconds", "1", "--output", output, "--verbose"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("source=sine")) << "engine lines on standard error with --verbose";
    // `out` is used as the path unchanged, so --verbose must add nothing to standard output.
    EXPECT_EQ(RecordingProbe::stream(RecordingProbe::probe(run.out), "audio").value("codec_name").toString(), "aac");
}

TEST_F(RecordCommandTest, PausedStretchIsCutFromBothTracks)
{
    Scene scene(true);
    // --seconds counts the pause too: 5 s less the stretch from 1 to 3 leaves 3 s in the file.
    const CommandRun run = zarkon(QStringList{"record", "--seconds", "5", "--pause-at", "1", "--resume-at", "3", "--output", output} << mic());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject probe = RecordingProbe::probe(run.out);
    EXPECT_NEAR(RecordingProbe::formatDuration(probe), 3.0, 0.2);
    const auto video = RecordingProbe::packetTimes(run.out, "v");
    const auto audio = RecordingProbe::packetTimes(run.out, "a");
    ASSERT_GT(video.size(), 60u);
    ASSERT_GT(audio.size(), 60u);
    // Where the paused stretch was cut out (about 1 s into the file) neither track jumps; a
    // frame the busy machine dropped elsewhere is no cut.
    EXPECT_LE(RecordingProbe::largestGapWithin(video, 0.8, 1.3), 2.0 / 30 + 0.002);
    // An AAC packet holds 1024 samples, 23.2 ms at 44100 Hz. Two packets and 2 ms of rounding
    // allow a step of 48.4 ms.
    EXPECT_LE(RecordingProbe::largestGapWithin(audio, 0.8, 1.3), 2 * 1024.0 / 44100 + 0.002);
    // Over the whole file the picture gets a looser limit, room for several dropped frames; the
    // sound keeps its two-packet limit throughout.
    EXPECT_LE(RecordingProbe::largestGap(video), 0.25) << "no frozen stretch";
    EXPECT_LE(RecordingProbe::largestGap(audio), 2 * 1024.0 / 44100 + 0.002);
}

TEST_F(RecordCommandTest, StopWhilePausedEndsWhereThePauseBegan)
{
    Scene scene(true);
    // Without --resume-at the pause lasts until the 3 s are over, so only the first 1.5 s are
    // kept.
    const CommandRun run = zarkon(QStringList{"record", "--seconds", "3", "--pause-at", "1.5", "--output", output} << mic());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_NEAR(RecordingProbe::formatDuration(RecordingProbe::probe(run.out)), 1.5, 0.2);
}

TEST_F(RecordCommandTest, InterruptFinishesTheFile)
{
    Scene scene(true);
    QProcess process;
    // Started directly, not through zarkon(), because the test has to signal it while it runs.
    // Without --seconds nothing else here ends the recording.
    process.start(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon"), {"record", "--no-mic", "--output", output});
    ASSERT_TRUE(process.waitForStarted(10000));
    TestSupport::waitFor([] { return false; }, 2000);
    // On Unix this sends SIGTERM. The recorder has to catch it, complete the file, print its path
    // and still exit with 0.
    process.terminate();
    ASSERT_TRUE(TestSupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString path = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QJsonObject probe = RecordingProbe::probe(path);
    EXPECT_EQ(RecordingProbe::stream(probe, "video").value("codec_name").toString(), "h264");
    // Well below the 2 s waited, since the program's start takes its share of them.
    EXPECT_GT(RecordingProbe::formatDuration(probe), 1.0);
}

TEST_F(RecordCommandTest, MicrophoneThatDeliversNothing)
{
    Scene scene(true);
    int code = -1;
    // Suspends the server's default source, which both commands below use because they name no
    // --mic.
    TestSupport::runProgram("pactl", {"suspend-source", "sine", "1"}, &code);
    ASSERT_EQ(code, 0);
    // Alone it leaves no file and no success; with the screen the video is kept.
    const CommandRun audioOnly = zarkon({"record", "--no-screen", "--seconds", "1", "--output", output});
    const CommandRun movie = zarkon({"record", "--seconds", "2.5", "--output", output});
    // Resumed before any result is checked: the suspension belongs to the server, and a failed
    // ASSERT would return early and leave later tests with a silent source.
    TestSupport::runProgram("pactl", {"suspend-source", "sine", "0"});

    EXPECT_EQ(audioOnly.exitCode, 1);
    EXPECT_TRUE(audioOnly.out.isEmpty());
    EXPECT_TRUE(audioOnly.err.contains("no file")) << audioOnly.err.toStdString();
    EXPECT_EQ(audioOnly.err.count('\n'), 0) << "one error line";

    ASSERT_EQ(movie.exitCode, 0) << movie.err.toStdString();
    const QJsonObject probe = RecordingProbe::probe(movie.out);
    EXPECT_EQ(RecordingProbe::stream(probe, "video").value("codec_name").toString(), "h264");
    EXPECT_NEAR(RecordingProbe::streamDuration(RecordingProbe::stream(probe, "video")), 2.5, 0.1) << "from the first frame on";
    EXPECT_NEAR(RecordingProbe::streamDuration(RecordingProbe::stream(probe, "audio")), 2.5, 0.1) << "silence beside it";
    // Both commands wrote to this folder, so the movie being its only file also proves that the
    // sound-only run left none.
    EXPECT_EQ(filesIn(output), QStringList{QFileInfo(movie.out).fileName()}) << "nothing else is left behind";
}

TEST_F(RecordCommandTest, BadRequestsGiveOneClearErrorAndNoFile)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    // Every row must fail with one line holding `message`. In the region row 1800 + 400 = 2200
    // passes the display's width of 1920, and 1000 + 300 = 1300 its height of 1080.
    const Case cases[] = {
        {{"record", "--mic", "nosuch", "--seconds", "1"}, 1, "no microphone with id 'nosuch'"},
        {{"record", "--webcam", "nosuch", "--no-screen", "--seconds", "1"}, 1, "no camera with id 'nosuch'"},
        {{"record", "--display", "4242", "--seconds", "1"}, 1, "no display with id '4242'"},
        {{"record", "--region", "1800,1000,400,300", "--seconds", "1"}, 1, "not inside the display"},
        {{"record", "--region", "10,10,abc", "--seconds", "1"}, 1, "X,Y,W,H"},
        {{"record", "--no-screen", "--no-mic"}, 2, "nothing to record"},
        {{"record", "--mic", "sine", "--no-mic"}, 2, "exclude each other"},
        {{"record", "--fps", "0"}, 2, "--fps"},
        {{"record", "--sample-rate", "12345"}, 2, "--sample-rate"},
        {{"record", "--pause-at", "3", "--resume-at", "2", "--seconds", "5"}, 2, "resume after"},
        {{"record", "--pause-at", "1", "--pause-at", "2", "--seconds", "5"}, 2, "--resume-at"},
        {{"record", "--bogus"}, 2, "bogus"},
        {{"screenshot", "--region", "0,0,5000,100"}, 1, "not inside the display"},
        {{"record", "--output", "/proc/version"}, 1, "exists already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Rows without their own --output get the test's folder, so the check after the loop
        // covers them together.
        QStringList arguments = c.arguments;
        if (!arguments.contains("--output"))
            arguments << "--output" << output;
        const CommandRun run = zarkon(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 0) << run.err.toStdString();
    }
    EXPECT_TRUE(filesIn(output).isEmpty());
}

TEST_F(RecordCommandTest, ScreenshotsOfARegionAndOfTheDisplay)
{
    Scene scene(false);
    // The region starts at (900, 500), so the quarters meet at its own pixel (60, 40); the probes
    // (59, 39) and (61, 41) lie just either side and show a shift of a pixel or two.
    const CommandRun region = zarkon({"screenshot", "--region", "900,500,300,150", "--output", output});
    ASSERT_EQ(region.exitCode, 0) << region.err.toStdString();
    EXPECT_TRUE(region.out.endsWith(".png"));
    const QImage regionImage(region.out);
    ASSERT_EQ(regionImage.size(), QSize(300, 150));
    // The region straddles all four quarters of the pattern.
    const struct { int x, y; } probes[] = {{10, 10}, {290, 10}, {10, 140}, {290, 140}, {59, 39}, {61, 41}};
    for (const auto& p : probes)
        EXPECT_EQ(regionImage.pixelColor(p.x, p.y).rgb(), Scene::patternColor(900 + p.x, 500 + p.y).rgb()) << p.x << "," << p.y;
    EXPECT_TRUE(inMediaDatabase(region.out, ZRMediaDatabase::MediaTypeImage));

    TestSupport::waitFor([] { return false; }, 1100); // a new second, a new name
    const CommandRun display = zarkon({"screenshot", "--output", output});
    ASSERT_EQ(display.exitCode, 0) << display.err.toStdString();
    const QImage displayImage(display.out);
    ASSERT_EQ(displayImage.size(), QSize(1920, 1080));
    // The four corners show that the picture is complete, and the two pixels in the middle that it
    // is neither shifted nor scaled.
    for (const auto& p : {QPoint(5, 5), QPoint(1915, 5), QPoint(5, 1075), QPoint(1915, 1075), QPoint(959, 539), QPoint(960, 540)})
        EXPECT_EQ(displayImage.pixelColor(p).rgb(), Scene::patternColor(p.x(), p.y()).rgb()) << p.x() << "," << p.y();
}

TEST(DevicesCommandTest, ListsTheTestMicrophoneWithItsIdAndName)
{
    const CommandRun run = zarkon({"devices"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    bool found = false;
    for (const QString& line : run.out.split('\n')) {
        const QStringList fields = line.split('\t');
        // A line is kind, id and name separated by tabs, with a further "default" field on the
        // default device.
        if (fields.size() >= 3 && fields[0] == "microphone" && fields[1] == "sine") {
            found = true;
            EXPECT_FALSE(fields[2].isEmpty());
            // value() gives an empty string for a field that is not there, so a missing mark fails
            // the check instead of reading past the list.
            EXPECT_EQ(fields.value(3), "default");
        }
        EXPECT_FALSE(line.contains(".monitor")) << "sink monitors are not microphones";
    }
    EXPECT_TRUE(found) << run.out.toStdString();
    EXPECT_EQ(zarkon({"devices", "--help"}).exitCode, 0);
    EXPECT_EQ(zarkon({"devices", "extra"}).exitCode, 2);
}

} // namespace
