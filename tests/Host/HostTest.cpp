// The zarkon program itself: its command dispatch, and a clean exit on SIGTERM.
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>

namespace {
// Starts the built program and checks which exit code and output each kind of start ends with. The
// first three tests use run() and look at the finished result; the signal test drives its own
// QProcess, because it needs the process id while the program is still running. The expected
// values rest on the test's surroundings: one 1920x1080 monitor on the X server, and no server at
// display :97.
const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");

using RunResult = TestSupport::ProgramRun;

// The default environment is read anew at each call; a changed copy passed as env reaches only the
// child, not the test process.
RunResult run(const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return TestSupport::runToEnd(kZarkon, arguments, 30000, env);
}
} // namespace

TEST(Host, CommandDispatchAndExitCodes)
{
    struct Case { QStringList arguments; int exitCode; };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("displays")}, 0},
        {{QStringLiteral("displays"), QStringLiteral("--help")}, 0},
        {{QStringLiteral("library")}, 0},
        {{QStringLiteral("library"), QStringLiteral("--help")}, 0},
        {{QStringLiteral("no-such-command")}, 2},
        {{QStringLiteral("--no-such-flag")}, 2},
        {{QStringLiteral("displays"), QStringLiteral("--no-such-flag")}, 2},
        {{QStringLiteral("library"), QStringLiteral("stray")}, 2},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.arguments.join(' ')) << ": " << qPrintable(r.err);
        // Only usage errors are held to a single line on standard error; for the successful runs
        // that text is just printed on failure.
        if (c.exitCode == 2) {
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << "one error line: " << qPrintable(r.err);
        }
    }
}

TEST(Host, DisplaysListsTheTestServersMonitor)
{
    const RunResult r = run({QStringLiteral("displays")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    const QStringList fields = lines.first().split(QLatin1Char('\t'));
    ASSERT_GE(fields.size(), 4);
    // toUInt() gives 0 for text that is not a number, so this rejects a malformed id as well as a
    // zero one.
    EXPECT_NE(fields[0].toUInt(), 0u);
    EXPECT_EQ(fields[2], QStringLiteral("0,0 1920x1080"));
    EXPECT_EQ(fields.last(), QStringLiteral("main"));
}

TEST(Host, WithoutADisplayTheApplicationSaysSoAndDoesNotHang)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    const RunResult gui = run({}, env);
    EXPECT_EQ(gui.exitCode, 1);
    EXPECT_EQ(gui.err.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(gui.err.contains(QStringLiteral("DISPLAY")));
    // The library needs no display.
    EXPECT_EQ(run({QStringLiteral("library")}, env).exitCode, 0);

    // A $DISPLAY that names no running server gets the same one clear line.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    const RunResult stale = run({}, env);
    EXPECT_EQ(stale.exitCode, 1);
    EXPECT_EQ(stale.err.count(QLatin1Char('\n')), 1) << stale.err.toStdString();
    EXPECT_EQ(run({QStringLiteral("library")}, env).exitCode, 0);
}

TEST(Host, TerminationSignalsFinishTheFrameworkAndExitCleanly)
{
    // SIGHUP: the terminal that started it closed.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        QProcess process;
        process.start(kZarkon, {});
        // Has to stop the test here: processId() is 0 for a process that did not start, and kill()
        // with 0 signals the caller's whole process group.
        ASSERT_TRUE(process.waitForStarted());
        // Let it load the framework and launch before the signal arrives.
        EXPECT_FALSE(process.waitForFinished(1500)) << qPrintable(QString::fromUtf8(process.readAllStandardError()));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(10000));
        // Left unhandled, each of these signals would kill the process and QProcess would report
        // CrashExit, so NormalExit shows that the program ended by itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(QString::fromUtf8(process.readAllStandardError()));
    }
}
