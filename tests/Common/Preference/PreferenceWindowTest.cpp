// The preferences window driven with real pointer and key input (xdotool through XTest),
// its results read back from the settings, the store, the autostart folder and the screen.
#include "Common/Preference/ZRGeneralPreferenceViewController.h"
#include "Common/Preference/ZRHotKeyRecorderField.h"
#include "Common/Preference/ZRPreferenceController.h"
#include "Common/Preference/ZRPreferenceWindowController.h"
#include "Common/Preference/ZRRecordingPreferenceViewController.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/System/LoginItem.h"
#include "Platform/X11/XHotKeyRegistry.h"
#include "Platform/X11/XKeyTable.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Platform/X11/XlibSafe.h"
#include <X11/keysym.h>

namespace {
using XKeyTable::ModifierControl;
using XKeyTable::ModifierOption;
using XKeyTable::ModifierShift;
// Codes in the numbering that ZRHotkey and the registry take. The test with a second X client asks
// the server for its keycode instead of using these.
constexpr quint16 kKeyR = 0x0F, kKeyT = 0x11, kKeyP = 0x23;

// The exit code is not asked for, so input that could not be sent shows up as a failed expectation
// in the calling test.
void xdotool(const QStringList& arguments)
{
    TestSupport::runProgram(QStringLiteral("xdotool"), arguments);
}

// The condition is never true, so the wait runs for its full time. It is meant for changes that
// have no state to poll.
void settle(int ms = 200)
{
    TestSupport::waitFor([] { return false; }, ms);
}

// A real click at the middle of a widget, in X's coordinates.
void click(QWidget* widget)
{
    // A failed ASSERT leaves this helper only; the calling test carries on, and its next
    // expectations fail as well.
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(TestSupport::waitFor([&] { return widget->isVisible(); }, 3000));
    // A check box takes clicks on its box and title only, not on the rest of its row.
    const QPoint local = qobject_cast<QCheckBox*>(widget) ? QPoint(8, widget->height() / 2) : widget->rect().center();
    // Qt's global position goes to xdotool unchanged as a root window position, so the two must
    // share one scale: a device pixel ratio other than 1 would send the click elsewhere.
    const QPoint p = widget->mapToGlobal(local);
    if (!qEnvironmentVariableIsEmpty("ZARKON_TEST_DEBUG"))
        fprintf(stderr, "click %s at %d,%d window %d,%d\n", qPrintable(widget->objectName()), p.x(), p.y(), widget->window()->x(), widget->window()->y());
    // Move and click go in one call, so the pointer is in place before the button is pressed.
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    settle(150);
}

// Takes xdotool's notation, such as ctrl+shift+p. The keys go to whatever holds the keyboard
// focus, so a test clicks the field or pop-up first.
void key(const QString& keys)
{
    xdotool({QStringLiteral("key"), keys});
    settle(150);
}

// Grabs the whole root window, so pixels can be looked up by global position. The image is null if
// the file could not be read. When ZARKON_TEST_SHOTS names a folder a copy is left there, but
// QFile::copy does not replace a file of the same name.
QImage rootScreenshot(const QString& name)
{
    const QString path = TestSupport::makeTempDir(QStringLiteral("shot")) + QLatin1Char('/') + name;
    TestSupport::runProgram(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    if (!qEnvironmentVariableIsEmpty("ZARKON_TEST_SHOTS"))
        QFile::copy(path, qEnvironmentVariable("ZARKON_TEST_SHOTS") + QLatin1Char('/') + name);
    return QImage(path);
}
} // namespace

// Runs each test against the process-wide settings and hot key registry, which outlive the
// fixture. SetUp therefore puts known values in place and TearDown takes the hot keys out again.
// The window exists only after open(), and general() and recording() depend on it.
class PreferenceWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = ZRSettings::sharedSettings();
        settings->hotkeys().clear();
        settings->setVideoFrameRate(30);
        settings->setVideoBitrate(8000);
        settings->setAudioSampleRate(44100);
        settings->setExportDirectory(std::nullopt);
        settings->setLoginEnabled(false);
        // The entry is removed by hand as well, so the login test starts without a file whatever
        // the switch above did.
        QFile::remove(LoginItem::autostartFile(LoginItem::defaultIdentifier()));
        // Built after the resets, so anything it takes from the settings is already at the known
        // values.
        controller = std::make_unique<ZRRecordController>();
    }
    void TearDown() override
    {
        // The preferences hold a raw pointer to the record controller, so they go first. The
        // registry is emptied after that, or a combination registered here would still be held in
        // the next test.
        preferences.reset();
        XHotKeyRegistry::shared().unregisterAll();
        settings->hotkeys().clear();
    }
    // Opens the window the way the panel's button does, and waits until it is on screen.
    ZRPreferenceWindowController* open()
    {
        // Assigning over an existing controller would build the new one before destroying the old,
        // so a test that opens the window twice resets the pointer in between.
        preferences = std::make_unique<ZRPreferenceController>(controller.get());
        preferences->showPreferencePanel();
        ZRPreferenceWindowController* shell = preferences->preferenceWindowController();
        // Being visible is not enough: typed keys need the active window. The result is not
        // checked, so a timeout surfaces in the test's own expectations.
        TestSupport::waitFor([&] { return shell->window()->isVisible() && shell->window()->isActiveWindow(); }, 3000);
        settle(300);
        return shell;
    }
    ZRGeneralPreferenceViewController* general()
    {
        // The cast is unchecked and relies on the order of the panes, general at 0 and recording
        // at 1. The toolbar test confirms that order by identifier.
        return static_cast<ZRGeneralPreferenceViewController*>(preferences->preferenceWindowController()->panes()[0]);
    }
    ZRRecordingPreferenceViewController* recording()
    {
        return static_cast<ZRRecordingPreferenceViewController*>(preferences->preferenceWindowController()->panes()[1]);
    }

    ZRSettings* settings = nullptr;
    // Declared before the preferences because members are destroyed in reverse order, which keeps
    // the controller alive as long as its user.
    std::unique_ptr<ZRRecordController> controller;
    std::unique_ptr<ZRPreferenceController> preferences;
};

TEST_F(PreferenceWindowTest, ToolbarSwitchesPanesOnADarkWindow)
{
    ZRPreferenceWindowController* shell = open();
    EXPECT_EQ(shell->window()->windowTitle(), QStringLiteral("Preferences"));
    ASSERT_EQ(shell->panes().size(), 2);
    EXPECT_EQ(shell->panes()[0]->identifier(), QStringLiteral("GENERAL_PANEL"));
    EXPECT_EQ(shell->panes()[1]->identifier(), QStringLiteral("RECORADL_PANEL"));
    EXPECT_EQ(shell->toolbarButton(QStringLiteral("GENERAL_PANEL"))->text(), QStringLiteral("General"));
    EXPECT_EQ(shell->toolbarButton(QStringLiteral("RECORADL_PANEL"))->text(), QStringLiteral("Recording"));
    EXPECT_EQ(shell->selectedPaneIdentifier(), QStringLiteral("GENERAL_PANEL"));
    EXPECT_TRUE(general()->isVisible());

    rootScreenshot(QStringLiteral("preferences-general.png"));
    click(shell->toolbarButton(QStringLiteral("RECORADL_PANEL")));
    EXPECT_EQ(shell->selectedPaneIdentifier(), QStringLiteral("RECORADL_PANEL"));
    EXPECT_TRUE(recording()->isVisible());
    EXPECT_FALSE(general()->isVisible());
    // The selected pane can change before its pixels reach the screen, and the next check reads
    // real pixels.
    settle(300);
    const QImage shot = rootScreenshot(QStringLiteral("preferences-recording.png"));
    // Dark: the window's background as the X server shows it, beside the first check box.
    const QPoint inside = recording()->mapToGlobal(QPoint(6, recording()->height() - 6));
    ASSERT_FALSE(shot.isNull());
    // qGray weighs the three channels into 0 to 255; a background of (50, 50, 50) gives 50 and
    // passes, while a light one of (240, 240, 240) gives 240 and fails.
    EXPECT_LT(qGray(shot.pixel(inside)), 80);
    // Check-box titles are white.
    EXPECT_EQ(recording()->countDownChck->palette().color(QPalette::WindowText), QColor(Qt::white));

    click(shell->toolbarButton(QStringLiteral("GENERAL_PANEL")));
    EXPECT_EQ(shell->selectedPaneIdentifier(), QStringLiteral("GENERAL_PANEL"));
    preferences->closePreferencePanel();
    EXPECT_TRUE(TestSupport::waitFor([&] { return !shell->window()->isVisible(); }, 2000));
}

TEST_F(PreferenceWindowTest, CheckBoxesWriteTheirSettingsAtOnce)
{
    // The starting values are mixed on purpose: two boxes begin checked and three unchecked, so
    // both directions of the toggle are covered. They are set before the window opens because the
    // loop first checks that the boxes loaded them.
    settings->setPlaySound(false);
    settings->setHideFloatingWhenRecording(true);
    settings->setShowCountdownBeforeRecording(false);
    controller->setCaptureCursor(true);
    controller->setCaptureMouseClick(false);
    ZRPreferenceWindowController* shell = open();
    // Two readers for one box: the first asks the live objects, the second what has been saved. A
    // box that changed just one of them would fail.
    struct Case {
        const char* pane;
        QCheckBox* box;
        std::function<bool()> setting;
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {"GENERAL_PANEL", general()->playSoundChck, [&] { return settings->playSound(); }, ZRSettings::Stored::playSound},
        {"GENERAL_PANEL", general()->hideFloatingChck, [&] { return settings->hideFloatingWhenRecording(); },
         ZRSettings::Stored::hideFloatingWhenRecording},
        {"RECORADL_PANEL", recording()->countDownChck, [&] { return settings->showCountdownBeforeRecording(); },
         ZRSettings::Stored::showCountdown},
        {"RECORADL_PANEL", recording()->captureMouseChck, [&] { return controller->captureCursor() && settings->captureCursor(); },
         ZRSettings::Stored::captureCursor},
        {"RECORADL_PANEL", recording()->captureMouseClickChck,
         [&] { return controller->captureMouseClick() && settings->captureMouseClick(); }, ZRSettings::Stored::captureMouseClick},
    };
    for (const Case& c : cases) {
        // click() waits for the box to be visible, so its pane has to be in front first.
        shell->selectPane(QString::fromLatin1(c.pane));
        settle(200);
        // Expectations are relative to this state: a box loaded as checked must read false in the
        // widget, the setting and the store after one click.
        const bool before = c.box->isChecked();
        if (!qEnvironmentVariableIsEmpty("ZARKON_TEST_DEBUG"))
            rootScreenshot(c.box->objectName() + QStringLiteral(".png"));
        EXPECT_EQ(c.setting(), before) << qPrintable(c.box->objectName()) << " loaded";
        click(c.box);
        TestSupport::waitFor([&] { return c.box->isChecked() != before; }, 2000);
        EXPECT_EQ(c.box->isChecked(), !before) << qPrintable(c.box->objectName());
        EXPECT_EQ(c.setting(), !before) << qPrintable(c.box->objectName());
        EXPECT_EQ(c.stored(), !before) << qPrintable(c.box->objectName()) << " in the store";
    }
}

TEST_F(PreferenceWindowTest, PopUpsSelectFromTheirTables)
{
    settings->setVideoFrameRate(60);
    settings->setAudioSampleRate(22050);
    // Together with the check for index -1 this pins down that an unknown value is not rounded to
    // a neighbour in the table.
    settings->setVideoBitrate(12345); // not in the table
    ZRPreferenceWindowController* shell = open();
    shell->selectPane(QStringLiteral("RECORADL_PANEL"));
    settle(300);
    ZRRecordingPreferenceViewController* pane = recording();
    EXPECT_EQ(pane->frameRatePop->currentText(), QStringLiteral("60"));
    EXPECT_EQ(pane->sampleRatePop->currentText(), QStringLiteral("22050"));
    EXPECT_EQ(pane->bitratePop->currentIndex(), -1) << "a stored value out of the table selects nothing";
    EXPECT_EQ(pane->frameRatePop->count(), 5);
    EXPECT_EQ(pane->frameRatePop->itemText(0), QStringLiteral("15"));

    // The third frame-rate item: 30 frames per second, the sample rate untouched.
    click(pane->frameRatePop);
    // Home makes the result independent of the item selected before, here 60. From index 0 two
    // steps down reach index 2, which is 30.
    key(QStringLiteral("Home"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    EXPECT_EQ(pane->frameRatePop->currentIndex(), 2);
    EXPECT_EQ(controller->videoFrameRate(), 30);
    EXPECT_EQ(settings->videoFrameRate(), 30);
    EXPECT_EQ(ZRSettings::Stored::videoFrameRate(), 30);
    // Guards against one pop-up writing the other's setting; the reverse is checked after the
    // sample rate changes.
    EXPECT_EQ(settings->audioSampleRate(), 22050);

    // The second sample-rate item: 44100 Hz, the frame rate untouched.
    click(pane->sampleRatePop);
    // End goes to the last item, so 44100 has to close the sample rate table for this to hold.
    key(QStringLiteral("End"));
    key(QStringLiteral("Return"));
    EXPECT_EQ(controller->audioSampleRate(), 44100);
    EXPECT_EQ(ZRSettings::Stored::audioSampleRate(), 44100);
    EXPECT_EQ(settings->videoFrameRate(), 30);

    // Bit rate chosen from nothing selected.
    click(pane->bitratePop);
    // With no current item there is nothing to step from, so Home picks the first entry, 5000.
    key(QStringLiteral("Home"));
    key(QStringLiteral("Return"));
    EXPECT_EQ(controller->videoBitrate(), 5000);
    EXPECT_EQ(ZRSettings::Stored::videoBitrate(), 5000);
}

TEST_F(PreferenceWindowTest, StoredHotKeysFillOnlyTheirFields)
{
    // Entries go straight into the map before the window opens, so the fields are filled by
    // loading and not by recording. ModifierOption is the one displayed as Alt.
    settings->hotkeys()[ZRHotKeyTypeStartRecord] = ZRHotkey{kKeyR, ModifierControl | ModifierShift};
    settings->hotkeys()[ZRHotKeyTypeCaptureScreen] = ZRHotkey{kKeyT, ModifierControl | ModifierOption};
    open();
    EXPECT_EQ(general()->startRecordHotkeyField->text(), QStringLiteral("Ctrl+Shift+R"));
    EXPECT_EQ(general()->captureScreenHotkeyField->text(), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_FALSE(general()->stopRecordHotkeyField->hotKey().has_value());
    EXPECT_FALSE(general()->pauseOrResumeRecordHotkeyField->hotKey().has_value());
    EXPECT_EQ(general()->stopRecordHotkeyField->text(), QString());
}

TEST_F(PreferenceWindowTest, RecorderFieldsRecordCancelClearAndRemove)
{
    open();
    ZRGeneralPreferenceViewController* pane = general();
    ZRHotKeyRecorderField* pause = pane->pauseOrResumeRecordHotkeyField;

    // Press a combination: shown in the desktop's notation, stored, registered.
    click(pause);
    EXPECT_TRUE(pause->isEditing());
    key(QStringLiteral("ctrl+shift+p"));
    EXPECT_FALSE(pause->isEditing());
    EXPECT_EQ(pause->text(), QStringLiteral("Ctrl+Shift+P"));
    const ZRHotkey expected{kKeyP, ModifierControl | ModifierShift};
    // value() returns a default entry for a missing key, so equality here also proves that the
    // entry exists.
    EXPECT_EQ(settings->hotkeys().value(ZRHotKeyTypePauseOrResumeRecord), expected);
    EXPECT_EQ(ZRSettings::Stored::hotkeys().value(ZRHotKeyTypePauseOrResumeRecord), expected);
    EXPECT_TRUE(XHotKeyRegistry::shared().isRegistered(kKeyP, ModifierControl | ModifierShift));

    // Escape cancels: the field keeps what it had.
    click(pause);
    key(QStringLiteral("Escape"));
    EXPECT_FALSE(pause->isEditing());
    EXPECT_EQ(pause->text(), QStringLiteral("Ctrl+Shift+P"));
    // A letter without Ctrl, Alt or Super is no combination; the field waits.
    click(pause);
    key(QStringLiteral("shift+k"));
    // The rejected key leaves the field recording, which is why an Escape has to end it before the
    // next step.
    EXPECT_TRUE(pause->isEditing());
    key(QStringLiteral("Escape"));

    // Backspace clears the field; the stored entry stays (removing is the buttons' job).
    click(pause);
    key(QStringLiteral("BackSpace"));
    EXPECT_FALSE(pause->hotKey().has_value());
    EXPECT_EQ(settings->hotkeys().value(ZRHotKeyTypePauseOrResumeRecord), expected);

    // The remove button clears the field and the entry; the keys do nothing afterwards.
    pause->setHotKey(expected);
    // The field was refilled just above because Backspace had emptied it; otherwise an empty field
    // afterwards would say nothing about the button. The stored entry is still the one recorded at
    // the start.
    click(pane->removePauseHotkeyButn);
    EXPECT_FALSE(pause->hotKey().has_value());
    EXPECT_FALSE(settings->hotkeys().contains(ZRHotKeyTypePauseOrResumeRecord));
    EXPECT_FALSE(ZRSettings::Stored::hotkeys().contains(ZRHotKeyTypePauseOrResumeRecord));
    EXPECT_FALSE(XHotKeyRegistry::shared().isRegistered(kKeyP, ModifierControl | ModifierShift));
}

TEST_F(PreferenceWindowTest, CombinationHeldByAnotherProgramIsShownTaken)
{
    // A second connection counts as another client to the X server, so a grab made through it
    // conflicts with the application's own, just as another program's would.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode p = XKeysymToKeycode(other, XK_p);
    XGrabKey(other, p, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. Without this the grab might reach the server after the application's
    // attempt, and the combination would not be taken.
    XSync(other, False);

    ZRPreferenceWindowController* shell = open();
    ZRHotKeyRecorderField* stop = general()->stopRecordHotkeyField;
    click(stop);
    key(QStringLiteral("ctrl+alt+p"));
    EXPECT_EQ(stop->text(), QStringLiteral("Ctrl+Alt+P"));
    EXPECT_TRUE(stop->isTaken());
    EXPECT_EQ(stop->toolTip(), QStringLiteral("Taken by another program"));
    // Stored all the same, as a taken combination is.
    EXPECT_TRUE(settings->hotkeys().contains(ZRHotKeyTypeStopRecord));
    shell->window()->repaint();
    settle(300);
    rootScreenshot(QStringLiteral("preferences-taken.png"));

    // A window opened later shows the same.
    preferences.reset();
    open();
    // The new field gets this from the stored combination while the other client still holds its
    // grab, so that connection must stay open until here. Closing it releases the keys.
    EXPECT_TRUE(general()->stopRecordHotkeyField->isTaken());
    XCloseDisplay(other);
}

TEST_F(PreferenceWindowTest, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    open();
    QCheckBox* box = general()->startupLaunchChck;
    const QString file = LoginItem::autostartFile(LoginItem::defaultIdentifier());
    // Keeps the test inside the configuration folder of its own run; with the variable unset the
    // expected prefix shrinks to /autostart/.
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/")));
    EXPECT_FALSE(box->isChecked());

    click(box);
    ASSERT_TRUE(QFile::exists(file));
    QFile entry(file);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Type=Application\n")));
    // The path is compared unescaped, so this holds while the test program's path contains none of
    // the characters that execLine escapes.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\"\n")));
    EXPECT_TRUE(settings->loginEnabled());
    EXPECT_TRUE(ZRSettings::Stored::loginEnabled());

    click(box);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(settings->loginEnabled());

    // A folder that cannot be made (a plain file stands in its place): the box flips back.
    const QString folder = QFileInfo(file).path();
    // The folder goes with all its contents so that a plain file can take its name; creating a
    // directory there then fails, even for a user with full rights.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(settings->loginEnabled());
    // The blocking file has to go, or later attempts to write an autostart entry in this run would
    // fail as well.
    QFile::remove(folder);
}

TEST(LoginItem, ExecLineQuotesByTheDesktopEntryRules)
{
    EXPECT_EQ(LoginItem::execLine(QStringLiteral("/usr/bin/zarkon")), QStringLiteral("\"/usr/bin/zarkon\""));
    // Two layers of escaping add up: the quoting rule puts a backslash before the dollar sign, and
    // the entry's string rule doubles that backslash. The result has two backslashes before the
    // sign; the four in the literal are C++ escapes.
    EXPECT_EQ(LoginItem::execLine(QStringLiteral("/opt/my apps/zar$kon")), QStringLiteral("\"/opt/my apps/zar\\\\$kon\""));
    // The inner quote gets the same two backslashes. A percent sign is doubled instead, since a
    // single one would begin a field code.
    EXPECT_EQ(LoginItem::execLine(QStringLiteral("/a\"b%c")), QStringLiteral("\"/a\\\\\"b%%c\""));
}

TEST_F(PreferenceWindowTest, OutputFolderChooserIsASheetAndTheChoiceIsEntered)
{
    // The folder has to exist already, because the dialog picks directories and is given this path
    // as typed text.
    const QString folder = TestSupport::makeTempDir(QStringLiteral("chosen"));
    ZRPreferenceWindowController* shell = open();
    EXPECT_EQ(general()->outpathField->text(), QString());
    click(general()->selectPathButn);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // Looked up again on each poll, as the dialog appears some time after the click. The
        // pointer is kept outside the lambda for the checks that follow.
        dialog = shell->window()->findChild<QFileDialog*>(QStringLiteral("exportDirectoryChooser"));
        // The path is typed with real keys, so the dialog must be active or the text would land in
        // another window.
        return dialog && dialog->isVisible() && dialog->isActiveWindow();
    }, 3000));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), shell->window());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), folder});
    key(QStringLiteral("Return"));
    // The dialog handles Return after xdotool has finished, so the controller is polled; once it
    // has the folder, the settings, store and field are expected to agree at once.
    ASSERT_TRUE(TestSupport::waitFor([&] { return controller->exportDirectory() == folder; }, 3000));
    EXPECT_EQ(settings->exportDirectory(), folder);
    EXPECT_EQ(ZRSettings::Stored::exportDirectory(), folder);
    EXPECT_EQ(general()->outpathField->text(), folder);
    bool entered = false;
    // Other rows may be present, so the loop looks for the folder among them rather than expecting
    // a certain count or position.
    for (const ZRSQLRow& row : ZRMediaDatabase::sharedDB()->queryExportPaths())
        entered |= row.value(ZRMediaDatabase::ExportColumnPath).toString() == folder;
    EXPECT_TRUE(entered);

    // Cancel changes nothing.
    click(general()->selectPathButn);
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // Found afresh instead of reusing the earlier pointer, so nothing depends on the first
        // dialog still existing.
        dialog = shell->window()->findChild<QFileDialog*>(QStringLiteral("exportDirectoryChooser"));
        return dialog && dialog->isActiveWindow();
    }, 3000));
    key(QStringLiteral("Escape"));
    settle(300);
    // Compared with the folder chosen before, so a cancel that cleared the path would fail too.
    EXPECT_EQ(controller->exportDirectory(), folder);
}
