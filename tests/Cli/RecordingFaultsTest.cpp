// What a recording keeps when things go wrong, run as a person runs `zarkon`: the recorder
// killed, crashed, its terminal closed, a power cut, two recorders at once, a full disk, a
// media database that cannot take the file. Files are read back with ffprobe and ffmpeg.
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordService/RecordingProbe.h"
#include "Platform/Foundation/Log.h"
#include "MovingScene.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/mount.h>

namespace {

// The macro is a string literal that the compiler joins to the rest, so the tests run the binary
// from the build directory whatever PATH holds.
const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");


// A default Outcome is also what wait() returns when time runs out, so -1 with both texts empty
// can mean a hang as well as a death by signal.
struct Outcome {
    int exitCode = -1;   // -1: did not end normally
    QString out;
    QString err;
};

// A zarkon process started now; this process's event loop keeps the scene moving meanwhile.
class Zarkon {
public:
    explicit Zarkon(const QStringList& arguments)
    {
        m_process.start(kZarkon, arguments);
        // Blocks until the process exists, so that pid() and signal() have a process id to work
        // with right after construction.
        m_process.waitForStarted(10000);
    }
    ~Zarkon()
    {
        // A failed ASSERT leaves the test body at once, perhaps with the recorder still running.
        // Killing and reaping it here keeps it from recording on into the next test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    qint64 pid() const { return m_process.processId(); }
    // Only for a process that still runs: processId() is 0 once it has ended.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // On a timeout the process is left running and the default Outcome is returned; the destructor
    // kills the process later. Output is read only after the end, so both texts are complete.
    Outcome wait(int timeoutMs = 60000)
    {
        TestSupport::waitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
        Outcome run;
        if (m_process.state() != QProcess::NotRunning)
            return run;
        // After a death by signal exitCode() has no meaning, so such an end is mapped to -1. The
        // tests that kill the recorder check for exactly that value.
        run.exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        // Trimming drops the final newline. That lets callers use `out` directly as a path, and
        // makes "no newline in err" mean "at most one line".
        run.out = QString::fromUtf8(m_process.readAllStandardOutput()).trimmed();
        run.err = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
        return run;
    }

private:
    QProcess m_process;
};

Outcome zarkon(const QStringList& arguments, int timeoutMs = 60000)
{
    // The temporary lives until the end of the full expression, so the result is complete before
    // the destructor runs, and a command that overran its time is killed there.
    return Zarkon(arguments).wait(timeoutMs);
}

void pause(int ms)
{
    // The condition never holds, so the full time passes. Unlike a plain sleep, this keeps the
    // event loop turning and with it the moving scene that is being recorded.
    TestSupport::waitFor([] { return false; }, ms);
}

QStringList allFilesIn(const QString& directory)
{
    // Partial files start with a dot, so QDir::Hidden is needed to see them. Sorting by name puts
    // them ahead of the finished names, which the first test relies on when it takes the last
    // entry.
    return QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList partialFilesIn(const QString& directory)
{
    // Two name patterns count as unfinished: `.part` and `.finishing`, both with a leading dot. A
    // test that expects an empty list therefore rules out leftovers of either kind.
    return QDir(directory).entryList({".*.part", ".*.finishing"}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The last lines of the engine's log of the latest command, to tell why a recording hung.
QString endOfRecorderLog()
{
    QFile log(zr::defaultLogFilePath());
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log: %1)").arg(log.errorString());
    const QByteArray all = log.readAll();
    // Cuts by bytes, not lines, so the text can begin in the middle of a line.
    return QString::fromUtf8(all.right(3000));
}

// Errors that a full decode of the file reports (empty: it plays from start to end).
QString decodeErrors(const QString& path)
{
    int code = -1;
    QProcess ffmpeg;
    // Decodes every stream and throws the result away. With `-v error` stderr holds nothing but
    // errors, and `-nostdin` keeps ffmpeg from waiting for keys.
    ffmpeg.start("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
    ffmpeg.waitForFinished(120000);
    code = ffmpeg.exitCode();
    const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    // A non-zero exit gives a non-empty text even when ffmpeg printed nothing, such as "exit 1: ",
    // so comparing with an empty string also catches that failure.
    return code == 0 ? errors : QStringLiteral("exit %1: %2").arg(code).arg(errors);
}

double durationOf(const QString& path)
{
    return RecordingProbe::formatDuration(RecordingProbe::probe(path));
}

bool inLibrary(const QString& path)
{
    // Opens the library afresh on each call, so it sees what another process has just added. Paths
    // are compared as exact strings, without resolving links or relative parts.
    ZRMediaDatabase db;
    for (const ZRSQLRow& row : db.queryMediaNewestFirst())
        if (row.value(ZRMediaDatabase::MediaColumnPath).toString() == path)
            return true;
    return false;
}

// A tmpfs of `size` mounted on a fresh folder while alive (the tests run as root).
class SmallDisk {
public:
    // The directory must exist already. When it is not a fresh one, the mount hides what the
    // folder held until the destructor unmounts it.
    explicit SmallDisk(const QString& size, const QString& directory = TestSupport::makeTempDir("disk"))
        : m_path(directory)
    {
        const QByteArray options = "size=" + size.toUtf8();
        // A refused mount is not a failure by itself: the reason is kept in m_error, and the tests
        // skip when mounted() is false.
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the mount out of the tree at once, even if some process still has a
        // file open on it; a plain umount would fail as busy.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    bool remountReadOnly()
    {
        // A remount changes only the flags, so the files already on the disk stay. The kernel
        // refuses it while a file there is open for writing, so close everything first.
        return ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Fills what is left with one file.
    void fill() const
    {
        QFile file(QDir(m_path).filePath("filler"));
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(64 * 1024, 'x');
        // Writes 64 KiB blocks until one fails. The flush belongs to the condition because QFile
        // may hold data in its own buffer, where a full disk would not show yet.
        while (file.write(block) == block.size() && file.flush()) {
        }
        file.close();
    }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

class RecordingFaultsTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test starts with an empty folder and can
    // count the files in it.
    QString output = TestSupport::makeTempDir("faults");
};

// The recorder dies without a word; the next start finishes what it had written.
TEST_F(RecordingFaultsTest, KilledOrCrashedRecordingIsFinishedAtTheNextStart)
{
    // The three ways to trigger recovery: the command without a folder, the command with one, and
    // simply starting another recording.
    enum class Next { Recover, RecoverFolder, Record };
    const struct {
        const char* name;
        int signal;
        int afterMs;
        Next next;
    } cases[] = {
        {"SIGKILL after 5 s, then 'zarkon recover'", SIGKILL, 5000, Next::Recover},
        {"SIGSEGV after 5 s, then 'zarkon recover DIR'", SIGSEGV, 5000, Next::RecoverFolder},
        {"SIGKILL after 30 s, then the next 'zarkon record'", SIGKILL, 30000, Next::Record},
    };
    MovingScene scene;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, because the check below expects exactly two files in it.
        const QString folder = TestSupport::makeTempDir("killed");
        QString reserved;
        {
            Zarkon recorder({"record", "--no-mic", "--region", "0,0,960,540", "--output", folder});
            pause(c.afterMs);
            // While recording there are two entries: the empty file that holds the final name, and
            // the hidden partial file with the data. The hidden one sorts first, so the last entry
            // is the final name.
            const QStringList names = allFilesIn(folder);
            ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
            reserved = QDir(folder).filePath(names.last());
            EXPECT_EQ(QFileInfo(reserved).size(), 0) << "the final name is reserved, the recording goes beside it";
            EXPECT_EQ(partialFilesIn(folder).size(), 1);
            recorder.signal(c.signal);
            // Waiting also makes sure the recorder is gone before the next command looks at its
            // files.
            EXPECT_EQ(recorder.wait(10000).exitCode, -1);
        }
        Outcome next;
        if (c.next == Next::Recover)
            next = zarkon({"recover"});
        else if (c.next == Next::RecoverFolder)
            next = zarkon({"recover", folder});
        else
            next = zarkon({"record", "--no-mic", "--seconds", "1", "--region", "0,0,320,240", "--output", folder});
        ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
        // `record` keeps stdout for the path of its own new file, so what it recovered on the way
        // is reported on stderr; `recover` reports on stdout.
        const QString lines = c.next == Next::Record ? next.err : next.out;
        // The match stops after the minutes, because the exact seconds vary from run to run.
        EXPECT_TRUE(lines.contains(QStringLiteral("recovered %1 (00:00:").arg(reserved))) << lines.toStdString();
        EXPECT_TRUE(partialFilesIn(folder).isEmpty()) << partialFilesIn(folder).join(", ").toStdString();
        // For 5000 ms this asks for at least 5.0 - 2.0 = 3.0 s, for 30000 ms at least 28.0 s. The
        // margin covers both the recorder's start and the unwritten tail.
        EXPECT_GE(durationOf(reserved), c.afterMs / 1000.0 - 2.0) << "plays up to at most 2 s before the end";
        EXPECT_EQ(decodeErrors(reserved), QString());
        const QStringList boxes = RecordingProbe::topLevelBoxes(reserved);
        // With the index (moov) ahead of the media data (mdat), a player can start before it has
        // read the whole file.
        EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << boxes.join(' ').toStdString();
        EXPECT_EQ(RecordingProbe::stream(RecordingProbe::probe(reserved), "video").value("profile").toString(), "High");
        EXPECT_TRUE(inLibrary(reserved));
        // Nothing is left to do on a second look.
        const Outcome again = zarkon({"recover", folder});
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
    }
}

// A power cut keeps what reached the disk: a copy of the partial file taken while recording.
TEST_F(RecordingFaultsTest, PartialFileCopiedMidRecordingPlaysUpToItsLastFragment)
{
    MovingScene scene;
    const QString elsewhere = TestSupport::makeTempDir("powercut");
    Zarkon recorder({"record", "--no-mic", "--seconds", "8", "--region", "0,0,960,540", "--output", output});
    // Well inside the 8 s recording, so the copy is of a file that is still being written.
    pause(5500);
    const QStringList partials = partialFilesIn(output);
    ASSERT_EQ(partials.size(), 1);
    // The copy keeps its hidden name: `recover` finds it by that, and is expected to give it the
    // same final name as the original recording. No reserved empty file is copied along, so
    // recovery must manage without one.
    ASSERT_TRUE(QFile::copy(QDir(output).filePath(partials.first()), QDir(elsewhere).filePath(partials.first())));
    const Outcome run = recorder.wait();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(partialFilesIn(output).isEmpty()) << "the stop removes the partial file";
    // Copying must not disturb the recorder, which still delivers its full 8 s.
    EXPECT_NEAR(durationOf(run.out), 8.0, 0.3);

    const Outcome recovered = zarkon({"recover", elsewhere});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.err.toStdString();
    const QString copy = QDir(elsewhere).filePath(QFileInfo(run.out).fileName());
    EXPECT_TRUE(recovered.out.contains(copy)) << recovered.out.toStdString();
    // Counts from 5.0 s rather than the 5.5 s of the pause, which leaves half a second for the
    // recorder to start, and then allows 2 s of lost tail: at least 3.0 s must play.
    EXPECT_GE(durationOf(copy), 5.0 - 2.0);
    EXPECT_EQ(decodeErrors(copy), QString());
}

// The terminal closed: SIGHUP finishes the file as SIGTERM does, also while paused.
TEST_F(RecordingFaultsTest, HangupFinishesTheFile)
{
    // The signal comes 3 s after the start in both cases. Recording throughout gives about 2.8 s,
    // as starting takes a moment; pausing at 1.5 s gives 1.5 s, since paused time is not recorded.
    // With the tolerance of 0.5 the accepted ranges are 2.3 to 3.3 and 1.0 to 2.0, so one case
    // cannot pass for the other.
    const struct {
        const char* name;
        QStringList options;
        double expected;
    } cases[] = {
        {"recording", {}, 2.8},
        {"paused", {"--pause-at", "1.5"}, 1.5},
    };
    MovingScene scene;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zarkon recorder(QStringList{"record", "--no-mic", "--region", "0,0,640,360", "--output", output} << c.options);
        pause(3000);
        recorder.signal(SIGHUP);
        const Outcome run = recorder.wait(20000);
        // A hangup counts as a normal stop: exit code 0, and the path on stdout as usual.
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_NEAR(durationOf(run.out), c.expected, 0.5);
        EXPECT_EQ(decodeErrors(run.out), QString());
        EXPECT_TRUE(inLibrary(run.out));
    }
}

// Recorders started in the same second, in separate processes, each get a file of their own.
TEST_F(RecordingFaultsTest, RecordingsStartedTogetherGetTheirOwnFiles)
{
    MovingScene scene;
    const QStringList arguments = {"record", "--no-mic", "--seconds", "2", "--region", "0,0,320,240", "--output", output};
    QStringList paths;
    // One pair may straddle a change of second and so never compete for a name; twenty pairs make
    // a clash very likely. They leave 20 * 2 = 40 files.
    for (int pair = 0; pair < 20; ++pair) {
        SCOPED_TRACE(pair);
        Zarkon first(arguments), second(arguments);
        const Outcome a = first.wait(), b = second.wait();
        ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
        ASSERT_EQ(b.exitCode, 0) << b.err.toStdString();
        EXPECT_NE(a.out, b.out);
        for (const QString& path : {a.out, b.out}) {
            EXPECT_EQ(decodeErrors(path), QString()) << path.toStdString();
            EXPECT_NEAR(durationOf(path), 2.0, 0.3) << path.toStdString();
            paths << path;
        }
    }
    // Within a pair the paths were compared already; this also catches a later pair that reused
    // the name of an earlier one.
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), 40);
    EXPECT_EQ(allFilesIn(output).size(), 40) << "no partial or reserved file is left";
    // The " (2)" suffix shows that a name was really contested. Without such a pair the test would
    // pass without having tried the clash.
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const QString& p) { return p.endsWith(" (2).mp4"); }))
        << "some pairs started within one second";

    // Two screenshots at once keep both images.
    Zarkon one({"screenshot", "--output", output}), two({"screenshot", "--output", output});
    const Outcome x = one.wait(), y = two.wait();
    ASSERT_EQ(x.exitCode, 0) << x.err.toStdString();
    ASSERT_EQ(y.exitCode, 0) << y.err.toStdString();
    EXPECT_NE(x.out, y.out);
    // Decoding both images shows that neither was cut short or overwritten halfway. The size is
    // that of the display the tests run on.
    EXPECT_EQ(QImage(x.out).size(), QSize(1920, 1080));
    EXPECT_EQ(QImage(y.out).size(), QSize(1920, 1080));
}

// A full disk ends the recording with one line; what was written plays and is in the library.
TEST_F(RecordingFaultsTest, FullDiskStopsTheRecordingAndKeepsWhatWasWritten)
{
    // 15 MiB are about 126 million bits, which at 30 Mbit/s last about 4.2 s.
    SmallDisk disk(QStringLiteral("15m"));
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error().toStdString() << "), which this test needs";
    MovingScene scene(true);
    // No --seconds is given, so only the full disk can end the recording. If it did not, the 90 s
    // limit would give -1 and fail the next check.
    const Outcome run = zarkon({"record", "--no-mic", "--region", "0,0,640,360", "--bitrate", "30000", "--output", disk.path()}, 90000);
    EXPECT_EQ(run.exitCode, 1);
    // On failure stdout stays empty, so a script cannot take the path for a complete recording;
    // the path of the kept file is in the line on stderr.
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(run.err.count('\n'), 0) << "one line: " << run.err.toStdString();
    // Captures the path of the kept file and the whole seconds it reached; the checks below
    // measure the file against what the message claims.
    const QRegularExpression line(QStringLiteral("disk full: (/.+\\.mp4) recorded up to 00:00:(\\d\\d)$"));
    const QRegularExpressionMatch match = line.match(run.err);
    ASSERT_TRUE(match.hasMatch()) << run.err.toStdString();
    const QString kept = match.captured(1);
    const double seconds = match.captured(2).toDouble();
    EXPECT_GE(seconds, 2.0) << "15 MB at 30 Mbit/s hold about 4 s";
    // The message gives whole seconds, so the middle of that second is compared: "00:00:04"
    // accepts 3.5 to 5.5 s.
    EXPECT_NEAR(durationOf(kept), seconds + 0.5, 1.0);
    EXPECT_EQ(decodeErrors(kept), QString());
    EXPECT_TRUE(inLibrary(kept));
    EXPECT_TRUE(partialFilesIn(disk.path()).isEmpty());

    // A screenshot on the full disk leaves nothing behind and says why in one line.
    disk.fill();
    // Taken after fill(), so the list includes the filler and the kept recording; the same list
    // afterwards means the failed screenshot left no file, hidden or not.
    const QStringList before = allFilesIn(disk.path());
    const Outcome shot = zarkon({"screenshot", "--output", disk.path()});
    EXPECT_EQ(shot.exitCode, 1);
    EXPECT_TRUE(shot.out.isEmpty());
    EXPECT_TRUE(shot.err.contains("disk full")) << shot.err.toStdString();
    EXPECT_EQ(shot.err.count('\n'), 0) << shot.err.toStdString();
    EXPECT_EQ(allFilesIn(disk.path()), before);
}

// The X server goes away mid-recording: the recording ends, its file is finished, one line.
TEST_F(RecordingFaultsTest, XServerGoneEndsTheRecordingAndFinishesItsFile)
{
    // A server of its own, which the test ends; this process stays on the test's server.
    QProcess xvfb;
    // With `-displayfd 1` the server picks a free display number itself and writes it to stdout
    // once it is ready. `exec` replaces the shell, so terminate() below reaches Xvfb and not a
    // shell in front of it.
    xvfb.start("sh", {"-c", "exec Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(10000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return xvfb.canReadLine(); }, 20000)) << "Xvfb names its display";
    // Turns a line such as "99" into the display name ":99".
    const QString display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
    QProcess recorder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    recorder.setProcessEnvironment(environment);
    recorder.start(kZarkon, {"record", "--no-mic", "--output", output});
    ASSERT_TRUE(recorder.waitForStarted(10000));
    // On a loaded machine the recorder may need seconds to reach its first frame; the server
    // must not go before that, or a new server on the same display number may take its place.
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
            const QStringList parts = partialFilesIn(output);
            return !parts.isEmpty() && QFileInfo(QDir(output).filePath(parts.first())).size() > 0;
        },
        30000))
        << "the recording starts: " << recorder.readAllStandardError().toStdString();
    // Gives the recording enough length for the check of at least 2.0 s below.
    pause(3000);
    xvfb.terminate();
    ASSERT_TRUE(xvfb.waitForFinished(10000)) << "the test's own X server ends";
    // Remembered before the kill, which would otherwise make a hung recorder look like one that
    // ended by itself. The kill is still needed so that its stderr can be read for the failure
    // message.
    const bool ended = TestSupport::waitFor([&] { return recorder.state() == QProcess::NotRunning; }, 30000);
    if (!ended)
        recorder.kill();
    recorder.waitForFinished(5000);
    const QString err = QString::fromUtf8(recorder.readAllStandardError()).trimmed();
    ASSERT_TRUE(ended) << "the recording ends by itself: " << err.toStdString() << "\nthe end of its log:\n"
                       << endOfRecorderLog().toStdString();
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit) << "no crash";
    EXPECT_EQ(recorder.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 0) << "one line: " << err.toStdString();
    // The single digit after the 0 limits the reported length to under 10 s, which fits a
    // recording cut off about 3 s after its first data.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("the X display closed: (/.+\\.mp4) recorded up to 00:00:0\\d$")).match(err);
    ASSERT_TRUE(match.hasMatch()) << err.toStdString();
    const QString kept = match.captured(1);
    EXPECT_GE(durationOf(kept), 2.0);
    EXPECT_EQ(decodeErrors(kept), QString());
    EXPECT_TRUE(inLibrary(kept));
    EXPECT_TRUE(partialFilesIn(output).isEmpty());
}

// The file is saved whatever the library's state; a library that cannot take it says so.
TEST_F(RecordingFaultsTest, LibraryThatCannotTakeTheFileIsReportedInOneLine)
{
    // The cases put their damaged or locked database at the path where the command looks for its
    // library.
    const QString database = ZRMediaDatabase::databaseFile();
    const QString folder = QFileInfo(database).absolutePath();
    enum class Kind { Corrupt, Foreign, ReadOnly, LockedTwoSeconds };
    const struct {
        const char* name;
        Kind kind;
        const char* reason;  // empty: entered after all
    } cases[] = {
        {"corrupt", Kind::Corrupt, "file is not a database"},
        {"another program's", Kind::Foreign, "another program's database"},
        {"read-only", Kind::ReadOnly, "readonly"},
        {"locked for 2 s by another process", Kind::LockedTwoSeconds, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a database, so nothing from the previous one decides the
        // result.
        QFile::remove(database);
        // Held by pointer because only some cases need them; an ASSERT that returns early still
        // unmounts the disk and ends the helper process.
        std::unique_ptr<SmallDisk> disk;
        std::unique_ptr<QProcess> locker;
        switch (c.kind) {
        case Kind::Corrupt: {
            // The file is closed at the end of this block, which puts the bytes on disk before the
            // command runs. 4096 times 'z' has no SQLite header, so SQLite refuses it.
            QFile file(database);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'z'));
            break;
        }
        case Kind::Foreign:
            // A valid SQLite file with a table of its own. Unlike the corrupt one it opens without
            // error, so the command must look at the contents to tell that it is not its library.
            TestSupport::runProgram("python3", {"-c", "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                                      "c.execute('CREATE TABLE notes (id INTEGER, text TEXT)'); c.commit()",
                                                database});
            break;
        case Kind::ReadOnly: {
            // The order matters: mount over the library's folder, create the database there, close
            // it, then make the disk read-only. File permissions would not do, as they do not stop
            // root.
            disk = std::make_unique<SmallDisk>("4m", folder);
            if (!disk->mounted())
                GTEST_SKIP() << "cannot mount a tmpfs here (" << disk->error().toStdString() << "), which this case needs";
            { ZRMediaDatabase create(database); }
            ASSERT_TRUE(disk->remountReadOnly());
            break;
        }
        case Kind::LockedTwoSeconds:
            { ZRMediaDatabase create(database); }
            locker = std::make_unique<QProcess>();
            // isolation_level=None leaves transactions to the script, so BEGIN EXCLUSIVE takes the
            // lock there and then. The flush matters: into a pipe, Python would otherwise hold the
            // word back until it exits, when the lock is gone.
            locker->start("python3", {"-c", "import sqlite3,sys,time; c=sqlite3.connect(sys.argv[1], isolation_level=None); "
                                            "c.execute('BEGIN EXCLUSIVE'); print('locked', flush=True); time.sleep(2); c.execute('COMMIT')",
                                      database});
            // Waits for the word "locked", so the command surely starts while the lock is held and
            // has to wait it out.
            ASSERT_TRUE(locker->waitForReadyRead(10000));
            break;
        }
        const Outcome run = zarkon({"screenshot", "--output", output});
        // The exit code is 0 in all four cases: a library that fails does not make the screenshot
        // fail.
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(QFileInfo(run.out).size() > 0) << "the image is saved";
        if (locker)
            locker->waitForFinished(10000);
        if (*c.reason) {
            EXPECT_EQ(run.err.count('\n'), 0) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("saved %1, but not added to the library: ").arg(run.out))) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
        } else {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
            EXPECT_TRUE(inLibrary(run.out));
        }
        if (c.kind == Kind::Foreign) {
            const QString tables = TestSupport::runProgram(
                "python3", {"-c", "import sqlite3,sys; print(','.join(r[0] for r in sqlite3.connect(sys.argv[1]).execute("
                                  "\"SELECT name FROM sqlite_master WHERE type='table' ORDER BY name\")))",
                            database});
            EXPECT_EQ(tables.trimmed(), "notes") << "our tables are not added to another program's database";
        }
        // Unmounts first, so that the removal acts on the folder beneath and not on the read-only
        // disk.
        disk.reset();
        QFile::remove(database);
    }
}

} // namespace
