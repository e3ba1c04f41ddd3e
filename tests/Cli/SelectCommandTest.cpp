// `zarkon select` and `zarkon record --select` as a person runs them: the command opens the
// overlay, the test drags on it with real input (or presses Escape), and reads what the
// command prints or records.
#include "Common/ZRRecordService/RecordingProbe.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {
// Waits for the command's overlay: an override-redirect window covering the display.
bool waitForOverlay(const QRect& display)
{
    // Looks through the root's children again on each try, as the overlay appears only some time
    // after the process starts. All three conditions must hold for one window, and its geometry
    // must equal the display's exactly.
    return WindowTest::waitUntil([&] {
        for (unsigned long w : WindowTest::rootChildren())
            if (WindowTest::isOverrideRedirect(w) && WindowTest::isViewable(w) && WindowTest::windowGeometry(w) == display)
                return true;
        return false;
    }, 15000);
}

// The default, -1 with empty texts, stands for a command that did not end in time.
struct CommandOutcome {
    int exitCode = -1;
    QString out, err;
};

// Ends the process in every case: on a timeout it is killed and reaped here, so the caller's
// QProcess is no longer running when it goes out of scope.
CommandOutcome finish(QProcess& process, int timeoutMs = 40000)
{
    CommandOutcome run;
    WindowTest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash has no usable exit code and is reported as -1, which none of the expected codes
    // equals.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");
} // namespace

TEST(SelectCommand, ADragPrintsTheRegionAsRecordTakesItAndEscapeCancels)
{
    const auto main = Screen::mainScreen();
    ASSERT_TRUE(main.has_value());
    // One pixel smaller each way than the display, so waitForOverlay(), which wants the exact
    // geometry, cannot take this window for the overlay.
    WindowTest::OtherWindow scene(main->xGeometry().adjusted(0, 0, -1, -1), QColor(90, 140, 60));
    WindowTest::movePointer(QPoint(10, 10));

    QProcess select;
    select.start(kZarkon, {QStringLiteral("select")});
    ASSERT_TRUE(select.waitForStarted(10000));
    ASSERT_TRUE(waitForOverlay(main->xGeometry()));
    // A viewable window may not have its input handling ready yet, so a moment passes before the
    // drag.
    WindowTest::processEventsFor(200);
    // Drags up and to the left, so the command has to turn the corners round: the origin becomes
    // 100,250 and the size 300 - 100 = 200 by 400 - 250 = 150.
    WindowTest::drag(QPoint(300, 400), QPoint(100, 250), 12, 1, 15);
    const CommandOutcome chosen = finish(select);
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err.toStdString();
    EXPECT_EQ(chosen.out, QStringLiteral("%1 100,250,200,150").arg(main->displayId()));

    QProcess cancelled;
    cancelled.start(kZarkon, {QStringLiteral("select"), QStringLiteral("--display"), QString::number(main->displayId())});
    ASSERT_TRUE(cancelled.waitForStarted(10000));
    ASSERT_TRUE(waitForOverlay(main->xGeometry()));
    WindowTest::processEventsFor(200);
    WindowTest::tapKey(XK_Escape);
    const CommandOutcome escaped = finish(cancelled);
    // Cancelling gives exit code 1 and no region, so a caller can tell it from a choice.
    EXPECT_EQ(escaped.exitCode, 1);
    EXPECT_TRUE(escaped.out.isEmpty());

    int exitCode = -1;
    // A well-formed id without a display fails with 1, while a word that is no number at all is a
    // usage error, 2.
    TestSupport::runProgram(kZarkon, {QStringLiteral("select"), QStringLiteral("--display"), QStringLiteral("4242")}, &exitCode);
    EXPECT_EQ(exitCode, 1) << "no such display";
    TestSupport::runProgram(kZarkon, {QStringLiteral("select"), QStringLiteral("--display"), QStringLiteral("left")}, &exitCode);
    EXPECT_EQ(exitCode, 2) << "not a display id";
}

TEST(SelectCommand, RecordWithSelectRecordsTheChosenRegion)
{
    const auto main = Screen::mainScreen();
    ASSERT_TRUE(main.has_value());
    WindowTest::OtherWindow scene(main->xGeometry().adjusted(0, 0, -1, -1), QColor(90, 140, 60));
    const QString output = TestSupport::makeTempDir(QStringLiteral("record-select"));
    QProcess record;
    record.start(kZarkon, {QStringLiteral("record"), QStringLiteral("--select"), QStringLiteral("--no-mic"),
                           QStringLiteral("--seconds"), QStringLiteral("1.5"), QStringLiteral("--output"), output});
    ASSERT_TRUE(record.waitForStarted(10000));
    ASSERT_TRUE(waitForOverlay(main->xGeometry()));
    WindowTest::processEventsFor(200);
    // From 200,200 to 520,440 makes a region of 320 by 240, the size the video must have.
    WindowTest::drag(QPoint(200, 200), QPoint(520, 440), 12, 1, 15);
    const CommandOutcome run = finish(record);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The chosen region is reported on stderr, because stdout carries the path of the recording,
    // which is used as such below.
    EXPECT_TRUE(run.err.contains(QStringLiteral("%1 200,200,320,240").arg(main->displayId()))) << run.err.toStdString();
    const QJsonObject video = RecordingProbe::stream(RecordingProbe::probe(run.out), QStringLiteral("video"));
    EXPECT_EQ(video.value("width").toInt(), 320);
    EXPECT_EQ(video.value("height").toInt(), 240);

    // Escape before a region is chosen takes back the folder that --output made for it.
    const QString made = output + QStringLiteral("/not yet/");
    QProcess cancelled;
    cancelled.start(kZarkon, {QStringLiteral("record"), QStringLiteral("--select"), QStringLiteral("--no-mic"),
                              QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--output"), made});
    ASSERT_TRUE(cancelled.waitForStarted(10000));
    ASSERT_TRUE(waitForOverlay(main->xGeometry()));
    // Without this check, the later one that the folder is gone would also pass if it had never
    // been made.
    EXPECT_TRUE(QFileInfo(made).isDir()) << "made before the overlay opens";
    WindowTest::processEventsFor(200);
    WindowTest::tapKey(XK_Escape);
    const CommandOutcome escaped = finish(cancelled);
    EXPECT_EQ(escaped.exitCode, 1);
    EXPECT_TRUE(escaped.err.contains(QStringLiteral("cancelled"))) << escaped.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(made));
    // Hidden entries count too, so a leftover partial file would show here; the one entry is the
    // recording from the first half of the test.
    EXPECT_EQ(QDir(output).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1) << "only the recording";

    // --region and --select exclude each other.
    int exitCode = -1;
    TestSupport::runProgram(kZarkon, {QStringLiteral("record"), QStringLiteral("--select"), QStringLiteral("--region"),
                                      QStringLiteral("0,0,100,100")}, &exitCode);
    // Nobody drags or presses a key here, so the command must refuse the options by itself, with
    // the exit code for wrong usage.
    EXPECT_EQ(exitCode, 2);
}
