// One Zarkon per session: the running program owns io.zarkon.Zarkon on the test's session
// bus, a second `zarkon` (or a menu action) hands its action over and exits, and the command
// line's own commands run beside it.
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>

namespace {
const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");
const QString kService = QStringLiteral("io.zarkon.Zarkon");

bool serviceOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

QStringList pngsIn(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files);
}

struct Finished {
    bool exited = false;
    int exitCode = -1;
    QString err;
};

Finished runToEnd(const QStringList& arguments, int timeoutMs = 15000)
{
    QProcess process;
    process.start(kZarkon, arguments);
    Finished result;
    result.exited = process.waitForFinished(timeoutMs);
    if (!result.exited)
        process.kill(), process.waitForFinished();
    result.exitCode = process.exitCode();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The running program, ended cleanly with SIGTERM.
class RunningZarkon {
public:
    RunningZarkon()
    {
        m_process.start(kZarkon, {});
        m_started = m_process.waitForStarted() && TestSupport::waitFor(serviceOwned, 15000);
    }
    ~RunningZarkon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(15000))
            m_process.kill(), m_process.waitForFinished();
    }
    bool started() const { return m_started; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    bool m_started = false;
};
} // namespace

TEST(SingleInstance, ASecondStartHandsItsActionToTheRunningOne)
{
    // An output folder is set, so a screenshot asks nothing.
    const QString folder = TestSupport::makeTempDir(QStringLiteral("shots"));
    {
        QSettings settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               + QStringLiteral("/io.zarkon.Zarkon/settings.ini"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("zr_exportDirectory"), folder);
    }
    RunningZarkon first;
    ASSERT_TRUE(first.started()) << qPrintable(QString::fromUtf8(first.process().readAllStandardError()));
    const uint owner = QDBusConnection::sessionBus().interface()->servicePid(kService).value();
    EXPECT_EQ(owner, static_cast<uint>(first.pid()));

    // A plain second start: it brings the panel forward there and ends at once.
    const Finished second = runToEnd({});
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.exitCode, 0) << qPrintable(second.err);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(QDBusConnection::sessionBus().interface()->servicePid(kService).value(), owner);

    // The menu's screenshot action is taken by the first program, which writes the file.
    const Finished shot = runToEnd({QStringLiteral("--action"), QStringLiteral("screenshot")});
    EXPECT_EQ(shot.exitCode, 0) << qPrintable(shot.err);
    EXPECT_TRUE(TestSupport::waitFor([&] { return pngsIn(folder).size() == 1; }, 10000)) << pngsIn(folder).join(' ').toStdString();

    // The bus interface itself, as any other program sees it.
    QDBusInterface zarkon(kService, QStringLiteral("/io/zarkon/Zarkon"), kService);
    ASSERT_TRUE(zarkon.isValid()) << qPrintable(zarkon.lastError().message());
    for (const char* method : {"ShowPanel", "Screenshot"}) {
        const QDBusMessage reply = zarkon.call(QLatin1String(method));
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << method << qPrintable(reply.errorMessage());
    }
    EXPECT_TRUE(TestSupport::waitFor([&] { return pngsIn(folder).size() == 2; }, 10000));
    EXPECT_EQ(zarkon.call(QStringLiteral("NoSuchMethod")).type(), QDBusMessage::ErrorMessage);

    // The command line runs on its own beside it.
    const QString own = TestSupport::makeTempDir(QStringLiteral("own"));
    const Finished command = runToEnd({QStringLiteral("screenshot"), QStringLiteral("--output"), own + '/'}, 30000);
    EXPECT_EQ(command.exitCode, 0) << qPrintable(command.err);
    EXPECT_EQ(pngsIn(own).size(), 1);
    EXPECT_EQ(pngsIn(folder).size(), 2) << "nothing was handed to the running program";
    EXPECT_TRUE(first.running());
}

TEST(SingleInstance, TheNameIsFreeAgainAfterTheProgramEnds)
{
    {
        RunningZarkon first;
        ASSERT_TRUE(first.started());
    }
    EXPECT_TRUE(TestSupport::waitFor([] { return !serviceOwned(); }, 5000));
    // The next start is the running one again, and an action given to it runs there.
    RunningZarkon next;
    ASSERT_TRUE(next.started());
    EXPECT_TRUE(next.running());
}

TEST(SingleInstance, QuitEndsTheRunningOneAndStartsNothing)
{
    // Nothing runs: nothing to quit, and no panel is started for it.
    const Finished alone = runToEnd({QStringLiteral("--action"), QStringLiteral("quit")});
    EXPECT_TRUE(alone.exited);
    EXPECT_EQ(alone.exitCode, 0) << qPrintable(alone.err);
    EXPECT_FALSE(serviceOwned());

    // One runs, idle: it quits at once (the warning is for recordings only).
    RunningZarkon first;
    ASSERT_TRUE(first.started());
    const Finished quit = runToEnd({QStringLiteral("--action=quit")});
    EXPECT_EQ(quit.exitCode, 0) << qPrintable(quit.err);
    ASSERT_TRUE(first.process().waitForFinished(10000)) << "the running Zarkon quits";
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process().exitCode(), 0);
    EXPECT_TRUE(TestSupport::waitFor([] { return !serviceOwned(); }, 5000));
}
