// `zarkon record` with each kind of microphone a person may have: one that delivers evenly
// (a pipe source fed in real time), one that hands its sound over in 2-second blocks (the
// environment's sine source), and one that opens slowly (a remap source over the null sink's
// monitor). Whatever the microphone does, the file holds the time asked for, picture and
// sound, without a frozen stretch; a flash-and-beep program on screen and in the sink shows
// that sound and picture stay together, also across microphone stalls and a restart of the
// sound server.
#include "CommandRun.h"
#include "Common/ZRRecordService/PacedMicrophone.h"
#include "Common/ZRRecordService/RecordingProbe.h"
#include "MovingScene.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <memory>

namespace {


QString loadModule(const QStringList& arguments)
{
    int code = -1;
    const QString module = TestSupport::runProgram(QStringLiteral("pactl"), QStringList{"load-module"} << arguments, &code).trimmed();
    return code == 0 ? module : QString();
}

void unloadModule(const QString& module)
{
    if (!module.isEmpty())
        TestSupport::runProgram(QStringLiteral("pactl"), {"unload-module", module});
}

// A source whose first sound comes late: a remap of the null sink's monitor (which also
// carries what is played into the sink).
struct RemapMicrophone {
    QString module;
    explicit RemapMicrophone(const QString& name)
        : module(loadModule({"module-remap-source", "source_name=" + name, "master=nullsink.monitor"}))
    {
    }
    ~RemapMicrophone() { unloadModule(module); }
};

CommandRun zarkon(const QStringList& arguments, int timeoutMs = 60000)
{
    return runCommand(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon"), arguments, timeoutMs);
}

// What a recording holds: both tracks' lengths and the longest step between frames.
struct Held {
    double video = 0, audio = 0, longestFrameStep = 0;
    int frames = 0;
};

Held held(const QString& path)
{
    const QJsonObject probe = RecordingProbe::probe(path);
    Held h;
    const QJsonObject v = RecordingProbe::stream(probe, "video");
    const QJsonObject a = RecordingProbe::stream(probe, "audio");
    h.video = RecordingProbe::streamDuration(v);
    h.frames = RecordingProbe::packetCount(v);
    h.audio = RecordingProbe::streamDuration(a);
    if (!v.isEmpty())
        h.longestFrameStep = RecordingProbe::largestGap(RecordingProbe::packetTimes(path, "v"));
    return h;
}

// A 20-s sound-only recording from `microphone` into `output` whose sound is taken away 2.5 s in
// by `takeAway`: it ends by itself with one line, exit 1, and keeps the sound it had.
void expectSoundOnlyRecordingEndsKeepingItsSound(const QString& output, const char* microphone,
                                                 const std::function<void()>& takeAway)
{
    QProcess recorder;
    recorder.start(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon"),
                   {"record", "--no-screen", "--seconds", "20", "--mic", microphone, "--output", output});
    ASSERT_TRUE(recorder.waitForStarted(10000));
    TestSupport::waitFor([] { return false; }, 2500);
    takeAway();
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder.state() == QProcess::NotRunning; }, 10000)) << "it ended by itself";
    const QString err = QString::fromUtf8(recorder.readAllStandardError()).trimmed();
    EXPECT_EQ(recorder.exitCode(), 1);
    EXPECT_TRUE(err.contains("went away")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 0) << "one line: " << err.toStdString();
    const QStringList files = QDir(output).entryList({"*.m4a"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const Held h = held(output + "/" + files.first());
    EXPECT_GT(h.audio, 1.5) << "the sound up to then is kept";
    EXPECT_LT(h.audio, 4.0);
}

class RecordTimingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        paced = new PacedMicrophone;
        slow = new RemapMicrophone(QStringLiteral("zr_slow_mic"));
    }
    static void TearDownTestSuite()
    {
        delete std::exchange(paced, nullptr);
        delete std::exchange(slow, nullptr);
    }
    static PacedMicrophone* paced;
    static RemapMicrophone* slow;
    QString output = TestSupport::makeTempDir("timing");
};
PacedMicrophone* RecordTimingTest::paced = nullptr;
RemapMicrophone* RecordTimingTest::slow = nullptr;

TEST_F(RecordTimingTest, EveryKindOfMicrophoneKeepsThePicture)
{
    ASSERT_FALSE(paced->sourceName().isEmpty());
    ASSERT_FALSE(slow->module.isEmpty());
    const QStringList microphones{paced->sourceName(), QStringLiteral("sine"), QStringLiteral("zr_slow_mic")};
    struct Row {
        const char* name;
        QStringList options;
        double expected;  // seconds of picture and sound
        bool screen;
    } rows[] = {
        {"paused from 1 to 3 of 5 s", {"--seconds", "5", "--pause-at", "1", "--resume-at", "3"}, 3.0, true},
        {"4 s", {"--seconds", "4"}, 4.0, true},
        {"sound alone, 2 s", {"--no-screen", "--seconds", "2"}, 2.0, false},
    };
    MovingScene scene;
    for (const QString& microphone : microphones) {
        for (const Row& row : rows) {
            SCOPED_TRACE((microphone + ": " + row.name).toStdString());
            const CommandRun run = zarkon(QStringList{"record", "--fps", "30", "--mic", microphone, "--output", output} << row.options);
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const Held h = held(run.out);
            EXPECT_NEAR(h.audio, row.expected, 0.1);
            if (!row.screen)
                continue;
            EXPECT_NEAR(h.video, row.expected, 0.1);
            // A grab the busy machine skipped here and there is no frozen stretch (which was a
            // whole second where the microphone was late).
            EXPECT_GE(h.frames, 0.85 * 30 * row.expected);
            EXPECT_LE(h.longestFrameStep, 0.25) << "a frozen stretch";
            EXPECT_NEAR(h.audio, h.video, 0.1);
        }
    }
}

// Two recordings started together, each into its own folder: both begin when they were
// started (neither loses its first second to a microphone that opens late).
TEST_F(RecordTimingTest, TwoRecordingsAtOnceBothKeepTheirStart)
{
    MovingScene scene;
    const QString first = TestSupport::makeTempDir("first"), second = TestSupport::makeTempDir("second");
    QProcess a, b;
    const QString zarkonPath = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");
    a.start(zarkonPath, {"record", "--seconds", "3", "--mic", "sine", "--output", first});
    b.start(zarkonPath, {"record", "--seconds", "3", "--mic", "zr_slow_mic", "--output", second});
    ASSERT_TRUE(a.waitForStarted(10000) && b.waitForStarted(10000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return a.state() == QProcess::NotRunning && b.state() == QProcess::NotRunning; }, 30000));
    for (QProcess* p : {&a, &b}) {
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const Held h = held(QString::fromUtf8(p->readAllStandardOutput()).trimmed());
        EXPECT_NEAR(h.video, 3.0, 0.1);
        EXPECT_NEAR(h.audio, 3.0, 0.1);
    }
}

// analyze.py's figures of a recording of the sync program. Its output carries the clock origin
// and where the sink's monitor heard each beep: the server may play a beep off its instant
// (when it takes back what it rendered, or a new server starts idle), and every recording has
// that beep off by as much; offsets are measured against where it was played.
QJsonObject analyzeSync(const QString& output, const QString& path, const QByteArray& syncOutput)
{
    const QString syncOut = output + "/sync.out", json = output + "/sync.json";
    QFile out(syncOut);
    if (!out.open(QIODevice::WriteOnly) || out.write(syncOutput) != syncOutput.size())
        return {};
    out.close();
    TestSupport::runProgram(QStringLiteral("python3"), {QStringLiteral(ZARKON_SOURCE_DIR "/bench/recording/analyze.py"), "sync",
                                                        path, "--sync-out", syncOut, "--json", json});
    QFile file(json);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The sync program flashes the screen and beeps into the sink once a second; the microphone
// is a remap of the sink's monitor. `stalls` suspend the microphone for a while during the
// recording (sound captured then never comes). With `Pipe` the microphone is instead a pipe
// source that the sync program feeds in real time, from 1.8 s after it starts (a microphone that
// opens at once and delivers its first sound late). Returns analyze.py's figures.
enum class MicrophoneFault { Stall, Unplug };
enum class BeepSource { Remap, Pipe };

QJsonObject recordSync(const QString& output, double seconds, const QList<QPair<double, double>>& stalls,
                       MicrophoneFault fault = MicrophoneFault::Stall, BeepSource source = BeepSource::Remap)
{
    std::unique_ptr<RemapMicrophone> beepmic;
    QString pipeModule;
    QStringList syncArguments{"--seconds", QString::number(seconds + 5)};
    if (source == BeepSource::Remap) {
        beepmic = std::make_unique<RemapMicrophone>(QStringLiteral("zr_beep_mic"));
        if (beepmic->module.isEmpty())
            return {};
    } else {
        const QString fifo = output + "/beeps.fifo";
        pipeModule = loadModule({"module-pipe-source", "source_name=zr_beep_mic", "file=" + fifo, "format=s16le",
                                 "rate=48000", "channels=1"});
        if (pipeModule.isEmpty())
            return {};
        syncArguments << "--fifo" << fifo << "--audio-delay" << "1.8";
    }
    const auto unloadPipe = qScopeGuard([&] { unloadModule(pipeModule); });
    QProcess sync;
    sync.start(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon-bench-sync"), syncArguments);
    if (!sync.waitForStarted(5000))
        return {};
    TestSupport::waitFor([] { return false; }, 1000);
    QProcess recorder;
    recorder.start(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon"),
                   {"record", "--seconds", QString::number(seconds), "--fps", "30", "--sample-rate", "48000", "--mic",
                    "zr_beep_mic", "--output", output});
    QElapsedTimer clock;
    clock.start();
    for (const auto& [at, length] : stalls) {
        TestSupport::waitFor([&] { return clock.elapsed() >= at * 1000; }, 60000);
        if (fault == MicrophoneFault::Stall)
            TestSupport::runProgram(QStringLiteral("pactl"), {"suspend-source", "zr_beep_mic", "1"});
        else
            beepmic.reset();
        TestSupport::waitFor([&] { return clock.elapsed() >= (at + length) * 1000; }, 60000);
        if (fault == MicrophoneFault::Stall)
            TestSupport::runProgram(QStringLiteral("pactl"), {"suspend-source", "zr_beep_mic", "0"});
        else
            beepmic = std::make_unique<RemapMicrophone>(QStringLiteral("zr_beep_mic"));
    }
    TestSupport::waitFor([&] { return recorder.state() == QProcess::NotRunning; }, int(seconds * 1000) + 30000);
    sync.kill();
    sync.waitForFinished();
    const QString path = QString::fromUtf8(recorder.readAllStandardOutput()).trimmed();
    if (recorder.exitCode() != 0 || path.isEmpty())
        return {};
    return analyzeSync(output, path, sync.readAllStandardOutput());
}

TEST_F(RecordTimingTest, SoundStaysWithThePictureAcrossMicrophoneStalls)
{
    // Stalls of 1, 2.5 and 4 s, each followed by beeps to measure.
    const QJsonObject figures = recordSync(output, 16, {{2.2, 1.0}, {5.2, 2.5}, {9.7, 4.0}});
    ASSERT_FALSE(figures.isEmpty());
    const QJsonArray beeps = figures.value("beeps").toArray();
    ASSERT_GE(beeps.size(), 6);
    double first = -1;
    int afterLastStall = 0;
    for (const QJsonValue& value : beeps) {
        const QJsonObject beep = value.toObject();
        if (beep.value("offset_ms").isNull())
            continue;
        const double videoAt = beep.value("video_s").toDouble();
        if (first < 0)
            first = videoAt;
        afterLastStall += videoAt > 13.8;
        EXPECT_LE(std::abs(beep.value("offset_ms").toDouble()), 30.0) << "beep " << beep.value("beep").toInt() << " at " << videoAt << " s";
    }
    EXPECT_GE(afterLastStall, 1) << "beeps after the last stall";
    EXPECT_NEAR(figures.value("audio_duration_s").toDouble(figures.value("video_duration_s").toDouble()),
                figures.value("video_duration_s").toDouble(), 0.1);
}

// The first sound of a freshly opened microphone is where it belongs: a remap source (whose
// first sound comes up to 2 s after it opens, while the idle sink it listens to sleeps) and a
// pipe source whose sound starts late. Several short recordings, since the slow opening does not
// come every time.
TEST_F(RecordTimingTest, FirstSoundOfAFreshMicrophoneIsWithThePicture)
{
    const struct {
        const char* name;
        BeepSource source;
        int runs;
    } rows[] = {{"remap source", BeepSource::Remap, 4}, {"pipe source, sound from 1.8 s", BeepSource::Pipe, 2}};
    for (const auto& row : rows) {
        for (int run = 0; run < row.runs; ++run) {
            SCOPED_TRACE(std::string(row.name) + ", run " + std::to_string(run + 1));
            const QString dir = TestSupport::makeTempDir("start");
            const QJsonObject figures = recordSync(dir, 4, {}, MicrophoneFault::Stall, row.source);
            ASSERT_FALSE(figures.isEmpty());
            const QJsonArray beeps = figures.value("beeps").toArray();
            ASSERT_FALSE(beeps.isEmpty());
            const QJsonObject first = beeps.first().toObject();
            ASSERT_FALSE(first.value("offset_ms").isNull()) << "the first beep is placed";
            EXPECT_LE(std::abs(first.value("offset_ms").toDouble()), 30.0)
                << "first beep at " << first.value("video_s").toDouble() << " s (played "
                << first.value("played_late_ms").toDouble() << " ms late by the server)";
        }
    }
}

// Unplugged (its source unloaded) and plugged in again: the picture goes on, the sound track
// has silence while it was away and the sound back in its place after.
TEST_F(RecordTimingTest, MovieWhoseMicrophoneIsUnpluggedGoesOnAndTakesItBack)
{
    const QJsonObject figures = recordSync(output, 9, {{2.6, 3.0}}, MicrophoneFault::Unplug);
    ASSERT_FALSE(figures.isEmpty());
    EXPECT_NEAR(figures.value("video_duration_s").toDouble(), 9.0, 0.15);
    EXPECT_NEAR(figures.value("audio_duration_s").toDouble(), figures.value("video_duration_s").toDouble(), 0.1);
    int before = 0, after = 0;
    for (const QJsonValue& value : figures.value("beeps").toArray()) {
        const QJsonObject beep = value.toObject();
        if (beep.value("offset_ms").isNull())
            continue;
        const double at = beep.value("video_s").toDouble();
        // While it is away and being opened again there is no sound to measure.
        if (at > 5.2 && at < 6.6)
            continue;
        (at < 2.4 ? before : after) += at < 2.4 || at > 6.6;
        EXPECT_LE(std::abs(beep.value("offset_ms").toDouble()), 30.0) << "beep at " << at << " s";
    }
    EXPECT_GE(before, 1);
    EXPECT_GE(after, 2) << "the sound came back";
}

// A recording of sound alone whose microphone goes away ends there, keeping what it had.
TEST_F(RecordTimingTest, SoundAloneEndsWhenItsMicrophoneGoesAway)
{
    auto microphone = std::make_unique<RemapMicrophone>(QStringLiteral("zr_lost_mic"));
    ASSERT_FALSE(microphone->module.isEmpty());
    expectSoundOnlyRecordingEndsKeepingItsSound(output, "zr_lost_mic", [&] { microphone.reset(); });
}

// The environment's PulseAudio taken away as a crash would (SIGKILL) and started again with the
// same modules by the environment's own script. Whatever a test does, the guard leaves a server
// running for the tests after it.
class SoundServer {
public:
    SoundServer() = default;
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    ~SoundServer()
    {
        if (!answers())
            start();
    }
    static bool answers()
    {
        int code = -1;
        TestSupport::runProgram(QStringLiteral("pactl"), {"info"}, &code);
        return code == 0;
    }
    static bool kill()
    {
        QFile pidFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pulse/pid");
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
            return false;
        return TestSupport::waitFor([pid] { return ::kill(pid, 0) != 0; }, 5000);
    }
    static bool start()
    {
        const QString script = qEnvironmentVariable("ZARKON_TEST_PULSE_START");
        if (script.isEmpty())
            return false;
        int code = -1;
        TestSupport::runProgram(script, {}, &code);
        return code == 0 && answers();
    }
};

class SoundServerRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("ZARKON_TEST_PULSE_START").isEmpty())
            GTEST_SKIP() << "runs inside tools/with-test-env.sh, which can start the server again";
    }
    SoundServer server;
    QString output = TestSupport::makeTempDir("restart");
};

// The server goes away 3 s into a 10-s movie and is back 2 s later: the picture goes on, the
// sound track has silence meanwhile and the microphone's sound after, in sync; the log says
// once that the microphone is gone and once that it is back.
TEST_F(SoundServerRestartTest, MovieGoesOnWithSilenceAndTakesTheSoundBack)
{
    auto microphone = std::make_unique<RemapMicrophone>(QStringLiteral("zr_restart_mic"));
    ASSERT_FALSE(microphone->module.isEmpty());
    QProcess sync;
    sync.start(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon-bench-sync"), {"--seconds", "16", "--reconnect"});
    ASSERT_TRUE(sync.waitForStarted(5000));
    TestSupport::waitFor([] { return false; }, 1000);
    QProcess recorder;
    recorder.start(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon"),
                   {"record", "--verbose", "--seconds", "10", "--fps", "30", "--sample-rate", "48000", "--mic",
                    "zr_restart_mic", "--output", output});
    ASSERT_TRUE(recorder.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    TestSupport::waitFor([&] { return clock.elapsed() >= 3000; }, 10000);
    microphone->module.clear(); // it goes with the server
    microphone.reset();
    ASSERT_TRUE(SoundServer::kill());
    TestSupport::waitFor([&] { return clock.elapsed() >= 5000; }, 10000);
    ASSERT_TRUE(SoundServer::start());
    microphone = std::make_unique<RemapMicrophone>(QStringLiteral("zr_restart_mic"));
    ASSERT_FALSE(microphone->module.isEmpty());
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder.state() == QProcess::NotRunning; }, 40000));
    sync.kill();
    sync.waitForFinished();
    ASSERT_EQ(recorder.exitCode(), 0);
    const QString log = QString::fromUtf8(recorder.readAllStandardError());
    EXPECT_EQ(log.count(QStringLiteral("is gone: silence until it comes back")), 1) << "one line when it goes";
    EXPECT_EQ(log.count(QStringLiteral("\"zr_restart_mic\" is back")), 1) << "one line when it is back";
    EXPECT_LE(log.count(QStringLiteral("cannot connect to PulseAudio")), 1) << "no line for every attempt";
    const QString path = QString::fromUtf8(recorder.readAllStandardOutput()).trimmed().split('\n').last();
    const QJsonObject figures = analyzeSync(output, path, sync.readAllStandardOutput());
    ASSERT_FALSE(figures.isEmpty());
    EXPECT_NEAR(figures.value("video_duration_s").toDouble(), 10.0, 0.15);
    EXPECT_NEAR(figures.value("audio_duration_s").toDouble(), figures.value("video_duration_s").toDouble(), 0.1)
        << "silence fills the sound track while the server is away";
    const Held h = held(path);
    EXPECT_LE(h.longestFrameStep, 0.25) << "no frozen stretch";
    // Across the restart the witness's own stream starts again and cannot always tell where the
    // new server played a beep; one beep the server played late is the server's, not the
    // recording's: every other beep is within 30 ms.
    int before = 0, after = 0, off = 0;
    QStringList offBeeps;
    for (const QJsonValue& value : figures.value("beeps").toArray()) {
        const QJsonObject beep = value.toObject();
        if (beep.value("offset_ms").isNull())
            continue;
        const double at = beep.value("video_s").toDouble();
        // Away from about 2.9 s; back, and both streams opened again, by about 6.5 s.
        if (at > 2.8 && at < 6.5)
            continue;
        if (std::abs(beep.value("offset_ms").toDouble()) > 30.0) {
            ++off;
            offBeeps << QStringLiteral("%1 ms at %2 s").arg(beep.value("offset_ms").toDouble()).arg(at);
            continue;
        }
        (at < 2.8 ? before : after) += 1;
    }
    EXPECT_LE(off, 1) << offBeeps.join(", ").toStdString();
    EXPECT_GE(before, 1);
    EXPECT_GE(after, 2) << "the sound came back";
}

// A recording of sound alone has nothing left to record when the server goes: it ends with one
// line and keeps the sound it had.
TEST_F(SoundServerRestartTest, SoundAloneEndsWithOneLineAndKeepsItsSound)
{
    expectSoundOnlyRecordingEndsKeepingItsSound(output, "sine", [] { ASSERT_TRUE(SoundServer::kill()); });
    ASSERT_TRUE(SoundServer::start());
}

} // namespace
