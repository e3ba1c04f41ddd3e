/*
 * Tests the framework's entry points: the version data, launch, finish, the finish notification
 * with its quit warning, and the stop function. The fixture's tests share one launcher and one
 * controller for the whole run, and only g_log is reset between them. The stored callback, the
 * launched state and even a running recording therefore carry over from test to test. Waits go
 * through TestSupport::waitFor because recording starts, stops and callbacks complete later than
 * the calls that ask for them.
 */
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "TestSupport.h"
#include "Zarkon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

namespace {
struct CallbackLog {
    int calls = 0;
    // Starts at -1 so that a reported code of 0 can be told from no call.
    long code = -1;
    void* context = nullptr;
};
CallbackLog g_log;
void recordCallback(long code, void* context)
{
    g_log.calls++;
    g_log.code = code;
    g_log.context = context;
}

// Answers the quit warning with the button whose text is `answer`, and tells what it said.
struct WarningAnswerer {
    explicit WarningAnswerer(QString button) : answer(std::move(button)) {}
    QString answer;
    QString text, informativeText;
    bool seen = false;
    // Call this before whatever raises the warning: that call returns only after the box is
    // answered, so the timer has to fire inside the box's own event loop. The timers hold a bare
    // pointer to this object, which must outlive them.
    void arm()
    {
        QTimer::singleShot(50, [this] { poll(); });
    }
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Also taken when some other kind of modal widget is active, because the cast then gives
        // null. Polling goes on until a message box appears.
        if (!box) {
            QTimer::singleShot(20, [this] { poll(); });
            return;
        }
        seen = true;
        // Both texts are copied before the click, which ends the dialog.
        text = box->text();
        informativeText = box->informativeText();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        const auto buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 2);
        for (QAbstractButton* b : buttons)
            if (b->text() == answer)
                b->click();
    }
};

class LauncherTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test, so the export directory, audio device and source
    // set here hold for the later tests too. The countdown is off so that a recording does not
    // wait for it.
    static void SetUpTestSuite()
    {
        ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(false);
        ZRSettings::sharedSettings()->setHideFloatingWhenRecording(false);
        launcher = ZKLauncher::sharedLauncher();
        controller = launcher->recordController();
        controller->setExportDirectory(TestSupport::makeTempDir(QStringLiteral("launcher")));
        controller->setAudioDeviceId(QStringLiteral("sine"));
        controller->setRecordingSource(ZRRecordingSourceAudio);
    }
    void SetUp() override { g_log = {}; }
    // Starting is asynchronous: this waits up to 10 seconds for the recording state and returns
    // false on timeout, so callers assert on the result. The lambda needs no capture because
    // controller is static.
    bool startRecording()
    {
        controller->startRecord(nullptr, false);
        return TestSupport::waitFor([] { return controller->recordingState() == ZRRecordingStateRecording; }, 10000);
    }
    static inline ZKLauncher* launcher = nullptr;
    static inline ZRRecordController* controller = nullptr;
};
} // namespace

TEST(Version, StringAndNumberHaveTheirExactBytes)
{
    const char expected[] = "@(#)PROGRAM:Zarkon  PROJECT:Quillmark-1\n";
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(ZarkonVersionString)), sizeof expected - 1);
    // The compared size includes the terminating zero, which strlen above leaves out.
    EXPECT_EQ(std::memcmp(ZarkonVersionString, expected, sizeof expected), 0);
    EXPECT_EQ(ZarkonVersionNumber, 1.0);
}

TEST_F(LauncherTest, LaunchStoresTheLaterPairAndShowsNothing)
{
    int first = 0, second = 0;
    EXPECT_EQ(launch(recordCallback, &first), 1);
    EXPECT_EQ(launch(recordCallback, &second), 1);
    // The context of the second launch has replaced the first. The free launch() does not launch
    // the controller, as the next check shows; launcher->launch() does that in the other tests.
    EXPECT_EQ(ZKLauncher::terminateContext(), &second);
    EXPECT_FALSE(controller->isLaunched());
    EXPECT_EQ(launcher->recordController(), ZRRecordController::sharedRecordController());
    // Launching twice must not register a second observer, or one notification would be handled
    // twice.
    EXPECT_EQ(launcher->observersArray().size(), 1u);
}

TEST_F(LauncherTest, FinishWhileIdleWindsDownAtOnce)
{
    launcher->launch();
    EXPECT_TRUE(controller->isLaunched());
    EXPECT_TRUE(controller->floatingPanelController()->isVisible());
    controller->setVideoBitrate(12000);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(ZRSettings::Stored::videoBitrate(), 12000) << "finishing writes the settings";
    EXPECT_FALSE(controller->isLaunched());
    EXPECT_FALSE(controller->floatingPanelController()->isVisible());
    EXPECT_FALSE(controller->captureRegionWindowController()->isVisible());
    EXPECT_EQ(controller->webcamWindowController(), nullptr);
}

TEST_F(LauncherTest, NotificationWhileIdleFinishesThenCallsBackLater)
{
    int context = 0;
    launch(recordCallback, &context);
    launcher->launch();
    ZRNotificationCenter::defaultCenter().post(ZRFinishRecordingNotification);
    // Observers run inside post(), so the controller is already finished when it returns, while
    // the host's callback is still pending.
    EXPECT_FALSE(controller->isLaunched());
    EXPECT_EQ(g_log.calls, 0) << "the callback runs on a later turn of the main loop";
    ASSERT_TRUE(TestSupport::waitFor([] { return g_log.calls == 1; }));
    EXPECT_EQ(g_log.code, 0);
    EXPECT_EQ(g_log.context, &context);
}

TEST_F(LauncherTest, WithoutACallbackTheNotificationOnlyFinishes)
{
    // Clears the pair an earlier test may have left in the shared launcher.
    launch(nullptr, nullptr);
    launcher->launch();
    ZRNotificationCenter::defaultCenter().post(ZRFinishRecordingNotification);
    EXPECT_FALSE(controller->isLaunched());
    // The condition is never true, so this just runs the event loop for 100 ms, giving a wrongly
    // queued callback time to show up.
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(g_log.calls, 0);
}

TEST_F(LauncherTest, CancelledWarningKeepsRecordingAndStillCallsBack)
{
    int context = 0;
    launch(recordCallback, &context);
    launcher->launch();
    ASSERT_TRUE(startRecording());

    WarningAnswerer cancel(QStringLiteral("Cancel"));
    cancel.arm();
    // The result is 0 even when the user cancels, so it does not tell whether the controller
    // finished; the state checks below do.
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(cancel.seen);
    EXPECT_TRUE(cancel.text.contains(QStringLiteral("Zarkon")));
    EXPECT_TRUE(cancel.informativeText.contains(QStringLiteral("Zarkon")));
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateRecording);
    EXPECT_TRUE(controller->isLaunched());

    WarningAnswerer cancelAgain(QStringLiteral("Cancel"));
    cancelAgain.arm();
    ZRNotificationCenter::defaultCenter().post(ZRFinishRecordingNotification);
    EXPECT_TRUE(cancelAgain.seen);
    ASSERT_TRUE(TestSupport::waitFor([] { return g_log.calls == 1; }));
    // The recording is left running on purpose of neither stop nor finish here; the next test can
    // take it over.
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateRecording);
}

TEST_F(LauncherTest, ConfirmedWarningStopsFinishesAndThenCallsBack)
{
    int context = 0;
    launch(recordCallback, &context);
    // In declaration order the cancelled test's recording is still running and is used as it is.
    // Run alone, this test has to start its own.
    if (controller->recordingState() == ZRRecordingStateStopped) {
        launcher->launch();
        ASSERT_TRUE(startRecording());
    }
    WarningAnswerer ok(QStringLiteral("OK"));
    ok.arm();
    ZRNotificationCenter::defaultCenter().post(ZRFinishRecordingNotification);
    EXPECT_TRUE(ok.seen);
    // The controller is finished only when the stop's completion has run, and the host is
    // called back only after that, so it cannot exit with the file half written.
    EXPECT_TRUE(controller->isLaunched());
    EXPECT_EQ(g_log.calls, 0);
    ASSERT_TRUE(TestSupport::waitFor([] { return g_log.calls == 1; }, 15000));
    EXPECT_FALSE(controller->isLaunched());
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);
}

TEST_F(LauncherTest, StopThenForTheHostsSignalsNeedsNoAnswer)
{
    launcher->launch();
    ASSERT_TRUE(startRecording());
    // Static so that the lambdas can reach it without a capture; only a captureless lambda
    // converts to a plain function pointer.
    static bool stopped = false;
    ZarkonStopRecordingThen([](void*) { stopped = true; }, nullptr);
    ASSERT_TRUE(TestSupport::waitFor([] { return stopped; }, 15000));
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);
    // No answerer was armed, so a warning would have had nobody to click it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
