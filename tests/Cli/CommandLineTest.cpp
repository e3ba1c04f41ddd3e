// The command line as a person and a script meet it: where --output puts the file, which
// frame rates are recorded and how, dropped frames reported, the terminal's status line,
// Ctrl-C while the file is finished, no sound server, no X display, and the library's
// listings. Every file made is read back with ffprobe and decoded once in full.
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordService/PacedMicrophone.h"
#include "Common/ZRRecordService/RecordingProbe.h"
#include "CommandRun.h"
#include "MovingScene.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");

CommandRun zarkon(const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
           const QString& program = kZarkon, int timeoutMs = 60000)
{
    return runCommand(program, arguments, timeoutMs, env);
}

// A full decode of every stream: nothing may be reported. Frames keep their own times (no
// conversion to a constant rate, whose rounding would only test ffmpeg's output side), in the
// file's own time base (at 1/rate two frames grabbed late and on time can share a tick).
QString decodeErrors(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not finish");
    const QString err = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    if (ffmpeg.exitCode() != 0)
        return QStringLiteral("ffmpeg exit %1: %2").arg(ffmpeg.exitCode()).arg(err);
    return err;
}

QStringList codecTypes(const QJsonObject& probe)
{
    QStringList types;
    for (const QJsonValue& s : probe.value("streams").toArray())
        types << s.toObject().value("codec_type").toString();
    return types;
}

double rate(const QString& fraction)
{
    const QStringList parts = fraction.split('/');
    return parts.size() == 2 && parts[1].toDouble() > 0 ? parts[0].toDouble() / parts[1].toDouble() : 0;
}

// Indices (in decoding order) of the video packets that are key frames.
std::vector<int> keyFrameIndices(const QString& path)
{
    const QString out = TestSupport::runProgram(
        QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v", "-show_entries", "packet=flags", "-of", "csv=p=0", path});
    std::vector<int> keys;
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains('K'))
            keys.push_back(i);
    return keys;
}

// The rate of the clock the frames were grabbed on. A grab is never early, and on a busy
// machine many are late (to the scheduler's next tick, some by much more), so the stamps spread
// to one side of the schedule only: it runs along their lower edge. Measured there: the low
// fifth of the stamps' offsets from the asked grid, in the first and in the last third. Within
// 0.0015 frames/s over 3 s in 130 recordings, loaded or not, which tells 29.97 from 30.
double scheduleRate(const std::vector<double>& times, double rate)
{
    const size_t third = std::max<size_t>(1, times.size() / 3);
    auto lowEdge = [&](size_t from, double* meanSlot) {
        std::vector<double> offsets;
        double slotSum = 0;
        for (size_t i = from; i < from + third; ++i) {
            const double slot = std::round((times[i] - times.front()) * rate);
            offsets.push_back(times[i] - times.front() - slot / rate);
            slotSum += slot;
        }
        *meanSlot = slotSum / double(third);
        std::sort(offsets.begin(), offsets.end());
        return offsets[size_t(0.2 * double(third - 1))];
    };
    double firstSlot = 0, lastSlot = 0;
    const double first = lowEdge(0, &firstSlot), last = lowEdge(times.size() - third, &lastSlot);
    if (lastSlot <= firstSlot)
        return 0;
    return 1 / (1 / rate + (last - first) / (lastSlot - firstSlot));
}

// Where frames are missing: "at 1.234 s 3 slots" for every step of more than 1.5 frames.
QString gapsIn(const std::vector<double>& times, double rate)
{
    QStringList gaps;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] > 1.5 / rate)
            gaps << QStringLiteral("at %1 s %2 slots").arg(times[i - 1], 0, 'f', 3).arg((times[i] - times[i - 1]) * rate, 0, 'f', 1);
    return gaps.isEmpty() ? QStringLiteral("none") : gaps.join(", ");
}

// The recorder's log lines, without the one written for every sample.
QString engineLog(const QString& err)
{
    QStringList lines = err.split('\n');
    lines.removeIf([](const QString& line) { return line.contains(" appended="); });
    return lines.join('\n');
}

QStringList entriesIn(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class CommandLineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { microphone = new PacedMicrophone; }
    static void TearDownTestSuite() { delete std::exchange(microphone, nullptr); }
    void SetUp() override { ASSERT_FALSE(microphone->sourceName().isEmpty()) << "the paced test microphone"; }
    static QStringList mic() { return {"--mic", microphone->sourceName()}; }

    static PacedMicrophone* microphone;
    QString dir = TestSupport::makeTempDir("cli");
};
PacedMicrophone* CommandLineTest::microphone = nullptr;

TEST_F(CommandLineTest, OutputNamesAFileOrADirectoryAndMakesNothingElse)
{
    QFile(dir + "/taken.mp4").open(QIODevice::WriteOnly);
    QDir(dir).mkdir("existing");
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString expected;   // the printed path (exit 0; "*" = a dated name inside) or the message
        QStringList codecs; // of the file made
    };
    const QString quick = QStringLiteral("1.2");
    const Case cases[] = {
        {"a file name", {"record", "--no-mic", "--region", "0,0,320,240", "--output", dir + "/clip.mp4"}, 0, dir + "/clip.mp4", {"video"}},
        {"a relative file name", {"record", "--no-mic", "--region", "0,0,320,240", "--output", "clip2.mp4"}, 0, dir + "/clip2.mp4", {"video"}},
        {"an existing directory", {"record", "--no-mic", "--region", "0,0,320,240", "--output", dir + "/existing"}, 0, dir + "/existing/*.mp4", {"video"}},
        {"a new directory", {"record", "--no-mic", "--region", "0,0,320,240", "--output", dir + "/new/"}, 0, dir + "/new/*.mp4", {"video"}},
        {"sound alone", {"record", "--no-screen", "--output", dir + "/voice.m4a"}, 0, dir + "/voice.m4a", {"audio"}},
        {"a screenshot", {"screenshot", "--region", "0,0,64,48", "--output", dir + "/shot.png"}, 0, dir + "/shot.png", {"video"}},
        {"a missing parent", {"record", "--no-mic", "--output", dir + "/missing/dir"}, 1, "the directory '" + dir + "/missing' does not exist", {}},
        {"a missing parent of a file", {"record", "--no-mic", "--output", dir + "/missing/clip.mp4"}, 1, "the directory '" + dir + "/missing' does not exist", {}},
        {"a missing grandparent of a directory", {"record", "--no-mic", "--output", dir + "/missing/deeper/"}, 1, "the directory '" + dir + "/missing' does not exist", {}},
        {"a file that is there", {"record", "--no-mic", "--output", dir + "/taken.mp4"}, 1, "exists already", {}},
        {"video as .txt", {"record", "--no-mic", "--output", dir + "/clip.txt"}, 2, "a video is saved as .mp4", {}},
        {"video as .m4a", {"record", "--no-mic", "--output", dir + "/clip.m4a"}, 2, "a video is saved as .mp4", {}},
        {"sound alone as .mp4", {"record", "--no-screen", "--output", dir + "/voice.mp4"}, 2, "a sound recording is saved as .m4a", {}},
        {"a screenshot as .jpg", {"screenshot", "--output", dir + "/shot.jpg"}, 2, "a screenshot is saved as .png", {}},
        {"no extension", {"record", "--no-mic", "--output", dir + "/clip"}, 2, "a directory must exist or end in '/'", {}},
    };
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = c.arguments;
        if (arguments.first() == "record")
            arguments << "--seconds" << quick << (arguments.contains("--no-mic") ? QStringList() : mic());
        const CommandRun run = zarkon(arguments);
        ASSERT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(run.out.isEmpty());
            EXPECT_TRUE(run.err.contains(c.expected)) << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 0) << "one line: " << run.err.toStdString();
            continue;
        }
        if (c.expected.contains('*')) {
            const QRegularExpression dated(QRegularExpression::escape(c.expected.section('*', 0, 0))
                                           + R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.mp4$)");
            EXPECT_TRUE(dated.match(run.out).hasMatch()) << run.out.toStdString();
        } else {
            EXPECT_EQ(run.out, c.expected);
        }
        const QJsonObject probe = RecordingProbe::probe(run.out);
        EXPECT_EQ(codecTypes(probe), c.codecs);
        EXPECT_EQ(decodeErrors(run.out), QString());
    }
    QDir::setCurrent(before);
    // Only what was asked for is there: no "missing", no "clip" file or folder, nothing else.
    EXPECT_EQ(entriesIn(dir), (QStringList{"clip.mp4", "clip2.mp4", "existing", "new", "shot.png", "taken.mp4", "voice.m4a"}));
    EXPECT_EQ(entriesIn(dir + "/existing").size(), 1);
    EXPECT_EQ(entriesIn(dir + "/new").size(), 1);
    EXPECT_EQ(QFileInfo(dir + "/taken.mp4").size(), 0) << "a file that was there is left alone";
}

TEST_F(CommandLineTest, FrameRatesAreRecordedAsAskedOrRefused)
{
    struct Case {
        const char* fps;
        int exitCode;
        double rate;
        int keyFrameInterval = 0; // frames: the rate rounded
    };
    const Case cases[] = {
        {"0.5", 2, 0}, {"0", 2, 0}, {"61", 2, 0}, {"abc", 2, 0},
        {"1", 0, 1, 1}, {"12.5", 0, 12.5, 13}, {"29.97", 0, 30000.0 / 1001, 30}, {"59.94", 0, 60000.0 / 1001, 60},
        {"60", 0, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const double seconds = c.rate > 0 && c.rate < 5 ? 4.5 : 3;
        const CommandRun run = zarkon({"record", "--no-mic", "--fps", c.fps, "--region", "0,0,640,360", "--seconds",
                                QString::number(seconds), "--output", dir, "--verbose"});
        ASSERT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(run.err.contains("--fps wants frames per second from 1 to 60")) << run.err.toStdString();
            EXPECT_TRUE(entriesIn(dir).isEmpty());
            continue;
        }
        const QJsonObject v = RecordingProbe::stream(RecordingProbe::probe(run.out), "video");
        const std::vector<double> times = RecordingProbe::packetTimes(run.out, "v");
        ASSERT_GT(times.size(), 3u);
        // Whatever goes wrong below, the recorder's own account of it and where frames are missing.
        SCOPED_TRACE(("frames missing: " + gapsIn(times, c.rate) + "\nthe recorder's log:\n" + engineLog(run.err)).toStdString());
        int steps = 0;
        for (size_t i = 1; i < times.size(); ++i)
            steps += times[i] - times[i - 1] < 1.5 / c.rate;
        ASSERT_GT(steps, int(times.size()) / 2) << "most frames are there";
        // The rate is exact: 29.97 is 30000/1001, not 30 (0.03 away), nor 29. Measured on the
        // grab schedule; neither ffprobe's r_frame_rate (a guess from the first stamps, which on
        // a busy machine names the time base, 90000/1, or the whole number, 60/1) nor the mean
        // of the frame-to-frame steps (a late grab shortens the step after it) is a measure of it.
        EXPECT_NEAR(scheduleRate(times, c.rate), c.rate, 0.01);
        // Every frame of the schedule is in the file or reported dropped at the end: a machine
        // that is busy elsewhere may starve the recorder for a while, but never unnoticed.
        const QRegularExpressionMatch reported
            = QRegularExpression(R"(^(\d+) frames dropped \(\d+\.\d %\)$)", QRegularExpression::MultilineOption).match(run.err);
        const double dropped = reported.hasMatch() ? reported.captured(1).toDouble() : 0;
        const double avg = rate(v.value("avg_frame_rate").toString());
        EXPECT_NEAR(avg * (double(times.size()) + dropped) / double(times.size()), c.rate, std::max(0.03 * c.rate, 0.3))
            << times.size() << " frames in the file, " << dropped << " reported dropped";
        // A key frame at least every rounded-rate frames, and that far apart where nothing
        // on the screen changes.
        const std::vector<int> keys = keyFrameIndices(run.out);
        ASSERT_GE(keys.size(), 2u);
        EXPECT_EQ(keys.front(), 0);
        int widest = 0;
        for (size_t i = 1; i < keys.size(); ++i)
            widest = std::max(widest, keys[i] - keys[i - 1]);
        EXPECT_EQ(widest, c.keyFrameInterval);
        EXPECT_EQ(decodeErrors(run.out), QString());
        QFile::remove(run.out);
    }
}

// A disk whose journal is busy (another program writing a large file) makes a folder's sync
// wait; here a second. The file is made while the first frames come in, and they may not be
// lost to it: the capture holds only a few frames (about 0.2 s) for the writer.
TEST_F(CommandLineTest, BusyDiskCostsNoFramesAtTheStart)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARKON_SLOW_FOLDER_SYNC));
    const double rate = 30000.0 / 1001;
    const CommandRun run = zarkon({"record", "--no-mic", "--fps", "29.97", "--region", "0,0,640,360", "--seconds", "3",
                                   "--output", dir, "--verbose"}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::vector<double> times = RecordingProbe::packetTimes(run.out, "v");
    ASSERT_GT(times.size(), 3u);
    SCOPED_TRACE(("frames missing: " + gapsIn(times, rate) + "\nthe recorder's log:\n" + engineLog(run.err)).toStdString());
    double widest = 0;
    for (size_t i = 1; i < times.size(); ++i)
        widest = std::max(widest, (times[i] - times[i - 1]) * rate);
    EXPECT_LT(widest, 3) << "slots";
    const double scheduled = (times.back() - times.front()) * rate + 1;
    EXPECT_GE(double(times.size()), 0.95 * scheduled) << times.size() << " frames of " << scheduled;
    EXPECT_GT(times.back() - times.front(), 2.8) << "the whole recording is there";
    EXPECT_EQ(decodeErrors(run.out), QString());
}

TEST_F(CommandLineTest, DroppedFramesAreCountedAndReported)
{
    // One core cannot encode a display of moving noise at 60 frames a second at 100 Mbit/s
    // (a still display it might, on a fast core).
    const MovingScene scene(true);
    const CommandRun starved = zarkon({"-c", "0", kZarkon, "record", "--no-mic", "--fps", "60", "--bitrate", "100000", "--seconds", "4",
                                "--output", dir},
                               QProcessEnvironment::systemEnvironment(), QStringLiteral("taskset"), 90000);
    ASSERT_EQ(starved.exitCode, 0) << starved.err.toStdString();
    const QRegularExpression line(R"(^(\d+) frames dropped \((\d+\.\d) %\)$)");
    const auto match = line.match(starved.err);
    ASSERT_TRUE(match.hasMatch()) << "one line on standard error: " << starved.err.toStdString();
    const QJsonObject v = RecordingProbe::stream(RecordingProbe::probe(starved.out), "video");
    const double written = v.value("nb_read_packets").toString().toDouble();
    const double duration = RecordingProbe::streamDuration(v);
    const double dropped = match.captured(1).toDouble();
    EXPECT_GT(dropped, 0);
    // What is missing from the file at 60 frames a second is what was reported.
    EXPECT_NEAR(dropped, 60 * duration - written, 0.03 * 60 * duration + 2) << written << " frames in " << duration << " s";
    EXPECT_NEAR(match.captured(2).toDouble(), 100 * dropped / (dropped + written), 0.06);
    EXPECT_EQ(decodeErrors(starved.out), QString());

    // A recording the machine keeps up with says nothing.
    const CommandRun easy = zarkon(QStringList{"record", "--fps", "10", "--region", "0,0,320,240", "--seconds", "2", "--output", dir} << mic());
    ASSERT_EQ(easy.exitCode, 0) << easy.err.toStdString();
    EXPECT_EQ(easy.err, QString());
    EXPECT_EQ(decodeErrors(easy.out), QString());
}

TEST_F(CommandLineTest, StatusLineOnATerminalOnly)
{
    // `script` gives the command a terminal and copies what it writes there.
    const QString command = QStringLiteral("'%1' record --no-mic --region 0,0,320,240 --seconds 2.5 --output '%2'").arg(kZarkon, dir);
    QProcess script;
    script.start(QStringLiteral("script"), {"-qefc", command, "/dev/null"});
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_EQ(script.exitCode(), 0);
    const QString shown = QString::fromUtf8(script.readAllStandardOutput());
    EXPECT_TRUE(shown.contains(QRegularExpression(R"(\r\x1b\[Krecording 00:00:0\d  size \d+(\.\d)? k?B  dropped \d+  Ctrl-C to stop)")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("finishing " + dir)) << shown.toStdString();
    const QString path = shown.section('\n', -2, -2).section("\x1b[K", -1).trimmed();
    EXPECT_TRUE(path.startsWith(dir + "/") && path.endsWith(".mp4")) << "the path on its own last line: " << shown.toStdString();
    // With the microphone the level is shown too.
    QProcess withSound;
    withSound.start(QStringLiteral("script"),
                    {"-qefc", QStringLiteral("'%1' record --no-screen --mic %2 --seconds 1.5 --output '%3'").arg(kZarkon, microphone->sourceName(), dir),
                     "/dev/null"});
    ASSERT_TRUE(withSound.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(withSound.readAllStandardOutput()).contains(QRegularExpression(R"(recording 00:00:0\d  level +(-?\d+|--) dB  size )")));
    // Into a pipe nothing but the path.
    const CommandRun piped = zarkon({"record", "--no-mic", "--region", "0,0,320,240", "--seconds", "1", "--output", dir});
    ASSERT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, QString());
    EXPECT_EQ(piped.out.count('\n'), 0);
}

TEST_F(CommandLineTest, CtrlCWhileFinishing)
{
    struct Case {
        int interrupts;
        int exitCode;
        QStringList said;
    };
    const Case cases[] = {
        {1, 0, {}},
        {2, 0, {"still finishing"}},
        {3, 130, {"still finishing", "aborted: the recording so far is in"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interrupts);
        QProcess process;
        process.start(kZarkon, QStringList{"record", "--output", dir + QStringLiteral("/take%1.mp4").arg(c.interrupts)} << mic());
        ASSERT_TRUE(process.waitForStarted(10000));
        TestSupport::waitFor([] { return false; }, 2500);
        for (int i = 0; i < c.interrupts; ++i) {
            ::kill(static_cast<pid_t>(process.processId()), SIGINT);
            TestSupport::waitFor([] { return false; }, 150);
        }
        ASSERT_TRUE(TestSupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        EXPECT_EQ(process.exitCode(), c.exitCode) << err.toStdString();
        for (const QString& text : c.said)
            EXPECT_TRUE(err.contains(text)) << err.toStdString();
        const QString path = dir + QStringLiteral("/take%1.mp4").arg(c.interrupts);
        if (c.exitCode == 0) {
            EXPECT_EQ(out, path);
            EXPECT_EQ(codecTypes(RecordingProbe::probe(path)), (QStringList{"video", "audio"}));
            EXPECT_EQ(decodeErrors(path), QString());
        } else {
            EXPECT_TRUE(out.isEmpty());
            // The data is in the hidden partial file beside the name, which recovery finishes.
            const QString partial = QFileInfo(path).dir().filePath("." + QFileInfo(path).fileName() + ".part");
            EXPECT_TRUE(err.contains(partial)) << "names where the data is: " << err.toStdString();
            EXPECT_TRUE(QFileInfo::exists(partial));
            const CommandRun recovered = zarkon({"recover", dir});
            EXPECT_TRUE(recovered.out.contains("recovered " + path)) << recovered.out.toStdString();
            EXPECT_EQ(decodeErrors(path), QString());
        }
    }
}

TEST_F(CommandLineTest, WithoutASoundServerOrAnXDisplay)
{
    QProcessEnvironment noSound = QProcessEnvironment::systemEnvironment();
    noSound.insert("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    const CommandRun devices = zarkon({"devices"}, noSound);
    EXPECT_EQ(devices.exitCode, 1);
    EXPECT_EQ(devices.err, "zarkon devices: no sound server: Connection refused");
    const CommandRun record = zarkon({"record", "--seconds", "1", "--output", dir}, noSound);
    EXPECT_EQ(record.exitCode, 1);
    EXPECT_TRUE(record.err.startsWith("zarkon record: no sound server: Connection refused")) << record.err.toStdString();
    EXPECT_EQ(record.err.count('\n'), 0);
    EXPECT_TRUE(entriesIn(dir).isEmpty());

    // The microphone alone needs no X display.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove("DISPLAY");
    const CommandRun sound = zarkon(QStringList{"record", "--no-screen", "--seconds", "2", "--output", dir} << mic(), noDisplay);
    ASSERT_EQ(sound.exitCode, 0) << sound.err.toStdString();
    EXPECT_TRUE(sound.out.endsWith(".m4a"));
    const QJsonObject probe = RecordingProbe::probe(sound.out);
    EXPECT_EQ(codecTypes(probe), QStringList{"audio"});
    EXPECT_NEAR(RecordingProbe::formatDuration(probe), 2.0, 0.3);
    EXPECT_EQ(decodeErrors(sound.out), QString());
    // The screen still does.
    const CommandRun screen = zarkon({"record", "--no-mic", "--seconds", "1", "--output", dir}, noDisplay);
    EXPECT_EQ(screen.exitCode, 1);
    EXPECT_TRUE(screen.err.contains("no X display")) << screen.err.toStdString();
}

TEST_F(CommandLineTest, LibraryListingsForPeopleAndPrograms)
{
    const CommandRun video = zarkon({"record", "--no-mic", "--region", "0,0,320,240", "--seconds", "1.5", "--output", dir + "/a clip.mp4"});
    const CommandRun image = zarkon({"screenshot", "--region", "0,0,64,48", "--output", dir + "/gone.png"});
    ASSERT_EQ(video.exitCode, 0) << video.err.toStdString();
    ASSERT_EQ(image.exitCode, 0) << image.err.toStdString();
    ASSERT_TRUE(QFile::remove(image.out));

    const CommandRun json = zarkon({"library", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    QJsonParseError error;
    const QJsonArray items = QJsonDocument::fromJson(json.out.toUtf8(), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    QJsonObject clip, gone;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        EXPECT_TRUE(QDateTime::fromString(item.value("added").toString(), Qt::ISODate).isValid()) << item.value("added").toString().toStdString();
        if (item.value("path").toString() == video.out)
            clip = item;
        if (item.value("path").toString() == image.out)
            gone = item;
    }
    ASSERT_FALSE(clip.isEmpty()) << json.out.toStdString();
    EXPECT_EQ(clip.value("type").toString(), "video");
    EXPECT_TRUE(clip.value("exists").toBool());
    EXPECT_EQ(clip.value("size").toInteger(), QFileInfo(video.out).size());
    EXPECT_NEAR(clip.value("duration").toDouble(), RecordingProbe::formatDuration(RecordingProbe::probe(video.out)), 0.01);
    ASSERT_FALSE(gone.isEmpty());
    EXPECT_EQ(gone.value("type").toString(), "image");
    EXPECT_FALSE(gone.value("exists").toBool());
    EXPECT_TRUE(gone.value("size").isNull());
    EXPECT_TRUE(gone.value("duration").isNull());
    // Newest first: the image was added after the clip.
    EXPECT_EQ(items.first().toObject().value("path").toString(), image.out);

    const CommandRun tsv = zarkon({"library", "--tsv"});
    ASSERT_EQ(tsv.exitCode, 0);
    const QStringList lines = tsv.out.split('\n');
    EXPECT_EQ(lines.first(), "added\ttype\tsize\tduration\texists\tpath");
    for (const QString& row : lines.mid(1)) {
        const QStringList fields = row.split('\t');
        ASSERT_EQ(fields.size(), 6) << row.toStdString();
        EXPECT_TRUE(QDateTime::fromString(fields[0], Qt::ISODate).isValid());
        if (fields[5] == video.out) {
            EXPECT_EQ(fields.mid(1, 2), (QStringList{"video", QString::number(QFileInfo(video.out).size())}));
        }
        if (fields[5] == image.out) {
            EXPECT_EQ(fields.mid(1, 4), (QStringList{"image", "", "", "false"}));
        }
    }

    // People: aligned columns, the missing file marked.
    const CommandRun table = zarkon({"library"});
    ASSERT_EQ(table.exitCode, 0);
    const QStringList rows = table.out.split('\n');
    const qsizetype pathColumn = rows.first().indexOf("PATH");
    bool marked = false;
    for (const QString& row : rows) {
        if (row.contains(video.out)) {
            EXPECT_EQ(row.indexOf(video.out), pathColumn) << table.out.toStdString();
        }
        if (row.contains(image.out)) {
            EXPECT_EQ(row.indexOf(image.out), pathColumn) << table.out.toStdString();
            marked = row.contains("missing");
        }
    }
    EXPECT_TRUE(marked) << table.out.toStdString();

    // An empty library says so, in each form.
    QProcessEnvironment empty = QProcessEnvironment::systemEnvironment();
    empty.insert("XDG_DATA_HOME", TestSupport::makeTempDir("empty-data"));
    EXPECT_TRUE(zarkon({"library"}, empty).out.contains("The library is empty"));
    EXPECT_EQ(QJsonDocument::fromJson(zarkon({"library", "--json"}, empty).out.toUtf8()).array().size(), 0);
    EXPECT_EQ(zarkon({"library", "--tsv"}, empty).out, "added\ttype\tsize\tduration\texists\tpath");
    EXPECT_EQ(zarkon({"library", "--json", "--tsv"}).exitCode, 2);
}

} // namespace
