// Recording, screenshots and sources from the panel's buttons, pressed with real X input;
// files checked with ffprobe and in the media database.
#include "PanelTestSupport.h"

#include "Common/CoreUI/ZRAudioLevelIndicator.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZROnOffButton.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRExportDirectoryChooser.h"
#include "Common/ZRFloatPanel.h"
#include "Common/ZRSettings.h"
#include "Common/ZRTipsPopover.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XKeyTable.h"
#include "Platform/X11/XWindowLevels.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <X11/keysym.h>

using namespace WindowTest;

namespace {
// Expected labels and tips are looked up by key, so the checks hold whatever language the
// resources give.
QString ids(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

// "codec_type,codec_name" of every stream, and the duration in seconds.
QStringList streamsOf(const QString& path)
{
    // "p=0" drops the section name from each line. ffprobe writes the fields in its own order,
    // whatever the order asked for, so a line reads "h264,video". Skipping empty parts removes the
    // piece after the last newline.
    return TestSupport::runProgram("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of",
                                               "csv=p=0", path})
        .split('\n', Qt::SkipEmptyParts);
}

// Text that is not a number becomes 0, so a file ffprobe cannot read fails the lower bound in the
// test.
double durationOf(const QString& path)
{
    return TestSupport::runProgram("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .trimmed()
        .toDouble();
}

// Returns the type stored for the path, or -1 if no row has it, which then fails the comparison
// with the expected type. With several rows for one path the newest decides.
qint64 mediaTypeInDatabase(const QString& path)
{
    for (const auto& row : ZRMediaDatabase::sharedDB()->queryMediaNewestFirst())
        if (row.at(ZRMediaDatabase::MediaColumnPath).toString() == path)
            return row.at(ZRMediaDatabase::MediaColumnType).toLongLong();
    return -1;
}

// Selects the main display and then the first full-screen preset of that same display, which must
// have one. The function returns void because ASSERT needs that; a failure in it ends the helper
// but not the calling test.
void useFullScreen(ZRRecordController* controller)
{
    const auto main = Screen::mainScreen();
    ASSERT_TRUE(main);
    controller->setDisplayId(main->displayId());
    controller->setScreenRecordPreset(ScreenRecordPresetMgr::defaultManager()->fullscreenPresets().value(main->displayId()).first());
}

TEST_F(PanelTest, RecordsTheFullScreenWithTheMicrophoneFromItsButtons)
{
    useFullScreen(controller());
    // The rest of the test depends on this starting state: the screen gives the video view and the
    // h264 stream, the microphone the meter and the aac stream.
    ASSERT_EQ(controller()->recordingSource(), ZRRecordingSourceScreen | ZRRecordingSourceAudio);
    // Started before the button is pressed, so the measured time covers the whole recording, the
    // pause and the start-up.
    QElapsedTimer wall;
    wall.start();
    startRecordingByButton();
    // The video view with its meter; the library and preferences buttons are gone.
    EXPECT_FALSE(ui().recordStoppedView->isVisible());
    EXPECT_TRUE(ui().videoRecordingView->isVisible());
    EXPECT_FALSE(ui().audioRecordingView->isVisible());
    EXPECT_TRUE(ui().audioLevelIndicator->isVisible());
    EXPECT_FALSE(ui().mediaButn->isVisible());
    EXPECT_FALSE(ui().preferenceButn->isVisible());
    EXPECT_EQ(ui().pauseRecordingButn->state(), ZRButtonStateOn);
    // The label must be caught while it shows exactly this second, so it is polled rather than
    // read once after a fixed wait.
    ASSERT_TRUE(waitUntil([&] { return ui().recordingStateLabel->text() == "00:00:01"; }, 3000))
        << ui().recordingStateLabel->text().toStdString();
    // The sine microphone moves the meter.
    EXPECT_TRUE(waitUntil([&] { return ui().audioLevelIndicator->doubleValue() > 0.5; }, 3000));

    clickOn(ui().pauseRecordingButn);
    ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStatePaused; }));
    EXPECT_EQ(ui().pauseRecordingButn->state(), ZRButtonStateOff);
    EXPECT_EQ(ui().recordingStateLabel->text(), ids("IDS_PAUSED"));
    processEventsFor(1200);
    // Read after 1.2 s of pause. The label must show this same time right after resuming, so a
    // duration that kept counting during the pause would show up in the file check below.
    const qint64 pausedAt = controller()->recordingDuration();
    clickOn(ui().pauseRecordingButn);
    ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStateRecording; }));
    EXPECT_EQ(ui().pauseRecordingButn->state(), ZRButtonStateOn);
    // Checked directly after the resume, before the label has had time to move on to another
    // second.
    EXPECT_EQ(ui().recordingStateLabel->text(), ZRFloatingPanelController::durationText(pausedAt));
    processEventsFor(1500);

    // Taken before the stop, so the time needed to finish the file does not loosen the upper bound
    // below.
    const double recordedFor = wall.elapsed() / 1000.0;
    const QString path = stopRecordingByButton();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(m_outputDirectory));
    EXPECT_TRUE(path.endsWith(".mp4"));
    EXPECT_EQ(streamsOf(path), QStringList({"h264,video", "aac,audio"}));
    // Some seconds, without the 1.2 s pause.
    const double duration = durationOf(path);
    EXPECT_GT(duration, 1.0);
    // With 5.0 s on the clock the file must be shorter than 4.0 s. Leaving out the 1.2 s pause
    // gives at most 3.8 s; a file that included it would come close to 5 and fail.
    EXPECT_LT(duration, recordedFor - 1.0) << "recorded for " << recordedFor << " s";
    EXPECT_EQ(mediaTypeInDatabase(path), ZRMediaDatabase::MediaTypeVideo);
    // Back to the stopped view.
    EXPECT_TRUE(ui().recordStoppedView->isVisible());
    EXPECT_FALSE(ui().videoRecordingView->isVisible());
    EXPECT_TRUE(ui().recordingStateLabel->text().isEmpty());
    EXPECT_TRUE(ui().mediaButn->isVisible());
}


// Sends a key combination through xdotool, to whichever window has the keyboard. The exit code
// starts at -1, so a code that is never filled in counts as a failure too.
bool pressKeys(const QString& combination)
{
    int exitCode = -1;
    TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), combination}, &exitCode);
    return exitCode == 0;
}

// The pause button shows what the controller is doing, whoever paused it: a pause from the
// hot key, pressed while another application has the keys, looks on the panel exactly as a
// pause from the button does, and so does the resume.
TEST_F(PanelTest, PauseButtonsFollowAPauseMadeByTheHotKey)
{
    constexpr quint16 kKeyP = 0x23;
    struct Case {
        const char* name;
        qint64 source;
        // A pointer to a layout member lets the same steps run on either pause button; it is
        // resolved against the live layout inside the loop.
        ZRStateButton* ZRFloatingPanelLayout::*button;
    } cases[] = {{"video", ZRRecordingSourceScreen | ZRRecordingSourceAudio, &ZRFloatingPanelLayout::pauseRecordingButn},
                 {"audio only", ZRRecordingSourceAudio, &ZRFloatingPanelLayout::pauseAudioRecordingButn}};
    // The same combination that is sent below as "ctrl+shift+p". It stays registered for both
    // cases and is removed after the loop.
    controller()->registerHotKeyWithKeyCode(kKeyP, XKeyTable::ModifierControl | XKeyTable::ModifierShift,
                                            ZRHotKeyTypePauseOrResumeRecord);
    OtherWindowOptions decorated;
    decorated.decorated = true;
    OtherWindow other(QRect(0, 0, 400, 300), Qt::darkGreen, decorated);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets display and preset first and the case's sources after it, so that the audio-only
        // case really ends up without the screen.
        useFullScreen(controller());
        controller()->setRecordingSource(c.source);
        startRecordingByButton();
        ZRStateButton* pause = ui().*c.button;
        ASSERT_TRUE(pause->isVisible());
        // Activated after the recording has started, because the start is a click on the panel.
        // From here on the key presses happen with another window active.
        ASSERT_TRUE(other.activate());
        // In screen coordinates, since the pictures are taken from the screen and not from the
        // widget.
        const QRect button(pause->mapToGlobal(QPoint(0, 0)), pause->size());
        // The pointer away from the button: no hover tint in the pictures.
        const QPoint away(button.center().x(), button.top() - 200);
        movePointer(away);
        processEventsFor(250);
        // The reference for "recording". Later pictures are compared with it pixel by pixel, so it
        // is taken only after the pointer has left and the panel has had time to repaint.
        const QImage recording = grabScreen(button);
        // Grabs again for up to 3 s until no pixel counts as different, so a repaint that comes a
        // little after the state change does not fail the test.
        const auto looksLike = [&](const QImage& look) {
            return waitUntil([&] { return differingPixels(grabScreen(button), look, 12) == 0; }, 3000);
        };

        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+p")));
        ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStatePaused; }));
        // A few stray pixels are not a new symbol: on a button 40 pixels wide, more than 40 pixels
        // must have changed.
        ASSERT_TRUE(waitUntil([&] { return differingPixels(grabScreen(button), recording, 12) > button.width(); }))
            << "the button still shows pause";
        // The wait above ends at the first picture that differs enough, which may be a
        // half-finished repaint. This pause lets it finish before the picture becomes a reference.
        processEventsFor(150);
        const QImage pausedByKey = grabScreen(button);
        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+p")));
        ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStateRecording; }));
        EXPECT_TRUE(looksLike(recording)) << "resumed by the key";

        // The button itself gives the same two pictures.
        clickOn(pause);
        ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStatePaused; }));
        // The click left the pointer on the button; it has to go back to where the reference
        // pictures were taken, or the hover tint would count as a difference.
        movePointer(away);
        EXPECT_TRUE(looksLike(pausedByKey)) << "paused by the button";
        // And a resume by the key after a pause by the button.
        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+p")));
        ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStateRecording; }));
        EXPECT_TRUE(looksLike(recording)) << "resumed by the key after the button";
        // Saves a picture of the button and its surroundings only when the environment variable
        // names a folder; otherwise this step does nothing.
        if (const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR"); !shots.isEmpty())
            saveScreenshot(shots + QStringLiteral("/panel-pause-source%1%2.png").arg(c.source).arg(compositorRunning() ? "-composited" : ""),
                           button.adjusted(-200, -60, 200, 60));
        // Each case has to end stopped, because the next one changes the sources and starts its
        // own recording.
        ASSERT_FALSE(stopRecordingByButton().isEmpty());
    }
    controller()->unregisterHotKey(ZRHotKeyTypePauseOrResumeRecord);
}

TEST_F(PanelTest, AnAudioOnlyRecordingShowsTheAudioView)
{
    clickOn(ui().screenButn); // the screen off: the microphone alone
    // With the screen off and the microphone left on, audio is the only source. That is what
    // selects the audio view, the .m4a file and the single stream checked below.
    ASSERT_EQ(controller()->recordingSource(), ZRRecordingSourceAudio);
    startRecordingByButton();
    EXPECT_TRUE(ui().audioRecordingView->isVisible());
    EXPECT_FALSE(ui().videoRecordingView->isVisible());
    ASSERT_TRUE(waitUntil([&] { return ui().recordingAudioStateLabel->text() == "00:00:01"; }, 3000));
    EXPECT_TRUE(waitUntil([&] { return ui().recordAudioLevelIndicator->doubleValue() > 0.5; }, 3000));
    clickOn(ui().pauseAudioRecordingButn);
    ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStatePaused; }));
    EXPECT_EQ(ui().recordingAudioStateLabel->text(), ids("IDS_PAUSED"));
    clickOn(ui().pauseAudioRecordingButn);
    ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStateRecording; }));
    processEventsFor(800);
    const QString path = stopRecordingByButton();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(".m4a"));
    EXPECT_EQ(streamsOf(path), QStringList({"aac,audio"}));
    EXPECT_EQ(mediaTypeInDatabase(path), ZRMediaDatabase::MediaTypeAudio);
}

TEST_F(PanelTest, TakesAScreenshot)
{
    // The test looks for one image more than before, so images already in the database do not
    // matter.
    const int before = ZRMediaDatabase::sharedDB()->queryMedia(ZRMediaDatabase::MediaTypeImage).size();
    clickOn(ui().captureButn);
    // The row is what tells that the screenshot is finished; the file is opened only after it has
    // appeared.
    ASSERT_TRUE(waitUntil([&] {
        return ZRMediaDatabase::sharedDB()->queryMedia(ZRMediaDatabase::MediaTypeImage).size() == before + 1;
    }, 5000));
    // Nothing else is recorded in this test, so the newest row of all types is the screenshot just
    // taken.
    const QString path = ZRMediaDatabase::sharedDB()->queryMediaNewestFirst().first().at(1).toString();
    EXPECT_TRUE(path.startsWith(m_outputDirectory));
    const QImage image(path);
    EXPECT_FALSE(image.isNull());
    // The capture rectangle has fractional sizes; toSize() rounds them to whole pixels for the
    // comparison.
    EXPECT_EQ(image.size(), controller()->screenCaptureRect().size().toSize());
}

TEST_F(PanelTest, SourceTogglesFollowTheSourceAndRecordNeedsOne)
{
    // Lambdas without captures convert to plain function pointers, so each step can pick its
    // button from the layout at the moment it runs.
    struct Step { QWidget* (*button)(const ZRFloatingPanelLayout&); qint64 source; };
    // The steps build on each other. From screen and microphone: microphone off leaves the screen,
    // screen off leaves 0, the webcam goes on and off again, and the microphone comes back alone.
    // Reordering them changes every expected source after that point.
    const Step steps[] = {
        {[](const ZRFloatingPanelLayout& u) -> QWidget* { return u.micButn; }, ZRRecordingSourceScreen},
        {[](const ZRFloatingPanelLayout& u) -> QWidget* { return u.screenButn; }, 0},
        {[](const ZRFloatingPanelLayout& u) -> QWidget* { return u.webCamButn; }, ZRRecordingSourceWebcam},
        {[](const ZRFloatingPanelLayout& u) -> QWidget* { return u.webCamButn; }, 0},
        {[](const ZRFloatingPanelLayout& u) -> QWidget* { return u.micButn; }, ZRRecordingSourceAudio},
    };
    for (const Step& step : steps) {
        clickOn(step.button(ui()));
        EXPECT_EQ(controller()->recordingSource(), step.source) << step.button(ui())->objectName().toStdString();
        // Recording is possible exactly when at least one source bit is set.
        EXPECT_EQ(ui().recordButn->isEnabled(), step.source > 0);
        EXPECT_EQ(ui().micButn->state() == ZRButtonStateOn, bool(step.source & ZRRecordingSourceAudio));
        EXPECT_EQ(ui().screenButn->state() == ZRButtonStateOn, bool(step.source & ZRRecordingSourceScreen));
        EXPECT_EQ(ui().webCamButn->state() == ZRButtonStateOn, bool(step.source & ZRRecordingSourceWebcam));
        if (step.source == 0) {
            // A disabled record button starts nothing.
            clickOn(ui().recordButn);
            // Gives a wrongly started recording time to show in the state.
            processEventsFor(200);
            EXPECT_EQ(controller()->recordingState(), ZRRecordingStateStopped);
        }
    }
}

TEST_F(PanelTest, ThePaletteOpensBelowTheControlsAndClosesWhenTheRecordingStops)
{
    const auto main = Screen::mainScreen();
    // A region in the middle of the screen keeps the panel away from the bottom edge, so the
    // palette has room to open downwards. The next test covers the case without that room.
    controller()->setCaptureRegion(main->displayId(), QRectF(400, 500, 640, 360)); // the panel mid-screen
    startRecordingByButton();
    // The panel's geometry before the palette opens; closing it must bring back exactly this
    // rectangle.
    const QRect closed = panelGeometry();
    ASSERT_EQ(closed.height(), ZRFloatingPanelLayout::kHeight);
    clickOn(ui().drawButn);
    ASSERT_TRUE(waitForPanelHeight(ZRFloatingPanelLayout::kHeightWithPalette));
    EXPECT_EQ(panelGeometry().top(), closed.top()); // the top edge stays; the bottom moves down by 80
    EXPECT_TRUE(panel()->isShowPaintPanel());
    EXPECT_EQ(ui().drawButn->state(), ZRButtonStateOn);
    EXPECT_TRUE(ui().paintView->isVisible());
    // There is no paint window controller while nothing is being drawn, so the pointer is tested
    // before the visibility.
    EXPECT_TRUE(controller()->paintWindowController() && controller()->paintWindowController()->isVisible());
    // Above the drawing while annotating, floating again afterwards.
    EXPECT_EQ(XWindowLevels::level(panel()->window()), ZRWindowLevel::FloatingPanelWhileAnnotating);
    // The level above is the program's own record; this checks the state that is set on the X
    // window itself.
    EXPECT_TRUE(netWmState(windowOf(panel()->window())).contains("_NET_WM_STATE_ABOVE"));
    clickOn(ui().drawButn);
    ASSERT_TRUE(waitForPanelHeight(ZRFloatingPanelLayout::kHeight));
    EXPECT_EQ(panelGeometry(), closed);
    // Closing the palette ends the drawing altogether; the controller is gone, not just hidden.
    EXPECT_EQ(controller()->paintWindowController(), nullptr);
    EXPECT_EQ(XWindowLevels::level(panel()->window()), ZRFloatPanel::kFloatingLevel);

    // Opened again, the stop closes it and ends the drawing.
    clickOn(ui().drawButn);
    ASSERT_TRUE(waitForPanelHeight(ZRFloatingPanelLayout::kHeightWithPalette));
    // Stops with the palette still open, so the stop itself has to close it, reset the draw button
    // and end the drawing.
    ASSERT_FALSE(stopRecordingByButton().isEmpty());
    ASSERT_TRUE(waitForPanelHeight(ZRFloatingPanelLayout::kHeight));
    EXPECT_FALSE(panel()->isShowPaintPanel());
    EXPECT_EQ(ui().drawButn->state(), ZRButtonStateOff);
    EXPECT_EQ(controller()->paintWindowController(), nullptr);
}

TEST_F(PanelTest, AtTheBottomOfTheScreenThePalettePushesThePanelUpJustEnough)
{
    useFullScreen(controller()); // the panel sits on the work area's bottom edge
    startRecordingByButton();
    const QRect closed = panelGeometry();
    // The area left free by docks and panels, not the whole screen; its bottom edge is the limit
    // for the panel.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Without this starting position the test would only repeat the case where there is room
    // below.
    ASSERT_EQ(closed.bottom(), work.bottom());
    clickOn(ui().drawButn);
    ASSERT_TRUE(waitForPanelHeight(ZRFloatingPanelLayout::kHeightWithPalette));
    // The bottom edge stays where it was and the top moves up by the added height. A panel pushed
    // up further than needed would fail here.
    EXPECT_EQ(panelGeometry().bottom(), work.bottom());
    clickOn(ui().drawButn);
    ASSERT_TRUE(waitForPanelHeight(ZRFloatingPanelLayout::kHeight));
    // Polled because the height can be right before the panel is back in its old position.
    EXPECT_TRUE(waitUntil([&] { return panelGeometry() == closed; }));
}

TEST_F(PanelTest, DrawingWithoutTheScreenSourceOnlyExplainsWhy)
{
    useFullScreen(controller());
    startRecordingByButton();
    // The screen leaves the sources while recording (as region selection can make it).
    controller()->setRecordingSource(ZRRecordingSourceAudio | ZRRecordingSourceWebcam);
    clickOn(ui().drawButn);
    ASSERT_TRUE(waitUntil([] { return ZRTipsPopover::current() != nullptr; }));
    ZRTipsPopover* tip = ZRTipsPopover::current();
    EXPECT_EQ(tip->tip(), ids("IDS_PAINT_INFO"));
    EXPECT_EQ(tip->anchor(), ui().drawButn);
    // It points at the button from its right side.
    const QRect button(ui().drawButn->mapToGlobal(QPoint(0, 0)), ui().drawButn->size());
    // QRect::right() is the last pixel inside the button, so the arrow touches the first one
    // outside: a button at x 100 and 30 wide ends at 129 and the arrow tip is at 130.
    EXPECT_EQ(tip->arrowTip().x(), button.right() + 1);
    EXPECT_NEAR(tip->arrowTip().y(), button.center().y(), 2);
    // Time for a palette to open by mistake before the height is checked.
    processEventsFor(100);
    EXPECT_EQ(panelGeometry().height(), ZRFloatingPanelLayout::kHeight);
    EXPECT_FALSE(panel()->isShowPaintPanel());
    // The next click elsewhere closes it.
    click(QPoint(50, 50));
    EXPECT_TRUE(waitUntil([] { return ZRTipsPopover::current() == nullptr; }));
}

TEST_F(PanelTest, WithoutAnOutputFolderTheRecordButtonAsksForOneFirst)
{
    const QString videos = qEnvironmentVariable("XDG_VIDEOS_DIR");
    ASSERT_FALSE(videos.isEmpty());
    // This folder is never created, so recording cannot use it and the chooser has to appear.
    controller()->setExportDirectory(QDir(m_outputDirectory).filePath("gone")); // no longer exists
    // Cancelling cancels silently.
    clickOn(ui().recordButn);
    ASSERT_TRUE(waitUntil([&] { return panel()->folderChooser() && panel()->folderChooser()->isVisible(); }));
    QFileDialog* chooser = panel()->folderChooser();
    // The chooser starts in the videos folder and not in the missing one. Both paths are made
    // absolute, so a different spelling of the same folder does not matter.
    EXPECT_EQ(QDir(chooser->directory()).absolutePath(), QDir(videos).absolutePath());
    EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
    processEventsFor(200);
    QPushButton* cancel = nullptr;
    // Button texts can contain "&" as the mark of the shortcut letter; it is removed before
    // comparing.
    for (QPushButton* b : chooser->findChildren<QPushButton*>())
        if (b->text().remove('&') == "Cancel")
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    clickOn(cancel);
    // The panel gives up its pointer once the dialog is finished, so the local `chooser` must not
    // be used after this and is fetched again for the second dialog.
    ASSERT_TRUE(waitUntil([&] { return !panel()->folderChooser(); }));
    processEventsFor(200);
    EXPECT_EQ(controller()->recordingState(), ZRRecordingStateStopped);
    EXPECT_FALSE(ZRTipsPopover::current());

    // Confirming records into the chosen folder.
    const QString chosen = QDir(videos).filePath("Screencasts");
    // The folder has to exist before its path is confirmed in the chooser.
    QDir().mkpath(chosen);
    useFullScreen(controller());
    clickOn(ui().recordButn);
    ASSERT_TRUE(waitUntil([&] { return panel()->folderChooser() && panel()->folderChooser()->isVisible(); }));
    chooser = panel()->folderChooser();
    processEventsFor(200);
    auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    clickOn(name);
    for (const QChar c : chosen) {
        // For letters and digits of Latin-1 the X keysym equals the character code, so 'a' is sent
        // as 0x61. The punctuation that can occur in the path is named explicitly.
        const unsigned long keysym = c == '/' ? XK_slash : c == '-' ? XK_minus : c == '.' ? XK_period
                                   : c == '_' ? XK_underscore : c.unicode();
        // Capitals need Shift held as on a real keyboard: the 'S' of "Screencasts" is tapped with
        // Shift, the letters after it without.
        if (c.isUpper())
            tapKey(keysym, {XK_Shift_L});
        else
            tapKey(keysym);
    }
    processEventsFor(100);
    tapKey(XK_Return);
    ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStateRecording; }, 10000));
    EXPECT_EQ(controller()->exportDirectory(), chosen);
    // The choice must also reach the settings, not only the controller that is recording now.
    EXPECT_EQ(ZRSettings::sharedSettings()->exportDirectory(), chosen);
    bool entered = false;
    // Looks through all stored export paths, since the folder's position in the list is not what
    // is tested.
    for (const auto& row : ZRMediaDatabase::sharedDB()->queryExportPaths())
        entered |= row.at(ZRMediaDatabase::ExportColumnPath).toString() == chosen;
    EXPECT_TRUE(entered);
    processEventsFor(1200);
    const QString path = stopRecordingByButton();
    // The slash matters: without it a file in a sibling such as "Screencasts2" would pass as well.
    EXPECT_TRUE(path.startsWith(chosen + "/")) << path.toStdString();
}

// Types `text` with xdotool (`delayMs` between keys; 12 is its own default) while this
// program's event loop runs, as a person's keys arrive at a running program.
void typeWhileRunning(const QString& text, int delayMs)
{
    // Started without blocking: waitUntil() keeps handling events while xdotool types, so the
    // dialog reacts to each key between the others and not to all of them at the end.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
    ASSERT_TRUE(xdotool.waitForStarted(5000));
    // The limit is generous because a long path with a delay after each key takes a while to type.
    ASSERT_TRUE(waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(xdotool.exitCode(), 0);
}

// A whole path typed at full speed into a folder chooser is taken exactly as typed, with the
// pointer resting where a completion list would open, among folders whose names share their
// beginnings; Tab completes only when pressed. Both choosers: the panel's, and the one the
// hot keys and the preferences open.
TEST_F(PanelTest, AFolderPathTypedQuicklyIsTakenExactlyAsTyped)
{
    const QString videos = qEnvironmentVariable("XDG_VIDEOS_DIR");
    ASSERT_FALSE(videos.isEmpty());
    // Each name shares a beginning with a part of the wanted path, so a completion that interferes
    // has something wrong to insert. mkpath() creates the parents as well, which makes the folders
    // with the date in their names.
    for (const char* name : {"Screenshots", "Scratch", "Screencasts-old", "Screencasts2", "Screencasts/2026 november",
                             "Screencasts/2026 decimal", "Screencasts/2026 december/project-beta",
                             "Screencasts/2026 december/project-alpha/takes"})
        ASSERT_TRUE(QDir().mkpath(QDir(videos).filePath(QString::fromLatin1(name))));
    const QString chosen = QDir(videos).filePath(QStringLiteral("Screencasts/2026 december/project-alpha/takes"));
    const QString gone = QDir(m_outputDirectory).filePath(QStringLiteral("gone"));

    // Opens a chooser, gets its name field ready as a person does (a click in it, the
    // pointer left just below it) and returns it.
    const auto readyField = [](QFileDialog* chooser) -> QLineEdit* {
        // Visible is not enough: until the dialog is the active window, typed keys could go
        // elsewhere.
        if (!waitUntil([&] { return chooser->isVisible() && chooser->isActiveWindow(); }, 5000))
            return nullptr;
        processEventsFor(300);
        auto* field = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field)
            return nullptr;
        clickOn(field);
        // Thirty pixels under the field, where a list popping up would appear beneath the resting
        // pointer and could select an entry.
        movePointer(field->mapToGlobal(QPoint(40, field->height() + 30)));
        processEventsFor(100);
        return field;
    };

    // The panel's chooser: record with no folder, the path typed, Return records into it.
    controller()->setExportDirectory(gone);
    useFullScreen(controller());
    clickOn(ui().recordButn);
    ASSERT_TRUE(waitUntil([&] { return panel()->folderChooser() != nullptr; }));
    ASSERT_NE(readyField(panel()->folderChooser()), nullptr);
    typeWhileRunning(chosen, 12);
    processEventsFor(300);
    tapKey(XK_Return);
    ASSERT_TRUE(waitUntil([&] { return controller()->recordingState() == ZRRecordingStateRecording; }, 10000))
        << "the chooser took no folder";
    EXPECT_EQ(controller()->exportDirectory(), chosen);
    EXPECT_EQ(ZRSettings::sharedSettings()->exportDirectory(), chosen);
    processEventsFor(1000);
    const QString path = stopRecordingByButton();
    EXPECT_TRUE(path.startsWith(chosen + "/")) << path.toStdString();

    // The other chooser, a few times at xdotool's own speed and as fast as it goes (the
    // garbling came and went with the timing of the dialog's directory reading).
    for (const int delayMs : {12, 12, 12, 0, 0, 0}) {
        SCOPED_TRACE(delayMs);
        QString picked;
        // It deletes itself once closed.
        QPointer<QFileDialog> chooser = ZRExportDirectoryChooser::choose(nullptr, [&](const QString& p) { picked = p; });
        ASSERT_FALSE(chooser.isNull());
        ASSERT_NE(readyField(chooser), nullptr);
        typeWhileRunning(chosen, delayMs);
        processEventsFor(300);
        // No completion list has taken the keyboard from the field (the server would refuse
        // another client's grab while one is open).
        EXPECT_TRUE(keyboardGrabbable(windowOf(chooser))) << "a popup holds the keyboard";
        tapKey(XK_Return);
        // EXPECT and not ASSERT, so that a failed turn still reaches the clean-up below.
        EXPECT_TRUE(waitUntil([&] { return !picked.isEmpty(); }, 2000));
        EXPECT_EQ(picked, chosen);
        // If Return did not close the dialog it is closed here: its callback refers to `picked`,
        // which ends with this turn, and the next turn opens a chooser of its own.
        if (!waitUntil([&] { return chooser.isNull() || !chooser->isVisible(); }, 1000))
            chooser->close();
        processEventsFor(100);
    }

    // The other chooser, typed at full speed and then finished with Tab: each Tab adds what
    // the folders there share, "/" once one is left.
    struct Step {
        QString typed;
        QString afterTab; // relative to the videos folder
    } steps[] = {
        {videos + "/Screencasts/2026 de", "Screencasts/2026 dec"},           // december or decimal
        {"e", "Screencasts/2026 december/"},                                  // one left
        {"pro", "Screencasts/2026 december/project-"},                        // alpha or beta
        {"a", "Screencasts/2026 december/project-alpha/"},
        {"t", "Screencasts/2026 december/project-alpha/takes/"},
    };
    QString picked;
    QFileDialog* chooser = ZRExportDirectoryChooser::choose(nullptr, [&](const QString& path) { picked = path; });
    ASSERT_NE(chooser, nullptr);
    QLineEdit* field = readyField(chooser);
    ASSERT_NE(field, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed.toStdString());
        typeWhileRunning(step.typed, 0);
        tapKey(XK_Tab);
        processEventsFor(150);
        // filePath() joins without tidying, so a trailing slash in the expected text is kept and
        // compared too.
        EXPECT_EQ(field->text(), QDir(videos).filePath(step.afterTab));
        EXPECT_EQ(chooser->focusWidget(), field) << "Tab with something to complete stays in the field";
    }
    tapKey(XK_Return);
    ASSERT_TRUE(waitUntil([&] { return !picked.isEmpty(); }));
    // The last Tab left a slash after "takes"; cleanPath() removes it, so the folder is compared
    // and not its spelling.
    EXPECT_EQ(QDir::cleanPath(picked), chosen);
}

TEST_F(PanelTest, AStartThatFailsSaysWhyAtTheRecordButton)
{
    // A device id that does not exist makes the start fail after the button has been pressed,
    // unlike a missing source, which disables the button beforehand.
    controller()->setAudioDeviceId("no-such-microphone");
    clickOn(ui().recordButn);
    ASSERT_TRUE(waitUntil([] { return ZRTipsPopover::current() != nullptr; }, 5000));
    ZRTipsPopover* tip = ZRTipsPopover::current();
    EXPECT_EQ(tip->anchor(), ui().recordButn);
    // Only the presence of an explanation is checked, not its wording.
    EXPECT_FALSE(tip->tip().isEmpty());
    EXPECT_EQ(controller()->recordingState(), ZRRecordingStateStopped);
    EXPECT_TRUE(ui().recordStoppedView->isVisible());
    // A failed start must not leave an empty or partial file in the output folder.
    EXPECT_TRUE(QDir(m_outputDirectory).entryList(QDir::Files).isEmpty());
}

TEST_F(PanelTest, LibraryAndPreferencesSayTheirWindowsAreNotThereYet)
{
    // The tip is expected only while the factory makes neither window; once either exists the test
    // is skipped and does not fail.
    if (ZRWindowFactory::shared().makeMediaLibrary(controller()) || ZRWindowFactory::shared().makePreferenceWindow(controller()))
        GTEST_SKIP() << "the desktop has these windows now";
    // The casts give both buttons one common type, which the braced list needs.
    for (QWidget* button : {static_cast<QWidget*>(ui().mediaButn), static_cast<QWidget*>(ui().preferenceButn)}) {
        clickOn(button);
        ASSERT_TRUE(waitUntil([] { return ZRTipsPopover::current() != nullptr; }));
        EXPECT_EQ(ZRTipsPopover::current()->anchor(), button);
        EXPECT_EQ(ZRTipsPopover::current()->tip(), ids("IDS_WINDOW_NOT_AVAILABLE"));
        // The tip must be gone before the next button is pressed, or the wait would be satisfied
        // by the old one.
        click(QPoint(50, 50));
        ASSERT_TRUE(waitUntil([] { return ZRTipsPopover::current() == nullptr; }));
    }
}
} // namespace
