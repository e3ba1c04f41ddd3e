// The 3-2-1 before a screen recording, as a person meets it: the full-screen window over the
// display, the numbers a second apart with their sound, the ring turning, Escape from the
// real keyboard (the window never has the focus), and what the recording controller does at
// the end of it.
#include "Common/ZRCountdownRingView.h"
#include "Common/ZRCountdownWindow.h"
#include "Common/ZRCountdownWindowContrller.h"
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Audio/SoundPlayer.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <chrono>
#include <optional>

namespace {
// The colour is bright enough to tell a dimmed scene from plain black: 30 % of it is about (12,
// 48, 27), further from black than the tolerance of 10 used for the backdrop.
const QColor kScene(40, 160, 90);

// Start times taken here are subtracted from the sound player's request times, so both have to
// count on the same steady clock.
qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The countdown's sound plays asked for since `sinceMs`, as offsets from it.
QList<qint64> countdownPlaysSince(qint64 sinceMs, bool* allReachedOutput = nullptr)
{
    QList<qint64> offsets;
    bool reached = true;
    // The history also holds plays from earlier countdowns and other sounds, so a play counts only
    // if it has the countdown's file name and was asked for no earlier than `sinceMs`.
    for (const SoundPlayer::Play& play : SoundPlayer::playHistory()) {
        if (play.requestedMs < sinceMs || !play.resourcePath.endsWith(QLatin1String("sound_countdown.mp3")))
            continue;
        offsets << play.requestedMs - sinceMs;
        // One play that has not reached the output makes the result false. With no matching play
        // it stays true, so the caller has to check the number of offsets as well.
        reached = reached && play.reachedOutput;
    }
    if (allReachedOutput)
        *allReachedOutput = reached;
    return offsets;
}

// Stores the moment of each callback in a list, so a test can check both when the countdown ended
// and that it was reported once. The clock must be running before the countdown can end;
// startShown() sees to that.
struct RecordingDelegate : ZRCountdownWindowContrllerDelegate {
    QElapsedTimer clock;
    QList<qint64> finishedAt;
    QList<qint64> cancelledAt;
    void countdownDidFinished(ZRCountdownInterface*) override { finishedAt << clock.elapsed(); }
    void countdownDidCancel(ZRCountdownInterface*) override { cancelledAt << clock.elapsed(); }
};

// Puts a coloured window of another client over the display and makes it active, so that each test
// can see what the countdown does to the screen, the keyboard and the active window beneath it.
// The countdown is made by start() and held here until the next start or the teardown.
class CountdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no screen the assertion ends the setup before the optional is read.
        const auto main = Screen::mainScreen();
        ASSERT_TRUE(main.has_value());
        mainScreen = *main;
        scene = std::make_unique<WindowTest::OtherWindow>(mainScreen.xGeometry().adjusted(0, 0, -1, -1), kScene);
        scene->activate();
        WindowTest::waitUntil([&] { return WindowTest::activeWindow() == scene->id(); });
        // The pointer is parked near the top left, away from the corner and the centre that the
        // tests read from the screen.
        WindowTest::movePointer(QPoint(5, 5));
        // Silence is the starting point, and a test that needs the sound turns it on itself.
        ZRSettings::sharedSettings()->setPlaySound(false);
    }
    void TearDown() override
    {
        // The countdown goes before the scene that it covers. The window factory and the settings
        // are shared by the whole process, so they are put back as well, or one test would change
        // the next.
        countdown.reset();
        scene.reset();
        ZRWindowFactory::install(nullptr);
        ZRSettings::sharedSettings()->setPlaySound(false);
        WindowTest::processEventsFor(50);
    }
    // A second call in the same test replaces the earlier countdown, which is destroyed once the
    // new one has been built.
    ZRCountdownWindowContrller& start(quint32 displayId, ZRCountdownWindowContrllerDelegate* delegate)
    {
        countdown = std::make_unique<ZRCountdownWindowContrller>(displayId, delegate);
        // Taken before the window is shown, so the first sound cannot be dated earlier than this
        // and drop out of countdownPlaysSince().
        shownAtMs = steadyNowMs();
        countdown->showWindow();
        return *countdown;
    }
    // Starts a countdown heard by `delegate`, whose clock starts now, and waits for its window.
    bool startShown(RecordingDelegate& delegate, std::optional<quint32> displayId = std::nullopt)
    {
        // The clock starts before the window opens, so the times that a test reads include the
        // opening. The 3000 ms checks allow 200 ms around it.
        delegate.clock.start();
        start(displayId.value_or(mainScreen.displayId()), &delegate);
        return WindowTest::waitUntil([&] { return countdownViewable(); });
    }
    unsigned long countdownWindow() { return WindowTest::windowOf(countdown->window()); }
    // The order of the conditions matters: the window's id is asked for only once a controller and
    // its window exist.
    bool countdownViewable() { return countdown && countdown->window() && WindowTest::isViewable(countdownWindow()); }
    static void keepScreenshot(const QString& name)
    {
        const QString dir = QStringLiteral(ZARKON_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        // Runs with and without a compositor look different, so their pictures get different names
        // and do not overwrite each other.
        const QString suffix = WindowTest::compositorRunning() ? QStringLiteral("_composited") : QString();
        WindowTest::saveScreenshot(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png"));
    }
    // The square is centred in X coordinates, the ones that grabScreen() is given.
    QRect centreRect(int size) const
    {
        QRect r(0, 0, size, size);
        r.moveCenter(mainScreen.xGeometry().center());
        return r;
    }

    Screen mainScreen;
    std::unique_ptr<WindowTest::OtherWindow> scene;
    std::unique_ptr<ZRCountdownWindowContrller> countdown;
    // Start of the latest countdown on the steady clock, from which its sounds are measured.
    qint64 shownAtMs = 0;
};

TEST_F(CountdownTest, CountsDownOverTheDisplayWithItsSoundThenFinishes)
{
    ZRSettings::sharedSettings()->setPlaySound(true);
    RecordingDelegate delegate;
    ASSERT_TRUE(startShown(delegate));
    // The id is kept so that the X server can still be asked about this window after it has
    // closed.
    const unsigned long window = countdownWindow();

    // Above everything without the manager, the display's frame and one point more, never active.
    EXPECT_TRUE(WindowTest::isOverrideRedirect(window));
    const QRect display = mainScreen.xGeometry();
    // The extra point lies at the top: on a display 1080 high at y = 0 the window runs from -1 for
    // 1081 points, so its lower edge still meets the display's.
    EXPECT_EQ(WindowTest::windowGeometry(window), QRect(display.x(), display.y() - 1, display.width(), display.height() + 1));
    // The scene must still be active, because taking the focus away would disturb the window about
    // to be recorded.
    EXPECT_EQ(WindowTest::activeWindow(), scene->id());
    // The keys belong to the countdown while it shows.
    EXPECT_TRUE(WindowTest::waitUntil([&] { return !WindowTest::keyboardGrabbable(scene->id()); }));

    // The backdrop: black at 70 % over the scene with a compositor; plain black without one.
    WindowTest::processEventsFor(200);
    const QImage shot = WindowTest::grabScreen();
    // A point near the lower left is clear of the number and the ring, so it shows the backdrop
    // alone.
    const QColor corner = WindowTest::pixelAt(shot, QPoint(20, display.height() - 20));
    const QColor expected = WindowTest::compositorRunning() ? WindowTest::blend(kScene, Qt::black, 0.7) : QColor(Qt::black);
    EXPECT_TRUE(WindowTest::colorNear(corner, expected, 10)) << corner.name().toStdString();
    keepScreenshot(QStringLiteral("countdown-3"));

    // "3" first, then "2" and "1" a second apart; the ring turns all the while (what the
    // server shows around the number changes from frame to frame).
    EXPECT_EQ(countdown->window()->numberImage(), HostResources::imageNamed(QStringLiteral("3-countdown")));
    const QRect ring = centreRect(240);
    const QImage ringA = WindowTest::grabScreen(ring);
    // Together with the 200 ms above, both pictures fall within the first second. The number is
    // still 3 in each, so a difference between them comes from the ring.
    WindowTest::processEventsFor(300);
    const QImage ringB = WindowTest::grabScreen(ring);
    EXPECT_NE(ringA, ringB);
    EXPECT_TRUE(countdown->window()->ringView()->isRotating());
    // The tick count runs one behind the number shown: it starts at 2 under the "3", is 1 under
    // the "2" and 0 under the "1".
    ASSERT_TRUE(WindowTest::waitUntil([&] { return countdown->tickCount() == 1; }, 2000));
    EXPECT_EQ(countdown->window()->numberImage(), HostResources::imageNamed(QStringLiteral("2-countdown")));
    keepScreenshot(QStringLiteral("countdown-2"));
    ASSERT_TRUE(WindowTest::waitUntil([&] { return countdown->tickCount() == 0; }, 2000));
    EXPECT_EQ(countdown->window()->numberImage(), HostResources::imageNamed(QStringLiteral("1-countdown")));

    // At 3 s the window goes and the delegate hears the end, once.
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !delegate.finishedAt.isEmpty(); }, 2000));
    EXPECT_NEAR(double(delegate.finishedAt.first()), 3000.0, 200.0);
    EXPECT_TRUE(delegate.cancelledAt.isEmpty());
    EXPECT_FALSE(WindowTest::isViewable(window));
    // The window has left the screen but its object still exists, so the ring can be asked whether
    // it stopped turning.
    EXPECT_FALSE(countdown->window()->ringView()->isRotating());
    // The keyboard must be given back when the countdown ends, or no other window would receive a
    // key.
    EXPECT_TRUE(WindowTest::waitUntil([&] { return WindowTest::keyboardGrabbable(scene->id()); }));

    // The sound: three plays, at 0, 1 and 2 s, each reaching the sound server.
    bool reached = false;
    // A play is asked for first and reaches the sound server later, so this waits for the last one
    // to get through before the times are read.
    ASSERT_TRUE(WindowTest::waitUntil([&] {
        countdownPlaysSince(shownAtMs, &reached);
        return reached;
    }, 3000));
    const QList<qint64> plays = countdownPlaysSince(shownAtMs, &reached);
    ASSERT_EQ(plays.size(), 3);
    // The offsets should be close to 0, 1000 and 2000 ms. The end at 3 s has no sound of its own.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(double(plays[i]), 1000.0 * i, 150.0) << "play " << i;
    // Half a second more would bring out a second report of the end.
    WindowTest::processEventsFor(500);
    EXPECT_EQ(delegate.finishedAt.size(), 1);
}

TEST_F(CountdownTest, KeysOtherThanEscapeChangeNothingAndSoundOffIsSilent)
{
    RecordingDelegate delegate;
    ASSERT_TRUE(startShown(delegate));
    // A key tapped before the countdown holds the keyboard would go to the scene window, so each
    // test with keys waits for the grab first.
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !WindowTest::keyboardGrabbable(scene->id()); }));
    WindowTest::processEventsFor(500);
    for (unsigned long key : {XK_a, XK_Return, XK_space})
        WindowTest::tapKey(key);
    WindowTest::tapKey(XK_Escape, {XK_Shift_L}); // still Escape: Shift does not change the key
    // The wait accepts either ending, so a countdown that ran out is caught by the checks below
    // and not by a time-out.
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !delegate.cancelledAt.isEmpty() || !delegate.finishedAt.isEmpty(); }, 4000));
    EXPECT_EQ(delegate.cancelledAt.size(), 1);
    EXPECT_TRUE(delegate.finishedAt.isEmpty());

    // Again without any key but the letters: it runs to its end, without a sound.
    RecordingDelegate second;
    // Starting again also resets `shownAtMs`, so the sound check at the end looks at this second
    // run alone.
    ASSERT_TRUE(startShown(second));
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !WindowTest::keyboardGrabbable(scene->id()); }));
    WindowTest::processEventsFor(500);
    WindowTest::tapKey(XK_q);
    WindowTest::tapKey(XK_1);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !second.finishedAt.isEmpty(); }, 4000));
    // Finishing at the usual 3 s shows that the two keys neither ended the countdown nor held it
    // up.
    EXPECT_NEAR(double(second.finishedAt.first()), 3000.0, 200.0);
    EXPECT_TRUE(second.cancelledAt.isEmpty());
    EXPECT_TRUE(countdownPlaysSince(shownAtMs).isEmpty());
}

TEST_F(CountdownTest, EscapeClosesAtOnceAndCancels)
{
    ZRSettings::sharedSettings()->setPlaySound(true);
    RecordingDelegate delegate;
    ASSERT_TRUE(startShown(delegate));
    const unsigned long window = countdownWindow();
    // Waits up to 1.5 s on the delegate's own clock, not for another 1.5 s, so the time spent
    // opening the window does not move the key press.
    WindowTest::processEventsFor(int(1500 - delegate.clock.elapsed()));
    WindowTest::tapKey(XK_Escape);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !delegate.cancelledAt.isEmpty(); }, 500));
    EXPECT_NEAR(double(delegate.cancelledAt.first()), 1500.0, 150.0);
    EXPECT_TRUE(WindowTest::waitUntil([&] { return !WindowTest::isViewable(window); }, 100));
    EXPECT_FALSE(countdown->window()->ringView()->isRotating());
    EXPECT_TRUE(WindowTest::waitUntil([&] { return WindowTest::keyboardGrabbable(scene->id()); }, 500));
    // Nothing more: no finish, no further number, no further sound.
    WindowTest::processEventsFor(2500);
    EXPECT_TRUE(delegate.finishedAt.isEmpty());
    EXPECT_EQ(delegate.cancelledAt.size(), 1);
    // The sounds at 0 and 1 s came before Escape; the one due at 2 s must not follow.
    EXPECT_EQ(countdownPlaysSince(shownAtMs).size(), 2);
}

TEST_F(CountdownTest, RunsToItsEndWithoutCallbacksOrWithoutItsDisplay)
{
    // A delegate that listens to nothing, then none at all.
    ZRCountdownWindowContrllerDelegate silent;
    // The cast gives the null pointer the same type as the other entry, which the braced list
    // needs.
    for (ZRCountdownWindowContrllerDelegate* delegate : {&silent, static_cast<ZRCountdownWindowContrllerDelegate*>(nullptr)}) {
        start(mainScreen.displayId(), delegate);
        ASSERT_TRUE(WindowTest::waitUntil([&] { return countdownViewable(); }));
        const unsigned long window = countdownWindow();
        // Neither delegate tells the test anything, so the closing of the window is the one sign
        // that the countdown ended.
        EXPECT_TRUE(WindowTest::waitUntil([&] { return !WindowTest::isViewable(window); }, 4000));
    }

    // A display id no screen has: a window one point high at the origin, which still finishes.
    RecordingDelegate delegate;
    ASSERT_TRUE(startShown(delegate, 0xdead));
    const QRect geometry = WindowTest::windowGeometry(countdownWindow());
    // A display that is not found adds no height of its own, which leaves the one extra point.
    EXPECT_EQ(geometry.height(), 1);
    EXPECT_EQ(geometry.topLeft(), Screen::screenRectToXRect(QRectF(0, 0, 1, 1)).topLeft());
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !delegate.finishedAt.isEmpty(); }, 4000));
    EXPECT_NEAR(double(delegate.finishedAt.first()), 3000.0, 200.0);
}

TEST_F(CountdownTest, DisplayUnpluggedWhileCountingEndsAsACancel)
{
    RecordingDelegate delegate;
    ASSERT_TRUE(startShown(delegate));
    // The replacement screen has the same frames and differs only in its id, so what the countdown
    // can notice is that its own display is gone.
    const Screen other(mainScreen.displayId() + 1, QString(), mainScreen.frame(), mainScreen.visibleFrame(), 1.0,
                       mainScreen.xGeometry());
    Screen::setScreensForTesting(QList<Screen>{other});
    // The cancel is checked below without a turn of the event loop, so it has to happen while the
    // notification is being posted.
    ZRNotificationCenter::defaultCenter().post(ZRApplicationDidChangeScreenParametersNotification);
    // The substitute list is static and would reach later tests, so it is removed as soon as the
    // notification has been handled.
    Screen::setScreensForTesting(std::nullopt);
    EXPECT_EQ(delegate.cancelledAt.size(), 1);
    EXPECT_FALSE(countdown->isVisible());
    // Runs past the 3 s mark to show that the cancelled countdown has no timer left that could
    // still report a finish.
    WindowTest::processEventsFor(3200);
    EXPECT_TRUE(delegate.finishedAt.isEmpty());
}

// Here the recording controller owns the countdown and is its listener, so the test follows what
// each ending leads to: Escape must leave the controller stopped, and running out must start the
// capture.
TEST_F(CountdownTest, TheRecordingStartsOnlyWhenTheCountdownRunsOut)
{
    // The controller gets its countdown window from the installed factory, so this must come
    // before startRecord(). TearDown() takes the factory away again.
    ZRWindowFactory::install(std::make_unique<ZRDesktopWindowFactory>());
    ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(true);
    // A folder of its own means that a file found there can only come from this recording.
    const QString folder = TestSupport::makeTempDir(QStringLiteral("countdown"));
    ZRRecordController controller;
    controller.setExportDirectory(folder);
    controller.setRecordingSource(ZRRecordingSourceScreen);
    controller.setCaptureRegion(mainScreen.displayId(), QRectF(0, 0, 320, 240));

    // Escape at 1.5 s: the window goes, nothing is recorded.
    controller.startRecord(nullptr);
    ASSERT_NE(controller.countdownWindowController(), nullptr);
    // The controller hands out the countdown through its interface, while the window and the tick
    // count belong to the concrete class.
    auto* first = dynamic_cast<ZRCountdownWindowContrller*>(controller.countdownWindowController());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return first->window() && WindowTest::isViewable(WindowTest::windowOf(first->window())); }));
    // The X id is taken now because the controller lets go of the countdown on Escape, after which
    // `first` must not be used.
    const unsigned long window = WindowTest::windowOf(first->window());
    WindowTest::processEventsFor(1500);
    WindowTest::tapKey(XK_Escape);
    EXPECT_TRUE(WindowTest::waitUntil([&] { return !WindowTest::isViewable(window); }, 300));
    EXPECT_EQ(controller.countdownWindowController(), nullptr);
    // With the 1.5 s before Escape this makes 4 s, so a recording that started in spite of the
    // cancel would show in the state or in the folder.
    WindowTest::processEventsFor(2500);
    EXPECT_EQ(controller.recordingState(), ZRRecordingStateStopped);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // Left to run out, the recording starts, and a new countdown starts again at 3.
    bool started = false;
    controller.startRecord([&](bool success) { started = success; });
    auto* second = dynamic_cast<ZRCountdownWindowContrller*>(controller.countdownWindowController());
    ASSERT_NE(second, nullptr);
    // Two ticks left means that "3" is showing: the second attempt gets a full countdown, not the
    // rest of the cancelled one.
    EXPECT_EQ(second->tickCount(), 2);
    // The limit covers the three seconds of counting and leaves time for the capture to start.
    ASSERT_TRUE(WindowTest::waitUntil([&] { return controller.recordingState() == ZRRecordingStateRecording; }, 6000));
    EXPECT_EQ(controller.countdownWindowController(), nullptr);
    bool stopped = false;
    controller.stopRecording([&](bool, const std::optional<QString>&) { stopped = true; });
    // Stopping finishes later through the callback, which writes to a local variable, so the test
    // waits for it before that variable and the controller go out of scope.
    ASSERT_TRUE(WindowTest::waitUntil([&] { return stopped; }, 15000));
    // TearDown() resets the sound setting but not this one, so it is put back here.
    ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(false);
}
} // namespace
