// Global hot keys pressed with real key events (xdotool, through XTest) while a window of
// this program has the keyboard focus.
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/X11/XHotKeyRegistry.h"
#include "Platform/X11/XKeyboardGrab.h"
#include "Platform/X11/XKeyTable.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <gtest/gtest.h>

#include "Platform/X11/XlibSafe.h"
#include <X11/keysym.h>

namespace {
using XKeyTable::ModifierControl;
using XKeyTable::ModifierOption;
using XKeyTable::ModifierShift;
using XKeyTable::ModifierCommand;

// These are the program's own key codes, not X keycodes. The table test shows kKeyR written as R
// and kKeyF9 as F9, and XKeyTable gives the keysym for each.
constexpr quint16 kKeyR = 0x0F, kKeyS = 0x01, kKeyP = 0x23, kKeyT = 0x11, kKeyF9 = 0x65, kKeyK = 0x28;
// These are the program's own modifier flags, not an X mask; XKeyTable::xModifiersForFlags turns
// the pair into ControlMask | ShiftMask.
const quint64 kCtrlShift = ModifierControl | ModifierShift;

// Runs xdotool as a child process. True means that xdotool ended with exit code 0, not that a hot
// key fired, so the caller still has to wait for the effect.
bool press(const QString& combination)
{
    int exitCode = 0;
    TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), combination}, &exitCode);
    return exitCode == 0;
}

// Lets the X events of a press arrive and the dispatched task run.
void settle(int ms = 300)
{
    // The condition is never true, so this waits the full time. That is what a test needs when it
    // must show that nothing happened, or nothing more: a wait for a condition would return at the
    // first hit and miss a second one.
    TestSupport::waitFor([] { return false; }, ms);
}

// A window of ours that has the focus, as another application's would.
class FocusWindow {
public:
    // Waits up to three seconds for the focus, because xdotool's keys go where the focus is. The
    // window lasts as long as the object, so a test keeps it as a local until its last press.
    FocusWindow()
    {
        m_window.setWindowTitle(QStringLiteral("hot key focus window"));
        m_window.resize(300, 200);
        m_window.show();
        m_window.activateWindow();
        TestSupport::waitFor([&] { return m_window.isActiveWindow(); }, 3000);
    }
private:
    QWidget m_window;
};

// Returns bare file names, not paths; a caller who opens one must join it with the directory
// first.
QStringList filesIn(const QString& dir, const QString& pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files);
}
} // namespace

class HotKeyRegistryTest : public ::testing::Test {
protected:
    // The registry is shared by the whole process, and the callbacks capture locals of the test
    // body by reference. An entry left behind would refuse the next test's combination as a
    // duplicate and point at variables that are gone.
    void TearDown() override { XHotKeyRegistry::shared().unregisterAll(); }
};

// Follows one combination from registration through refusal and firing to removal, with a single
// counter that must stay at 1 from the first press on.
TEST_F(HotKeyRegistryTest, RegistersRefusesDuplicatesAndUnregisters)
{
    auto& registry = XHotKeyRegistry::shared();
    FocusWindow focus;
    int fired = 0;
    XHotKeyRegistry::Result result{};
    // The last argument is an optional out parameter: the return value says whether it worked, the
    // result says why not.
    ASSERT_TRUE(registry.registerHotKey(kKeyR, kCtrlShift, [&] { ++fired; }, &result));
    EXPECT_EQ(result, XHotKeyRegistry::Result::Registered);
    EXPECT_FALSE(registry.registerHotKey(kKeyR, kCtrlShift, [] {}, &result));
    EXPECT_EQ(result, XHotKeyRegistry::Result::Duplicate);
    // Caps lock in the stored flags is not part of the combination.
    EXPECT_FALSE(registry.registerHotKey(kKeyR, kCtrlShift | XKeyTable::ModifierCapsLock, [] {}, &result));
    EXPECT_EQ(result, XHotKeyRegistry::Result::Duplicate);

    // The two refused calls passed empty callbacks, so the count of 1 also shows that a refusal
    // does not replace the first callback.
    ASSERT_TRUE(press(QStringLiteral("ctrl+shift+r")));
    settle();
    EXPECT_EQ(fired, 1);
    // Other modifiers are another combination.
    ASSERT_TRUE(press(QStringLiteral("ctrl+r")));
    // One press has a modifier too few (no Shift), the other one too many (Alt as well). Both must
    // miss, so the match on modifiers is exact apart from the locks.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+shift+r")));
    settle();
    EXPECT_EQ(fired, 1);

    // An entry is found by key code and flags together, the same pair that registered it; no
    // handle is kept.
    registry.unregisterHotKey(kKeyR, kCtrlShift);
    EXPECT_FALSE(registry.isRegistered(kKeyR, kCtrlShift));
    ASSERT_TRUE(press(QStringLiteral("ctrl+shift+r")));
    settle();
    EXPECT_EQ(fired, 1);
    // Unregistering what is not registered is harmless.
    registry.unregisterHotKey(kKeyR, kCtrlShift);
}

// Four combinations, each pressed in four lock states, make sixteen presses that must each fire
// once.
TEST_F(HotKeyRegistryTest, FiresWithEveryLockStateAndForEachModifier)
{
    auto& registry = XHotKeyRegistry::shared();
    FocusWindow focus;
    // The same combination twice: key code and flags for the registry, and the spelling xdotool
    // understands.
    struct Case { quint16 keyCode; quint64 flags; const char* keys; };
    const Case cases[] = {
        {kKeyF9, 0, "F9"},
        {kKeyK, ModifierOption, "alt+k"},
        {kKeyK, ModifierCommand | ModifierShift, "super+shift+k"},
        {kKeyT, ModifierControl | ModifierOption | ModifierShift, "ctrl+alt+shift+t"},
    };
    for (const Case& c : cases) {
        // The counter belongs to one round and the callback refers to it, so the entry has to be
        // unregistered before the round ends.
        int fired = 0;
        ASSERT_TRUE(registry.registerHotKey(c.keyCode, c.flags, [&] { ++fired; })) << c.keys;
        // Each name toggles a lock, so the states add up. Starting with both off, the presses come
        // with no lock, Num, Num and Caps, and then Caps alone, because the second Num_Lock
        // switches it off again.
        for (const char* lock : {"", "Num_Lock", "Caps_Lock", "Num_Lock"}) {
            if (*lock)
                press(QString::fromLatin1(lock)); // toggles the lock
            // Read after the lock key was pressed, so the comparison covers the combination alone.
            const int before = fired;
            ASSERT_TRUE(press(QString::fromLatin1(c.keys)));
            EXPECT_TRUE(TestSupport::waitFor([&] { return fired == before + 1; }, 2000))
                << c.keys << " after " << (*lock ? lock : "no lock");
        }
        // Caps Lock was pressed once in the loop and Num Lock twice, so this one press brings both
        // back to where they began for the next combination.
        press(QStringLiteral("Caps_Lock")); // back off
        registry.unregisterHotKey(c.keyCode, c.flags);
    }
}

// While one of our windows holds the keyboard (the drawing window, the countdown), its keys go
// to it; a hot key still fires, once, and the window does not also take it as typing.
TEST_F(HotKeyRegistryTest, FiresWhileOneOfOurWindowsHoldsTheKeyboard)
{
    auto& registry = XHotKeyRegistry::shared();
    int fired = 0;
    ASSERT_TRUE(registry.registerHotKey(kKeyP, kCtrlShift, [&] { ++fired; }));
    QWidget window;
    // The window refuses the focus, so what it receives can come only through the keyboard grab.
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window.resize(200, 100);
    window.show();
    QStringList typed;  // the letters and digits the window was handed
    // Keeps presses and drops releases, so a key counts once. Keysyms below 0x100 equal their
    // Latin-1 character codes, which makes the cast to a character valid; Shift and Control have
    // larger keysyms and are left out.
    XKeyboardGrab grab(&window, [&](const XKeyEventInfo& key) {
        if (key.pressed && key.keysym < 0x100)
            typed << QString(QChar(char16_t(key.keysym)));
    });
    // The grab becomes active some time after the window is shown. Keys pressed before that would
    // go elsewhere and the test would prove nothing.
    ASSERT_TRUE(TestSupport::waitFor([&] { return grab.isActive(); }, 3000));
    ASSERT_TRUE(press(QStringLiteral("ctrl+shift+p")));
    // The plain key comes after the hot key, so once it has arrived, a P wrongly handed to the
    // window would have arrived before it.
    ASSERT_TRUE(press(QStringLiteral("a")));
    EXPECT_TRUE(TestSupport::waitFor([&] { return fired == 1; }, 2000)) << fired;
    EXPECT_TRUE(TestSupport::waitFor([&] { return typed.contains(QStringLiteral("a")); }, 2000)) << "the grab still gets other keys";
    // The waits above end at the first hit; this pause gives a second firing or a late letter time
    // to show up.
    settle();
    EXPECT_EQ(fired, 1);
    // The whole list is compared, so a P from the hot key would fail here as an extra entry.
    EXPECT_EQ(typed, QStringList{QStringLiteral("a")}) << typed.join(',').toStdString();
}

TEST_F(HotKeyRegistryTest, UnknownKeyCodeIsLoggedAndNeverRegistered)
{
    // The capture has to exist before the calls whose messages it is to hold.
    TestSupport::LogCapture logs;
    XHotKeyRegistry::Result result{};
    // None of these has a key in the table. 200 and 0xFFFF also lie beyond the range 0 to 127 that
    // the table test walks through.
    for (quint16 keyCode : {quint16(0x34), quint16(0x0A), quint16(200), quint16(0xFFFF)}) {
        EXPECT_FALSE(XHotKeyRegistry::shared().registerHotKey(keyCode, ModifierControl, [] {}, &result)) << keyCode;
        EXPECT_EQ(result, XHotKeyRegistry::Result::UnknownKey);
        EXPECT_FALSE(XHotKeyRegistry::shared().isRegistered(keyCode, ModifierControl));
    }
    // The log writes the code in decimal: 0xFFFF is 65535.
    EXPECT_TRUE(logs.contains(QStringLiteral("unknown key code 65535")));
}

TEST_F(HotKeyRegistryTest, CombinationHeldByAnotherClientIsRefusedAndRemembered)
{
    // Another program: its own X connection grabbing Ctrl+Alt+P on the root window.
    Display* other = XOpenDisplay(nullptr);
    // The X server tells clients apart by connection, so a second connection from this same
    // process counts as another program.
    ASSERT_NE(other, nullptr);
    // XGrabKey wants the keycode of the current keyboard layout, which is why the keysym is looked
    // up first.
    const KeyCode p = XKeysymToKeycode(other, XK_p);
    XGrabKey(other, p, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. Without the sync the server might see the registry's grab first, and
    // the registration would succeed.
    XSync(other, False);

    auto& registry = XHotKeyRegistry::shared();
    TestSupport::LogCapture logs;
    int fired = 0;
    XHotKeyRegistry::Result result{};
    EXPECT_FALSE(registry.registerHotKey(kKeyP, ModifierControl | ModifierOption, [&] { ++fired; }, &result));
    // Taken is kept apart from Duplicate: the first means another client holds the keys, the
    // second that this registry already does.
    EXPECT_EQ(result, XHotKeyRegistry::Result::Taken);
    // A refused combination is remembered as taken but does not count as registered.
    EXPECT_TRUE(registry.isTakenByAnotherProgram(kKeyP, ModifierControl | ModifierOption));
    EXPECT_FALSE(registry.isRegistered(kKeyP, ModifierControl | ModifierOption));
    EXPECT_TRUE(logs.contains(QStringLiteral("Ctrl+Alt+P is held by another program")));
    // The refusal left no half grab behind: the process goes on, other keys still register.
    EXPECT_TRUE(registry.registerHotKey(kKeyP, ModifierControl, [] {}));

    // Once the other program lets go, the combination can be had.
    XUngrabKey(other, p, ControlMask | Mod1Mask, DefaultRootWindow(other));
    // Closing the connection does a final sync, so the server has handled the ungrab before the
    // next registration is tried.
    XCloseDisplay(other);
    EXPECT_TRUE(registry.registerHotKey(kKeyP, ModifierControl | ModifierOption, [&] { ++fired; }, &result));
    // The successful registration also clears the mark left by the refusal.
    EXPECT_FALSE(registry.isTakenByAnotherProgram(kKeyP, ModifierControl | ModifierOption));
    FocusWindow focus;
    press(QStringLiteral("ctrl+alt+p"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return fired == 1; }, 2000));
}

TEST_F(HotKeyRegistryTest, FollowsTheKeyToItsNewKeyCodeAfterTheMappingChanges)
{
    FocusWindow focus;
    int fired = 0;
    ASSERT_TRUE(XHotKeyRegistry::shared().registerHotKey(kKeyF9, ModifierControl, [&] { ++fired; }));
    // The keyboard mapping belongs to the server, so a change made over this connection reaches
    // the registry's connection as a mapping event.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Looked up before the swap, because the keycodes stay put and only the keysyms on them move.
    // Zero would mean that the keyboard has no such key.
    const int oldCode = XKeysymToKeycode(display, XK_F9);
    const int newCode = XKeysymToKeycode(display, XK_F12);
    ASSERT_NE(oldCode, 0);
    ASSERT_NE(newCode, 0);
    // F9 and F12 swap keys.
    auto swap = [&](KeySym onOld, KeySym onNew) {
        // XChangeKeyboardMapping takes a pointer to an array of keysyms, so the values need
        // variables. Each call sets one keysym on one keycode.
        KeySym a = onOld, b = onNew;
        XChangeKeyboardMapping(display, oldCode, 1, &a, 1);
        XChangeKeyboardMapping(display, newCode, 1, &b, 1);
        XSync(display, False);
    };
    swap(XK_F12, XK_F9);
    // The registry needs time to handle the mapping event and move its grab before the key is
    // pressed.
    settle(300);
    press(QStringLiteral("ctrl+F9")); // now on the other key
    EXPECT_TRUE(TestSupport::waitFor([&] { return fired == 1; }, 2000));
    // Puts the mapping back. It is server-wide, so without this later tests would press the wrong
    // keys; it also shows that the registry follows a second change.
    swap(XK_F9, XK_F12);
    settle(300);
    press(QStringLiteral("ctrl+F9"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return fired == 2; }, 2000));
    XCloseDisplay(display);
}

// Checks the translations the registry tests rest on: key codes to text and keysyms, and flags to
// X masks and back.
TEST(XKeyTable, NotationAndModifierMasks)
{
    EXPECT_EQ(XKeyTable::displayString(kKeyR, kCtrlShift), QStringLiteral("Ctrl+Shift+R"));
    EXPECT_EQ(XKeyTable::displayString(kKeyF9, 0), QStringLiteral("F9"));
    // Option is written Alt and Command is written Super, and the order of the parts is fixed by
    // the notation, since combined flags carry none.
    EXPECT_EQ(XKeyTable::displayString(0x31, ModifierCommand | ModifierOption), QStringLiteral("Alt+Super+Space"));
    // An unknown key gives an empty string, not a lone "Ctrl+".
    EXPECT_EQ(XKeyTable::displayString(0x34, ModifierControl), QString());
    EXPECT_EQ(XKeyTable::xModifiersForFlags(kCtrlShift | XKeyTable::ModifierCapsLock), unsigned(ControlMask | ShiftMask));
    // Mod1 becomes Option and Mod4 becomes Command; the lock bits and Mod2 drop out, so the result
    // can be compared with stored flags.
    EXPECT_EQ(XKeyTable::flagsForXModifiers(Mod1Mask | Mod4Mask | LockMask | Mod2Mask), ModifierOption | ModifierCommand);
    // Every key code of the table comes back from its keysym.
    for (quint16 code = 0; code < 128; ++code)
        if (const auto keysym = XKeyTable::keysymForKeyCode(code)) {
            // Codes without a keysym are skipped. The round trip also means that no two codes
            // below 128 share a keysym, or one of them would come back as the other.
            EXPECT_EQ(XKeyTable::keyCodeForKeysym(*keysym), code) << code;
        }
    // With Caps Lock on the keysym is the capital letter, and it must lead to the same key code.
    EXPECT_EQ(XKeyTable::keyCodeForKeysym(XK_R), kKeyR); // caps lock on
}

// --- the controller's hot keys ----------------------------------------------------------

class ControllerHotKeysTest : public ::testing::Test {
protected:
    // The settings are shared by the process, so each test starts from known values: an empty
    // table, no countdown to delay a start, and no stored folder.
    void SetUp() override
    {
        settings = ZRSettings::sharedSettings();
        settings->hotkeys().clear();
        settings->setShowCountdownBeforeRecording(false);
        settings->setHideFloatingWhenRecording(false);
        settings->setExportDirectory(std::nullopt);
        // A new directory for each test lets the tests count the files in it from zero.
        outputDir = TestSupport::makeTempDir(QStringLiteral("hotkeys"));
    }
    void TearDown() override
    {
        // The stored table is emptied as well, because a controller registers what it finds there
        // when it is created.
        XHotKeyRegistry::shared().unregisterAll();
        settings->hotkeys().clear();
    }
    std::unique_ptr<ZRRecordController> makeLaunchedController(bool withFolder = true)
    {
        auto controller = std::make_unique<ZRRecordController>();
        // Without a folder the start and screenshot keys bring up the folder chooser, which is
        // what the last test needs.
        if (withFolder)
            controller->setExportDirectory(outputDir);
        controller->setAudioDeviceId(QStringLiteral("sine"));
        controller->launch();
        return controller;
    }
    // Gives each action its key with Ctrl+Shift: R starts, S stops, P pauses or resumes, T takes a
    // screenshot.
    void assignAll(ZRRecordController& controller)
    {
        controller.registerHotKeyWithKeyCode(kKeyR, kCtrlShift, ZRHotKeyTypeStartRecord);
        controller.registerHotKeyWithKeyCode(kKeyS, kCtrlShift, ZRHotKeyTypeStopRecord);
        controller.registerHotKeyWithKeyCode(kKeyP, kCtrlShift, ZRHotKeyTypePauseOrResumeRecord);
        controller.registerHotKeyWithKeyCode(kKeyT, kCtrlShift, ZRHotKeyTypeCaptureScreen);
    }
    // Counts rows in the shared database, which may hold rows of earlier tests. The tests
    // therefore compare with a count taken beforehand.
    qsizetype mediaRows(qint64 type) { return ZRMediaDatabase::sharedDB()->queryMedia(type).size(); }

    // Points to the shared settings object; the fixture does not own it.
    ZRSettings* settings = nullptr;
    QString outputDir;
};

TEST_F(ControllerHotKeysTest, StartPauseResumeStopAndScreenshotFromTheKeyboard)
{
    auto controller = makeLaunchedController();
    assignAll(*controller);
    FocusWindow focus;
    const qsizetype videosBefore = mediaRows(ZRMediaTypeVideo), imagesBefore = mediaRows(ZRMediaTypeImage);

    press(QStringLiteral("ctrl+shift+r"));
    // An assertion that ends the test, because the steps below mean nothing without a running
    // recording.
    ASSERT_TRUE(TestSupport::waitFor([&] { return controller->recordingState() == ZRRecordingStateRecording; }, 10000));
    settle(800);
    press(QStringLiteral("ctrl+shift+p"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return controller->recordingState() == ZRRecordingStatePaused; }, 2000));
    settle(300);
    // The same keys both pause and resume; the state at the moment of the press decides which.
    press(QStringLiteral("ctrl+shift+p"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return controller->recordingState() == ZRRecordingStateRecording; }, 2000));
    // A second start while recording is ignored.
    press(QStringLiteral("ctrl+shift+r"));
    settle(700);
    press(QStringLiteral("ctrl+shift+s"));
    // The new row is the sign that the recording is complete, so the file is looked for after it.
    // Exactly one more row also shows that the second start made no recording of its own.
    ASSERT_TRUE(TestSupport::waitFor([&] { return mediaRows(ZRMediaTypeVideo) == videosBefore + 1; }, 15000));
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);
    const QStringList videos = filesIn(outputDir, QStringLiteral("*.mp4"));
    // Ends the test on any other count, because the first name is used just below.
    ASSERT_EQ(videos.size(), 1);
    int exitCode = 0;
    // With these options ffprobe prints the bare number of seconds, which can be converted
    // directly.
    const QString duration = TestSupport::runProgram(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
         QStringLiteral("-of"), QStringLiteral("csv=p=0"), QDir(outputDir).filePath(videos.first())}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // The test records for at least 800 ms before the pause and 700 ms after it, so a file of 0.8
    // seconds or less would have lost one of the two stretches.
    EXPECT_GT(duration.trimmed().toDouble(), 0.8);

    press(QStringLiteral("ctrl+shift+t"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return mediaRows(ZRMediaTypeImage) == imagesBefore + 1; }, 5000));
    EXPECT_EQ(filesIn(outputDir, QStringLiteral("*.png")).size(), 1);

    // Stop while idle does nothing.
    press(QStringLiteral("ctrl+shift+s"));
    settle();
    EXPECT_EQ(mediaRows(ZRMediaTypeVideo), videosBefore + 1);
}

TEST_F(ControllerHotKeysTest, StoredTableIsRegisteredWhenTheControllerIsCreated)
{
    // The entries go into the table before the controller exists, since its creation is what reads
    // them.
    settings->hotkeys()[ZRHotKeyTypeCaptureScreen] = ZRHotkey{kKeyT, kCtrlShift};
    settings->hotkeys()[7] = ZRHotkey{kKeyK, kCtrlShift};          // no such type: stored, never registered
    settings->hotkeys()[ZRHotKeyTypeStopRecord] = ZRHotkey{0x34, 0}; // unknown key code
    TestSupport::LogCapture logs;
    auto controller = makeLaunchedController();
    EXPECT_TRUE(XHotKeyRegistry::shared().isRegistered(kKeyT, kCtrlShift));
    EXPECT_FALSE(XHotKeyRegistry::shared().isRegistered(kKeyK, kCtrlShift));
    // 52 is 0x34 in decimal, the stop entry above. The bad entry is reported and does not keep the
    // screenshot key from being registered.
    EXPECT_TRUE(logs.contains(QStringLiteral("unknown key code 52")));
    // Entries that cannot be registered stay in the table.
    EXPECT_EQ(settings->hotkeys().size(), 3);

    FocusWindow focus;
    const qsizetype before = mediaRows(ZRMediaTypeImage);
    press(QStringLiteral("ctrl+shift+t"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return mediaRows(ZRMediaTypeImage) == before + 1; }, 5000));
}

TEST_F(ControllerHotKeysTest, NewCombinationFreesTheOldAndRemovingIsHarmless)
{
    auto controller = makeLaunchedController();
    controller->registerHotKeyWithKeyCode(kKeyR, kCtrlShift, ZRHotKeyTypeStartRecord);
    // Taken by start: stop's entry is stored but pressing runs start's action.
    controller->registerHotKeyWithKeyCode(kKeyR, kCtrlShift, ZRHotKeyTypeStopRecord);
    // The table is kept by type, the registry by combination. Two types can therefore store the
    // same keys while one of them holds the registration.
    EXPECT_EQ(settings->hotkeys().value(ZRHotKeyTypeStopRecord), (ZRHotkey{kKeyR, kCtrlShift}));
    // Moving stop elsewhere must not take the combination away from start.
    controller->registerHotKeyWithKeyCode(kKeyS, kCtrlShift, ZRHotKeyTypeStopRecord);
    // Stop never held these keys, so giving up its old entry must leave the registration alone.
    EXPECT_TRUE(XHotKeyRegistry::shared().isRegistered(kKeyR, kCtrlShift));

    // Start moves to F9: Ctrl+Shift+R is free for the screenshot.
    controller->registerHotKeyWithKeyCode(kKeyF9, 0, ZRHotKeyTypeStartRecord);
    EXPECT_FALSE(XHotKeyRegistry::shared().isRegistered(kKeyR, kCtrlShift));
    controller->registerHotKeyWithKeyCode(kKeyR, kCtrlShift, ZRHotKeyTypeCaptureScreen);
    EXPECT_TRUE(XHotKeyRegistry::shared().isRegistered(kKeyR, kCtrlShift));
    FocusWindow focus;
    const qsizetype before = mediaRows(ZRMediaTypeImage);
    press(QStringLiteral("ctrl+shift+r"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return mediaRows(ZRMediaTypeImage) == before + 1; }, 5000));
    // Nothing is recording, so the press ran the new action and no longer the old start.
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);

    // Removing a type without an entry leaves the table as it was.
    const ZRHotkeyTable table = settings->hotkeys();
    controller->unregisterHotKey(ZRHotKeyTypePauseOrResumeRecord);
    EXPECT_EQ(settings->hotkeys(), table);
    // Removing the screenshot frees its keys.
    controller->unregisterHotKey(ZRHotKeyTypeCaptureScreen);
    // Here the entry leaves the table too, unlike when a controller is destroyed.
    EXPECT_FALSE(settings->hotkeys().contains(ZRHotKeyTypeCaptureScreen));
    press(QStringLiteral("ctrl+shift+r"));
    settle();
    // The count stays where the earlier screenshot left it, so the freed keys no longer do
    // anything.
    EXPECT_EQ(mediaRows(ZRMediaTypeImage), before + 1);
}

TEST_F(ControllerHotKeysTest, AControllerThatGoesAwayFreesItsKeysAndKeepsTheTable)
{
    {
        // The inner scope ends the controller's life before the checks below it.
        auto first = makeLaunchedController();
        first->registerHotKeyWithKeyCode(kKeyT, kCtrlShift, ZRHotKeyTypeCaptureScreen);
        EXPECT_TRUE(XHotKeyRegistry::shared().isRegistered(kKeyT, kCtrlShift));
    }
    EXPECT_FALSE(XHotKeyRegistry::shared().isRegistered(kKeyT, kCtrlShift));
    // The registration ends with the controller, but the stored choice stays for the next one.
    EXPECT_TRUE(settings->hotkeys().contains(ZRHotKeyTypeCaptureScreen));
    // The next controller takes the stored table over and its keys work.
    auto second = makeLaunchedController();
    // No key was assigned to this controller; the registration comes from the table alone.
    EXPECT_TRUE(XHotKeyRegistry::shared().isRegistered(kKeyT, kCtrlShift));
    FocusWindow focus;
    const qsizetype before = mediaRows(ZRMediaTypeImage);
    press(QStringLiteral("ctrl+shift+t"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return mediaRows(ZRMediaTypeImage) == before + 1; }, 5000));
}

// Brings a fresh controller into each state in which the start key must do nothing, then presses
// it.
TEST_F(ControllerHotKeysTest, StartIsGuarded)
{
    struct Case {
        // Used in failure messages and also to pick the rounds with an additional screenshot
        // check.
        const char* name;
        std::function<void(ZRRecordController&)> arrange;
    };
    const Case cases[] = {
        {"source mask 0", [](ZRRecordController& c) { c.setRecordingSource(0); }},
        {"selecting a region", [](ZRRecordController& c) { c.selectCaptureRegion(); }},
        {"countdown showing", [this](ZRRecordController& c) {
             // The fixture switches the countdown off, so this round has to switch it on; the loop
             // switches it off again at its end.
             settings->setShowCountdownBeforeRecording(true);
             c.setRecordingSource(ZRRecordingSourceScreen | ZRRecordingSourceAudio);
             c.startRecord(nullptr);
             // An assertion inside the lambda leaves the lambda, not the test, so the loop still
             // goes on to its own checks.
             ASSERT_NE(c.countdownWindowController(), nullptr);
             ASSERT_TRUE(c.countdownWindowController()->isVisible());
         }},
        {"finished", [](ZRRecordController& c) { c.finish(); }},
    };
    FocusWindow focus;
    for (const Case& c : cases) {
        auto controller = makeLaunchedController();
        // Sets a source that could be recorded, so that the state arranged next is what holds the
        // start back.
        controller->setRecordingSource(ZRRecordingSourceAudio);
        assignAll(*controller);
        c.arrange(*controller);
        press(QStringLiteral("ctrl+shift+r"));
        settle(600);
        EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped) << c.name;
        // The start must not get as far as asking for a folder either.
        EXPECT_EQ(controller->exportDirectoryChooser(), nullptr) << c.name;
        if (QString::fromLatin1(c.name) == QLatin1String("finished")) {
            const qsizetype before = mediaRows(ZRMediaTypeImage);
            press(QStringLiteral("ctrl+shift+t"));
            settle(600);
            EXPECT_EQ(mediaRows(ZRMediaTypeImage), before) << "screenshot after finish";
        }
        if (c.name == std::string("selecting a region")) {
            const qsizetype before = mediaRows(ZRMediaTypeImage);
            press(QStringLiteral("ctrl+shift+t"));
            settle(600);
            EXPECT_EQ(mediaRows(ZRMediaTypeImage), before) << "screenshot while selecting";
        }
        settings->setShowCountdownBeforeRecording(false);
        // The callbacks of this round go before its controller does, and the next round can assign
        // the same keys again.
        XHotKeyRegistry::shared().unregisterAll();
    }
}

TEST_F(ControllerHotKeysTest, WithoutAFolderTheChooserAsksAndCancelStartsNothing)
{
    auto controller = makeLaunchedController(false);
    controller->setRecordingSource(ZRRecordingSourceAudio);
    assignAll(*controller);
    FocusWindow focus;

    press(QStringLiteral("ctrl+shift+r"));
    // With no folder set, the start key leads to the chooser instead of a recording.
    ASSERT_TRUE(TestSupport::waitFor([&] { return controller->exportDirectoryChooser() != nullptr; }, 3000));
    QWidget* chooser = controller->exportDirectoryChooser();
    // Escape goes to the focused window, so the chooser must have the focus first.
    ASSERT_TRUE(TestSupport::waitFor([&] { return chooser->isActiveWindow(); }, 3000));
    // Seen from the X server: a window with the chooser's title.
    int exitCode = 0;
    const QString found = TestSupport::runProgram(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("Choose the folder")}, &exitCode);
    // The search prints the ids of matching windows, so empty output means that the server shows
    // none.
    EXPECT_FALSE(found.trimmed().isEmpty());
    press(QStringLiteral("Escape"));
    // The controller gives up the chooser when it is cancelled, so the old pointer must not be
    // used again; it is fetched anew below.
    ASSERT_TRUE(TestSupport::waitFor([&] { return controller->exportDirectoryChooser() == nullptr; }, 3000));
    settle();
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);
    EXPECT_FALSE(controller->exportDirectory().has_value());

    // The screenshot key asks too; a folder typed and confirmed is used, stored and entered.
    const qsizetype before = mediaRows(ZRMediaTypeImage);
    press(QStringLiteral("ctrl+shift+t"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return controller->exportDirectoryChooser() != nullptr; }, 3000));
    chooser = controller->exportDirectoryChooser();
    ASSERT_TRUE(TestSupport::waitFor([&] { return chooser->isActiveWindow(); }, 3000));
    // The path is typed as real key events, 5 ms apart, into the focused chooser.
    TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), outputDir});
    press(QStringLiteral("Return"));
    // The screenshot that was asked for is taken once the folder is confirmed, without a second
    // press.
    ASSERT_TRUE(TestSupport::waitFor([&] { return mediaRows(ZRMediaTypeImage) == before + 1; }, 5000));
    EXPECT_EQ(controller->exportDirectory(), outputDir);
    EXPECT_EQ(settings->exportDirectory(), outputDir);
    // The list of export paths may hold folders of other tests, so this looks for the one entry
    // instead of comparing the list.
    bool entered = false;
    for (const ZRSQLRow& row : ZRMediaDatabase::sharedDB()->queryExportPaths())
        entered |= row.value(ZRMediaDatabase::ExportColumnPath).toString() == outputDir;
    EXPECT_TRUE(entered);
    EXPECT_EQ(filesIn(outputDir, QStringLiteral("*.png")).size(), 1);
}
