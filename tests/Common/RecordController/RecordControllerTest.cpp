/*
 * Drives the record controller through recording, pausing, failed starts, screenshots, region
 * changes and crash recovery, with its windows replaced by fakes that log calls. The fixture
 * installs the fake factory before a test makes its controller, and the tests play the part of the
 * window system by calling the controller's window callbacks themselves. Recordings and
 * screenshots are real and asynchronous, so results are awaited with waitFor and files go to a
 * temporary folder. The settings, clock, display list, default preset manager and media database
 * are shared by the whole process, so a test that overrides one must put it back.
 */
#include "Common/ScreenRecordPreset.h"
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/SystemService.h"
#include "Common/ZRAVRecordController.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/OutputFile.h"
#include "Platform/Media/MediaFileFinisher.h"
#include "Platform/Media/MediaFileProbe.h"
#include "Platform/Media/MediaFileWriter.h"
#include "Platform/Media/MediaFileWriterInput.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// Records what the controller asks of its windows.
struct WindowLog {
    int panelShows = 0, panelCloses = 0, panelFinishes = 0;
    int frameShows = 0, frameCloses = 0, beginCaptures = 0, endCaptures = 0;
    int countdownShows = 0;
    QList<int> panelLevels, frameLevels;
};

class LoggedPanel : public ZRFloatingPanelInterface {
public:
    explicit LoggedPanel(WindowLog& log) : m_log(log) {}
    void showWindow() override { m_visible = true; m_log.panelShows++; }
    void close() override { m_visible = false; m_log.panelCloses++; }
    // Counted apart from close(), though both hide the panel, so that a test can tell hiding from
    // final teardown.
    void finish() override { m_visible = false; m_log.panelFinishes++; }
    bool isVisible() const override { return m_visible; }
    void setLevel(int level) override { m_log.panelLevels << level; }
    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF& f) override { m_frame = f; }
private:
    WindowLog& m_log;
    bool m_visible = false;
    // The size matters to the region test, which works out where a 300 x 60 panel lands under the
    // frame.
    QRectF m_frame{0, 0, 300, 60};
};

// setFrame stores the rectangle and reports nothing back, so a test that moves or resizes this
// window must then call windowDidMove or windowDidResize on the controller. The display mode is
// not overridden and comes from the base class.
class LoggedFrame : public ZRCaptureRegionWindowInterface {
public:
    explicit LoggedFrame(WindowLog& log) : m_log(log) {}
    void showWindow() override { m_visible = true; m_log.frameShows++; }
    void close() override { m_visible = false; m_log.frameCloses++; }
    bool isVisible() const override { return m_visible; }
    void beginCapture() override { m_log.beginCaptures++; }
    void endCapture() override { m_log.endCaptures++; }
    void setLevel(int level) override { m_log.frameLevels << level; }
    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF& f) override { m_frame = f; }
private:
    WindowLog& m_log;
    bool m_visible = false;
    QRectF m_frame;
};

// Never counts down or calls back. A countdown started with it stays pending until the test ends
// it, for instance with countdownDidCancel().
class LoggedCountdown : public ZRCountdownInterface {
public:
    explicit LoggedCountdown(WindowLog& log) : m_log(log) {}
    void showWindow() override { m_log.countdownShows++; }
private:
    WindowLog& m_log;
};

// Hands the fixture's log to each window it makes, so the log must outlive the windows. The
// controller and display arguments are ignored because the fakes do not call back.
class LoggingFactory : public ZRWindowFactory {
public:
    explicit LoggingFactory(WindowLog& log) : m_log(log) {}
    std::unique_ptr<ZRFloatingPanelInterface> makeFloatingPanel(ZRRecordController*) override
    { return std::make_unique<LoggedPanel>(m_log); }
    std::unique_ptr<ZRCaptureRegionWindowInterface> makeCaptureRegionWindow(ZRRecordController*) override
    { return std::make_unique<LoggedFrame>(m_log); }
    std::unique_ptr<ZRCountdownInterface> makeCountdown(quint32, ZRRecordController*) override
    { return std::make_unique<LoggedCountdown>(m_log); }
private:
    WindowLog& m_log;
};

class RecordControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before makeController(), so that the controller gets fakes instead of real
        // windows.
        ZRWindowFactory::install(std::make_unique<LoggingFactory>(log));
        outputDir = TestSupport::makeTempDir(QStringLiteral("controller"));
        settings = ZRSettings::sharedSettings();
        // The settings object is shared, so both switches are set to a known value before each
        // test, whatever an earlier one left behind.
        settings->setShowCountdownBeforeRecording(false);
        settings->setHideFloatingWhenRecording(false);
    }
    void TearDown() override
    {
        // The factory refers to this fixture's log, so it must be gone before the fixture is. The
        // controllers are locals of the test bodies and have already been destroyed by now.
        ZRWindowFactory::install(nullptr);
        ZRRecordController::setClockForTesting(nullptr);
    }
    std::unique_ptr<ZRRecordController> makeController()
    {
        auto controller = std::make_unique<ZRRecordController>();
        // A folder of its own for each test lets a test check exact file names, or that no file
        // was left at all.
        controller->setExportDirectory(outputDir);
        return controller;
    }
    // Records the microphone alone: cheap, and needs only the sound server.
    bool startAudioRecording(ZRRecordController& controller)
    {
        controller.setRecordingSource(ZRRecordingSourceAudio);
        controller.setAudioDeviceId(QStringLiteral("sine"));
        // The second argument asks for a countdown; false starts at once. Start-up is
        // asynchronous, so the result is whether the recording state was reached within ten
        // seconds.
        controller.startRecord(nullptr, false);
        return TestSupport::waitFor([&] { return controller.recordingState() == ZRRecordingStateRecording; }, 10000);
    }
    // Waits for both the callback and the stopped state, so the caller may check either one
    // afterwards. The out parameters may be null. Call it only while recording: an idle controller
    // never runs the callback, so this would wait the full 15 seconds and return false.
    bool stop(ZRRecordController& controller, bool* success = nullptr, std::optional<QString>* location = nullptr)
    {
        bool done = false;
        controller.stopRecording([&](bool ok, const std::optional<QString>& where) {
            done = true;
            if (success) *success = ok;
            if (location) *location = where;
        });
        return TestSupport::waitFor([&] { return done && controller.recordingState() == ZRRecordingStateStopped; }, 15000);
    }

    WindowLog log;
    QString outputDir;
    ZRSettings* settings = nullptr;
};
} // namespace

TEST(RecordMode, FollowsTheSourceMask)
{
    // Indexed by the mask. Without the bit of value 2 the mode is video only, even for an empty
    // mask. With that bit alone it is audio only, and together with either other bit it is both: 2
    // gives audio only, 6 gives video and audio.
    const ZRRecordMode expected[8] = {ZRRecordModeVideoOnly, ZRRecordModeVideoOnly, ZRRecordModeAudioOnly,
                                      ZRRecordModeVideoAndAudio, ZRRecordModeVideoOnly, ZRRecordModeVideoOnly,
                                      ZRRecordModeVideoAndAudio, ZRRecordModeVideoAndAudio};
    for (qint64 mask = 0; mask < 8; ++mask)
        EXPECT_EQ(ZRRecordController::recordModeForSource(mask), expected[mask]) << "mask " << mask;
}

TEST_F(RecordControllerTest, OutputNamesFollowTheLocalDateAndTime)
{
    auto controller = makeController();
    // A fixed clock makes several names fall in the same second, which is what brings out the
    // numbering below. TearDown removes it.
    ZRRecordController::setClockForTesting([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    // Asking for a path is not a plain read: the call creates the file to reserve the name, so
    // asking again gives a different path.
    EXPECT_EQ(controller->videoPath(), QDir(outputDir).filePath(QStringLiteral("2024-03-05 14.07.09.mp4")));
    EXPECT_EQ(controller->audioPath(), QDir(outputDir).filePath(QStringLiteral("2024-03-05 14.07.09.m4a")));
    EXPECT_EQ(controller->imagePath(), QDir(outputDir).filePath(QStringLiteral("2024-03-05 14.07.09.png")));
    // Midnight and single digits keep two places; the hour is 24-hour.
    EXPECT_EQ(ZRRecordController::outputFileName(QDateTime(QDate(2025, 12, 31), QTime(23, 0, 1)), QStringLiteral("mp4")),
              QStringLiteral("2025-12-31 23.00.01.mp4"));

    // Each name is taken where it is chosen (an empty file), so a second file in the same
    // second gets the next free one; a name whose unfinished recording is there is skipped.
    EXPECT_TRUE(QFileInfo(QDir(outputDir).filePath(QStringLiteral("2024-03-05 14.07.09.png"))).isFile());
    EXPECT_EQ(controller->imagePath(), QDir(outputDir).filePath(QStringLiteral("2024-03-05 14.07.09 (2).png")));
    EXPECT_EQ(controller->imagePath(), QDir(outputDir).filePath(QStringLiteral("2024-03-05 14.07.09 (3).png")));
    // The extensions are numbered apart. Three png names are taken by now, but just one mp4, so
    // the next video gets (2).
    EXPECT_EQ(controller->videoPath(), QDir(outputDir).filePath(QStringLiteral("2024-03-05 14.07.09 (2).mp4")));
    // The temporary object closes at the end of the line and leaves an empty hidden partial file.
    // It alone blocks number 3, although no finished "(3).mp4" exists, so the next video gets (4).
    QFile(QDir(outputDir).filePath(QStringLiteral(".2024-03-05 14.07.09 (3).mp4.part"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(controller->videoPath(), QDir(outputDir).filePath(QStringLiteral("2024-03-05 14.07.09 (4).mp4")));

    // A missing folder is not created. It gives no path, just as having no export folder does.
    controller->setExportDirectory(outputDir + QStringLiteral("/missing"));
    EXPECT_FALSE(controller->videoPath().has_value());
    controller->setExportDirectory(std::nullopt);
    EXPECT_FALSE(controller->imagePath().has_value());
}

TEST_F(RecordControllerTest, InitialStateAndTheFrameFollowsTheScreenBit)
{
    auto controller = makeController();
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);
    EXPECT_EQ(controller->recordingSource(), ZRRecordingSourceScreen | ZRRecordingSourceAudio);
    // The frame is shown by constructing the controller, since the default source includes the
    // screen; launch() is not needed for it.
    EXPECT_TRUE(controller->captureRegionWindowController()->isVisible());
    controller->setRecordingSource(ZRRecordingSourceAudio);
    EXPECT_FALSE(controller->captureRegionWindowController()->isVisible());
    controller->setRecordingSource(ZRRecordingSourceAudio | ZRRecordingSourceScreen);
    EXPECT_TRUE(controller->captureRegionWindowController()->isVisible());
}

TEST_F(RecordControllerTest, CountdownRunsOnlyWithTheScreenBit)
{
    auto controller = makeController();
    // The countdown setting is off in SetUp, so here the argument alone brings the countdown up.
    controller->startRecord(nullptr, true);
    EXPECT_EQ(log.countdownShows, 1);
    ASSERT_NE(controller->countdownWindowController(), nullptr);
    controller->countdownDidCancel();
    EXPECT_EQ(controller->countdownWindowController(), nullptr);
    // The predicate is never true, so this waits the full 100 ms and gives a start that wrongly
    // survived the cancel time to show itself.
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);

    // Audio only skips the countdown and records at once.
    ASSERT_TRUE(startAudioRecording(*controller)) << "the microphone recording did not start";
    EXPECT_EQ(log.countdownShows, 1);
    ASSERT_TRUE(stop(*controller));
}

TEST_F(RecordControllerTest, AudioRecordingFlowPauseDurationAndDatabaseEntry)
{
    auto controller = makeController();
    // Starts the recording by hand rather than through the helper, because the completion callback
    // is checked too.
    bool started = false;
    controller->setRecordingSource(ZRRecordingSourceAudio);
    controller->setAudioDeviceId(QStringLiteral("sine"));
    controller->startRecord([&](bool ok) { started = ok; }, false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return controller->recordingState() == ZRRecordingStateRecording; }, 10000));
    EXPECT_TRUE(started);
    // A nonzero id means that the controller is holding the display awake. It has to be back to
    // zero after the stop.
    EXPECT_NE(SystemService::defualtSystemService()->displaySleepAssertionID(), 0u);

    // A second start while recording is ignored.
    controller->startRecord(nullptr, false);

    TestSupport::waitFor([] { return false; }, 2100);
    controller->pauseOrResumeRecording();
    EXPECT_EQ(controller->recordingState(), ZRRecordingStatePaused);
    const qint64 atPause = controller->recordingDuration();
    TestSupport::waitFor([] { return false; }, 2100);
    // The pause lasts longer than two seconds, so a clock counting whole seconds could not hide a
    // leak.
    EXPECT_EQ(controller->recordingDuration(), atPause) << "the duration must not count while paused";
    controller->pauseOrResumeRecording();
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateRecording);
    TestSupport::waitFor([] { return false; }, 1100);
    // About 2.1 s before the pause and 1.1 s after it make 3.2 s, with a second of slack on either
    // side. Had the pause been counted, the total would be about 5.3 and break the upper bound.
    EXPECT_GE(controller->recordingDuration(), 2);
    EXPECT_LE(controller->recordingDuration(), 4);

    int updates = 0;
    // Registered just before the stop so that the count covers the stop alone, which must announce
    // the new entry exactly once.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        ZRDataUpdatedNotification, nullptr, [&](const ZRNotification&) { updates++; });
    bool success = false;
    std::optional<QString> location;
    ASSERT_TRUE(stop(*controller, &success, &location));
    // The observer writes to a local variable, so it has to be removed before the test returns.
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(success);
    ASSERT_TRUE(location.has_value());
    EXPECT_TRUE(location->endsWith(QStringLiteral(".m4a")));
    EXPECT_TRUE(QFileInfo(*location).size() > 0);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(controller->recordingDuration(), 0);
    EXPECT_EQ(SystemService::defualtSystemService()->displaySleepAssertionID(), 0u);

    bool audioRowFound = false;
    // The database is shared and may hold rows from other recordings, so the test searches for its
    // own path, which is in column 1, instead of counting rows.
    for (const auto& row : ZRMediaDatabase::sharedDB()->queryMedia(ZRMediaTypeAudio))
        audioRowFound |= row.value(1).toString() == *location;
    EXPECT_TRUE(audioRowFound);
}

// A start reserves a file name, keeps the display awake and prepares the frame before it knows
// whether the device works. When it fails, the caller must be told, and all of that has to be
// taken back.
TEST_F(RecordControllerTest, AStartThatCannotRunSaysSoAndUndoesItsSetUp)
{
    auto controller = makeController();
    // Optional, so that a callback reporting false can be told from one that has not run yet.
    std::optional<bool> started;
    QString failure;
    QObject::connect(controller.get(), &ZRRecordController::recordingFailed, [&](const QString& r) { failure = r; });
    // The screen bit is included so that the region frame takes part and its recovery can be
    // checked.
    controller->setRecordingSource(ZRRecordingSourceAudio | ZRRecordingSourceScreen);
    controller->setAudioDeviceId(QStringLiteral("no-such-microphone"));
    controller->startRecord([&](bool ok) { started = ok; }, false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return started.has_value(); }, 5000));
    EXPECT_FALSE(*started);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);
    EXPECT_EQ(SystemService::defualtSystemService()->displaySleepAssertionID(), 0u);
    // How far the start got does not matter, only that each begun capture was ended, or the frame
    // would stay in its capture look.
    EXPECT_EQ(log.beginCaptures, log.endCaptures);
    EXPECT_TRUE(controller->captureRegionWindowController()->isVisible());
    EXPECT_TRUE(QDir(outputDir).isEmpty()) << "no file for a recording that never ran";
}

TEST_F(RecordControllerTest, StopWhenIdleCallsNothingButLetsTheDisplaySleep)
{
    auto controller = makeController();
    // Takes the sleep assertion without a recording. The stop must release it even though it has
    // nothing else to do.
    SystemService::defualtSystemService()->disableSystemSleep();
    bool called = false;
    controller->stopRecording([&](bool, const std::optional<QString>&) { called = true; });
    // A short wait, so that a callback delivered late would still be noticed.
    TestSupport::waitFor([] { return false; }, 50);
    EXPECT_FALSE(called);
    EXPECT_EQ(SystemService::defualtSystemService()->displaySleepAssertionID(), 0u);
}

TEST_F(RecordControllerTest, HideWhileRecordingClosesAndReshowsThePanel)
{
    // Switched on before the controller exists. The setting is shared, so the end of the test
    // switches it off again.
    settings->setHideFloatingWhenRecording(true);
    auto controller = makeController();
    controller->launch();
    EXPECT_TRUE(controller->floatingPanelController()->isVisible());
    ASSERT_TRUE(startAudioRecording(*controller));
    // The panel is hidden by the time the recording state is reached, and comes back after the
    // stop without another launch().
    EXPECT_FALSE(controller->floatingPanelController()->isVisible());
    ASSERT_TRUE(stop(*controller));
    EXPECT_TRUE(controller->floatingPanelController()->isVisible());
    settings->setHideFloatingWhenRecording(false);
}

TEST_F(RecordControllerTest, ResignActiveParksWindowsOnlyWhileIdle)
{
    auto controller = makeController();
    controller->launch();
    ZRNotificationCenter::defaultCenter().post(ZRApplicationDidResignActiveNotification);
    // value() with an index of -1 gives a default on an empty list, where last() would be invalid.
    // A controller that set no level thus fails the check instead of ending the test run.
    EXPECT_EQ(log.panelLevels.value(log.panelLevels.size() - 1), ZRWindowLevel::Parked);
    EXPECT_EQ(log.frameLevels.value(log.frameLevels.size() - 1), ZRWindowLevel::Parked);
    ZRNotificationCenter::defaultCenter().post(ZRApplicationDidBecomeActiveNotification);
    EXPECT_EQ(log.panelLevels.last(), ZRWindowLevel::Normal);
    EXPECT_EQ(log.frameLevels.last(), ZRWindowLevel::CaptureRegionFrame);
}

TEST_F(RecordControllerTest, ScreenshotOfTheDisplayIsEnteredAsAnImage)
{
    auto controller = makeController();
    controller->setRecordingSource(ZRRecordingSourceAudio); // no screen bit: the whole display
    std::optional<QString> location;
    bool done = false;
    controller->captureScreen([&](const std::optional<QString>& where) { location = where; done = true; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return done; }, 5000));
    ASSERT_TRUE(location.has_value());
    EXPECT_TRUE(location->endsWith(QStringLiteral(".png")));
    // Begin and end come once each even though the frame is hidden here, so captures stay paired
    // whatever the source is.
    EXPECT_EQ(log.beginCaptures, 1);
    EXPECT_EQ(log.endCaptures, 1);
    QImage image(*location);
    const auto main = Screen::mainScreen();
    ASSERT_TRUE(main.has_value());
    // The picture is compared with the display's pixel rectangle, not with its frame in points,
    // which differs on a scaled display.
    EXPECT_EQ(image.size(), main->xGeometry().size());
}

TEST_F(RecordControllerTest, CaptureRegionConversionsAndSizes)
{
    const Screen main(1, QString(), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1050), 1.0, QRect(0, 0, 1920, 1080));
    // Points count upwards from the bottom of the main display, X11 pixels downwards from its top.
    // The second display rests on y = 0 and is 800 high, so its pixel rectangle starts at 1080 -
    // 800 = 280.
    const Screen side(2, QString(), QRectF(1920, 0, 1280, 800), QRectF(1920, 0, 1280, 800), 1.0, QRect(1920, 280, 1280, 800));
    Screen::setScreensForTesting(QList<Screen>{main, side});
    // The default manager does not notice the new displays by itself. Without the reload it would
    // offer presets for the old ones.
    ScreenRecordPresetMgr::defaultManager()->reload();
    auto controller = makeController();

    // Capture coordinates are relative to the display and screen coordinates are global. Both
    // count upwards, so the display's origin is simply added or taken away: 100 + 1920 = 2020.
    EXPECT_EQ(ZRRecordController::calcScreenByCapture(2, QRectF(100, 50, 400, 300)), QRectF(2020, 50, 400, 300));
    EXPECT_EQ(ZRRecordController::calcCaptureByScreen(2, QRectF(2020, 50, 400, 300)), QRectF(100, 50, 400, 300));

    controller->captureRegionDidSelected(1, QRectF(100, 100, 640, 480), QRectF(100, 100, 640, 480));
    // The window is larger than the region by a border of 6 points on each side: 100 - 6 = 94 and
    // 640 + 12 = 652. Mode 1 stands for such a region, mode 2 for a whole display.
    EXPECT_EQ(controller->captureRegionWindowController()->frame(), QRectF(94, 94, 652, 492));
    EXPECT_EQ(controller->captureRegionWindowController()->displayMode(), 1);
    EXPECT_EQ(controller->screenRecordPreset()->type(), ScreenRecordPresetTypeCustomRegion);

    struct Case { QRectF start; qint64 w, h; QRectF expected; };
    // The size changes around the centre and is then pushed back onto the display. The first
    // region is centred on (420, 340), so 800 x 600 starts at (20, 40). The second would start at
    // (-70, -50) and is moved to (0, 0). In the third, a height of 0 keeps the old 480, and the
    // left edge of 19.5 becomes the whole number 20.
    const Case cases[] = {
        {{100, 100, 640, 480}, 800, 600, {20, 40, 800, 600}},
        {{10, 10, 640, 480}, 800, 600, {0, 0, 800, 600}},
        {{100, 100, 640, 480}, 801, 0, {20, 100, 801, 480}},
    };
    for (const Case& c : cases) {
        // Selects the region afresh, so that a case does not start from the result of the one
        // before.
        controller->captureRegionDidSelected(1, c.start, c.start);
        controller->setCaptureRegionSize(c.w, c.h);
        EXPECT_EQ(controller->screenCaptureRect(), c.expected);
    }

    // The whole main display is a full-screen selection.
    controller->captureRegionDidSelected(1, main.frame(), main.frame());
    // Selecting exactly the display's frame turns the custom preset into a full-screen one; there
    // is no separate call for it.
    EXPECT_EQ(controller->screenRecordPreset()->type(), ScreenRecordPresetTypeFullScreen);
    EXPECT_EQ(controller->captureRegionWindowController()->displayMode(), 2);
    EXPECT_EQ(settings->captureRegion().presetType, ScreenRecordPresetTypeFullScreen);

    // A fixed 1280 x 720 preset is centred on the display.
    for (const auto& preset : ScreenRecordPresetMgr::defaultManager()->fixRegionPresets().value(1)) {
        if (preset->outputSize() == QSizeF(1280, 720)) {
            controller->setScreenRecordPreset(preset);
            // (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180.
            EXPECT_EQ(controller->screenCaptureRect(), QRectF(320, 180, 1280, 720));
            EXPECT_EQ(settings->captureRegion().presetType, ScreenRecordPresetTypeFixRegion);
        }
    }
    // The default manager outlives this test and would keep presets for the invented displays. The
    // override has to go first, because the reload reads the current list.
    Screen::setScreensForTesting(std::nullopt);
    ScreenRecordPresetMgr::defaultManager()->reload();
}

namespace {
// Just holds a frame, which is all the controller needs to carry the webcam window along with the
// region.
class LoggedWebcam : public ZRWebcamWindowInterface {
public:
    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF& f) override { m_frame = f; }
private:
    QRectF m_frame{10, 10, 200, 150};
};
} // namespace

// One controller goes through a chain of moves, resizes and display changes, and each step starts
// from the rectangle the previous one left. Inserting or reordering steps changes the numbers that
// follow.
TEST_F(RecordControllerTest, TheRegionFollowsTheFrameAndTheDisplays)
{
    // The usable area begins 30 points above the bottom edge, which later limits how low the panel
    // may go.
    const Screen main(1, QString(), QRectF(0, 0, 1920, 1080), QRectF(0, 30, 1920, 1050), 1.0, QRect(0, 0, 1920, 1080));
    const Screen side(2, QString(), QRectF(1920, 0, 1280, 800), QRectF(1920, 0, 1280, 800), 1.0, QRect(1920, 280, 1280, 800));
    Screen::setScreensForTesting(QList<Screen>{main, side});
    ScreenRecordPresetMgr::defaultManager()->reload();
    auto controller = makeController();
    ZRCaptureRegionWindowInterface* frame = controller->captureRegionWindowController();
    // Reads the settings anew at each call, so the checks see what the controller has saved by
    // then.
    auto stored = [&] { return settings->captureRegion(); };

    controller->captureRegionDidSelected(1, QRectF(100, 100, 640, 480), QRectF(100, 100, 640, 480));
    controller->setWebcamWindowController(std::make_unique<LoggedWebcam>());

    // A move by (+30, -20) takes the webcam window along and moves the capture rectangle.
    controller->windowWillMove(frame);
    EXPECT_EQ(log.panelCloses, 1);
    frame->setFrame(QRectF(124, 74, 652, 492));
    controller->windowDidMove(frame);
    // The webcam window moves by the same distance as the frame and is not held on the display, so
    // y = 10 - 20 = -10 is accepted.
    EXPECT_EQ(controller->webcamWindowController()->frame(), QRectF(40, -10, 200, 150));
    EXPECT_EQ(settings->webcamWindowFrame(), QRectF(40, -10, 200, 150));
    // The capture rectangle is the window without its border: 124 + 6 = 130 and 74 + 6 = 80.
    EXPECT_EQ(controller->screenCaptureRect(), QRectF(130, 80, 640, 480));
    EXPECT_EQ(stored().windowFrame, QRectF(124, 74, 652, 492));
    EXPECT_EQ(stored().captureRegionFrame, QRectF(130, 80, 640, 480));
    // The panel goes back under the frame, but not below the visible area.
    controller->windowDidFinishMove(frame);
    // Centred under the frame: 124 + 652 / 2 - 300 / 2 = 300. Right below the frame, y would be at
    // most 74 - 60 = 14, which is under the usable area, so it is raised to 30.
    EXPECT_EQ(controller->floatingPanelController()->frame(), QRectF(300, 30, 300, 60));

    // Onto the second display: its own capture coordinates.
    frame->setFrame(QRectF(2000, 100, 652, 492));
    controller->windowDidMove(frame);
    EXPECT_EQ(controller->displayId(), 2u);
    // The position is now relative to the second display: 2000 - 1920 + 6 = 86. A plain move
    // leaves the size alone.
    EXPECT_EQ(controller->screenCaptureRect(), QRectF(86, 106, 640, 480));
    EXPECT_EQ(stored().displayId, 2u);

    // A resize makes the custom preset the size of the new region.
    frame->setFrame(QRectF(2000, 100, 452, 292));
    controller->windowDidResize(frame);
    // The border comes off both sides: 452 - 12 = 440 and 292 - 12 = 280.
    EXPECT_EQ(controller->screenCaptureRect(), QRectF(86, 106, 440, 280));
    EXPECT_EQ(controller->screenRecordPreset()->type(), ScreenRecordPresetTypeCustomRegion);
    EXPECT_EQ(controller->screenRecordPreset()->outputSize(), QSizeF(440, 280));
    EXPECT_EQ(controller->screenRecordPreset()->displayId(), 2u);
    EXPECT_EQ(stored().captureRegionFrame, QRectF(86, 106, 440, 280));

    // Replacing the list alone goes unnoticed; the controller reacts to the notification, so the
    // new list must be in place before it is posted.
    auto changeDisplays = [&](const QList<Screen>& screens) {
        Screen::setScreensForTesting(screens);
        ZRNotificationCenter::defaultCenter().post(ZRApplicationDidChangeScreenParametersNotification);
    };
    // The display moves but stays larger than the region: the frame goes with it.
    const Screen sideMoved(2, QString(), QRectF(1920, 200, 1280, 800), QRectF(1920, 200, 1280, 800), 1.0, QRect(1920, 80, 1280, 800));
    changeDisplays({main, sideMoved});
    EXPECT_EQ(controller->screenCaptureRect(), QRectF(86, 106, 440, 280));
    // The region is stored relative to its display and stays the same, so the window follows the
    // display: 200 + 106 - 6 = 300.
    EXPECT_EQ(frame->frame(), QRectF(2000, 300, 452, 292));
    EXPECT_EQ(frame->displayMode(), 1);
    // Now smaller than the region: the region becomes the whole display.
    const Screen sideSmall(2, QString(), QRectF(1920, 0, 420, 260), QRectF(1920, 0, 420, 260), 1.0, QRect(1920, 820, 420, 260));
    changeDisplays({main, sideSmall});
    // 420 x 260 cannot hold the 440 x 280 region. A full-screen frame has no border, so window and
    // display now have the same rectangle.
    EXPECT_EQ(controller->screenCaptureRect(), QRectF(0, 0, 420, 260));
    EXPECT_EQ(frame->displayMode(), 2);
    EXPECT_EQ(frame->frame(), QRectF(1920, 0, 420, 260));
    EXPECT_EQ(controller->screenRecordPreset()->type(), ScreenRecordPresetTypeFullScreen);
    EXPECT_EQ(stored().presetType, ScreenRecordPresetTypeFullScreen);

    // A full-screen frame dragged aside captures its whole display and snaps back over it.
    frame->setFrame(QRectF(1950, 10, 420, 260));
    controller->windowDidMove(frame);
    EXPECT_EQ(controller->screenCaptureRect(), QRectF(0, 0, 420, 260));
    // The resting place over the display is saved during the drag, while the window itself is
    // still at x = 1950. It moves back when the drag ends.
    EXPECT_EQ(stored().windowFrame, QRectF(1920, 0, 420, 260));
    controller->windowDidFinishMove(frame);
    EXPECT_EQ(frame->frame(), QRectF(1920, 0, 420, 260));

    // The region's display is unplugged: the whole main display, not a zero rectangle.
    changeDisplays({main});
    // A display that is gone cannot be looked up by id, so the region moves to the main display
    // and the saved settings follow.
    EXPECT_EQ(controller->displayId(), 1u);
    EXPECT_EQ(controller->screenCaptureRect(), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(frame->frame(), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(stored().displayId, 1u);

    Screen::setScreensForTesting(std::nullopt);
    ScreenRecordPresetMgr::defaultManager()->reload();
}

namespace {
// A recording cut off after `seconds` of sound: the partial file a killed recorder leaves,
// copied from a live writer, beside the empty file that reserved its name.
void leaveCutOffRecording(const QString& finalPath, double seconds)
{
    // The process id in the name keeps test runs going on at the same time from writing to the
    // same file.
    auto writer = MediaFileWriter::create(QDir::temp().filePath(QStringLiteral("cut-%1.m4a").arg(QCoreApplication::applicationPid())),
                                          MediaFileType::AppleM4V);
    ASSERT_TRUE(writer);
    MediaAudioOutputSettings settings;
    settings.sampleRate = 48000;
    auto input = MediaFileWriterInput::create(settings);
    writer->addInput(input);
    ASSERT_TRUE(writer->startWriting());
    const MediaTime start = MediaTime::monotonicNow();
    writer->startSessionAtSourceTime(start);
    // Sends the sound in pieces of 480 frames, or 10 ms: 3.5 seconds are 168000 frames in 350
    // buffers. The 960 samples are 480 frames for two channels.
    for (int frame = 0; frame < int(seconds * 48000); frame += 480) {
        auto payload = std::make_shared<AudioPayload>();
        payload->sampleRate = 48000;
        payload->channels = 2;
        payload->frameCount = 480;
        payload->samples.assign(960, 0.1f);
        // Timestamps run on from the session's start, each buffer beginning where the last one
        // ended, so the sound has no gaps although it is sent faster than real time.
        input->appendSampleBuffer(SampleBuffer::makeAudio(payload, {MediaTime::make(480, 48000), start + MediaTime::make(frame, 48000), MediaTime::invalid()}));
    }
    const QString partial = OutputFile::partialPathFor(writer->path());
    // The writer works in the background, so the copy has to wait until enough whole fragments are
    // on disk. For 3.5 seconds that is int(3.5) - 1 = 2.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        int64_t fragments = 0;
        MediaFileFinisher::completeLength(partial, &fragments);
        return fragments >= int(seconds) - 1;
    }, 20000));
    // Copied while the writer is still open, so the copy lacks whatever a proper finish would add.
    // Cancelling the writer first would leave nothing to copy.
    ASSERT_TRUE(QFile::copy(partial, OutputFile::partialPathFor(finalPath)));
    QFile(finalPath).open(QIODevice::WriteOnly);
    writer->cancelWriting();
}
} // namespace

TEST_F(RecordControllerTest, LaunchFinishesWhatACrashLeftInTheOutputFolder)
{
    const QString cutOff = QDir(outputDir).filePath(QStringLiteral("2024-01-02 10.00.00.m4a"));
    leaveCutOffRecording(cutOff, 3.5);
    // A recording that another recorder is writing now stays as it is.
    auto live = MediaFileWriter::create(QDir(outputDir).filePath(QStringLiteral("live.m4a")), MediaFileType::AppleM4V);
    MediaAudioOutputSettings settings;
    settings.sampleRate = 48000;
    live->addInput(MediaFileWriterInput::create(settings));
    ASSERT_TRUE(live->startWriting());

    // Both files must be in place before launch(), which is what starts the search for leftovers.
    auto controller = makeController();
    controller->launch();
    // The file already exists with size zero as the reserved name, so its size, not its existence,
    // shows that the recording was recovered.
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFileInfo(cutOff).size() > 0; }, 20000)) << "finished off the main thread";
    // The database entry is awaited separately, because it may arrive after the file has been
    // filled.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        for (const ZRSQLRow& row : ZRMediaDatabase::sharedDB()->queryMedia(ZRMediaDatabase::MediaTypeAudio))
            if (row.value(ZRMediaDatabase::MediaColumnPath).toString() == cutOff)
                return true;
        return false;
    }, 5000)) << "entered in the library";
    EXPECT_FALSE(QFileInfo::exists(OutputFile::partialPathFor(cutOff)));
    const auto summary = MediaFileProbe::probe(cutOff);
    ASSERT_TRUE(summary.has_value());
    // Less than the 3.5 seconds written, because sound after the last whole fragment in the copy
    // is lost.
    EXPECT_GE(summary->durationSeconds, 1.5);
    EXPECT_TRUE(QFileInfo::exists(OutputFile::partialPathFor(live->path()))) << "a live recording is not taken";
    // Cancelled after the check above, since that check needs the partial file to be there still.
    live->cancelWriting();
    controller->finish();
}
