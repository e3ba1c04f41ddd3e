// The settings menus as a person uses them: opened by the small buttons at their corner,
// items and the volume slider chosen with real pointer input.
#include "PanelTestSupport.h"

#include "Common/CoreUI/ZROnOffButton.h"
#include "Common/ScreenRecordPreset.h"
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/ZRTipsPopover.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidgetAction>

using namespace WindowTest;

namespace {
// Looks the wording up by key, so the tests compare with the localized string and not with text
// written into them. The key is read as Latin-1.
QString ids(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

// Adds menu helpers to the panel fixture. The QMenu pointers they hand out are borrowed: closing a
// menu can delete it, so each test opens a new one instead of keeping an old pointer.
class PanelMenusTest : public PanelTest {
protected:
    // Clicks the button and polls the panel until it reports a visible menu. Returns nullptr if
    // that does not happen in time, so callers assert on the result before using it.
    QMenu* openMenu(QWidget* button)
    {
        clickOn(button);
        if (!waitUntil([&] { return panel()->openMenu() && panel()->openMenu()->isVisible(); }))
            return nullptr;
        // Lets the menu settle before callers read its geometry or click in it.
        processEventsFor(100);
        return panel()->openMenu();
    }
    // Finds the first action whose text equals the title exactly, or nullptr. Submenus are not
    // searched; a caller has to go down level by level.
    static QAction* item(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
    // Clicks an item; one with a submenu opens it and that submenu is returned.
    static QMenu* choose(QMenu* menu, const QString& title)
    {
        QAction* action = item(menu, title);
        // EXPECT with an explicit return, because the ASSERT macros return void and cannot be used
        // in a function that returns a pointer.
        EXPECT_NE(action, nullptr) << title.toStdString();
        if (!action)
            return nullptr;
        // A leaf item closes (and so deletes) the menus.
        QPointer<QMenu> sub = action->menu();
        // actionGeometry() is relative to the menu, while the pointer needs screen coordinates.
        click(menu->mapToGlobal(menu->actionGeometry(action).center()));
        processEventsFor(60);
        // Null both for a leaf item and for a submenu that was deleted during the click, so a
        // nullptr result does not by itself mean failure.
        if (sub) {
            waitUntil([&] { return sub->isVisible(); });
            processEventsFor(60);
            return sub;
        }
        return nullptr;
    }
};

TEST_F(PanelMenusTest, OpensAtTheButtonsCornerAndAPresetTurnsTheScreenOn)
{
    clickOn(ui().screenButn); // the screen off
    ASSERT_EQ(controller()->recordingSource() & ZRRecordingSourceScreen, 0);
    QMenu* menu = openMenu(ui().screenSettingButn);
    ASSERT_NE(menu, nullptr);
    // The point (0, height) is the first pixel row below the button, at its left edge.
    const QPoint corner = ui().screenSettingButn->mapToGlobal(QPoint(0, ui().screenSettingButn->height()));
    // The horizontal and vertical distances are added: one pixel right and one down still passes,
    // two right and one down does not.
    EXPECT_LE((menu->geometry().topLeft() - corner).manhattanLength(), 2);
    QMenu* fixed = choose(menu, ids("IDS_FIXED_REGION"));
    ASSERT_NE(fixed, nullptr);
    const auto main = Screen::mainScreen();
    // Takes the second fixed-size preset of the main display, so that display must have at least
    // two.
    const auto wanted = ScreenRecordPresetMgr::defaultManager()->fixRegionPresets().value(main->displayId()).at(1);
    choose(fixed, wanted->name());
    ASSERT_TRUE(waitUntil([&] { return controller()->screenRecordPreset() == wanted; }));
    EXPECT_TRUE(controller()->recordingSource() & ZRRecordingSourceScreen);
    EXPECT_EQ(controller()->screenCaptureRect().size(), wanted->outputSize());
    EXPECT_EQ(ui().widthTextField->text(), QString::number(int(wanted->outputSize().width())));
    // Built afresh: the next menu ticks the chosen preset.
    menu = openMenu(ui().screenSettingButn);
    ASSERT_NE(menu, nullptr);
    // The submenu is read through its action and need not be opened to see the tick.
    QAction* ticked = item(item(menu, ids("IDS_FIXED_REGION"))->menu(), wanted->name());
    ASSERT_NE(ticked, nullptr);
    EXPECT_TRUE(ticked->isChecked());
    menu->close();
}

TEST_F(PanelMenusTest, TheVolumeSliderSwitchesTheMicrophoneAndReachesTheRecording)
{
    // Moves the slider to a volume from 0 to 2 by dragging its handle. A failing ASSERT in here
    // leaves only the lambda, not the test.
    auto dragSliderTo = [&](double volume) {
        QMenu* menu = openMenu(ui().micSettingButn);
        ASSERT_NE(menu, nullptr);
        auto* slider = menu->findChild<QSlider*>("volumeSlider");
        ASSERT_NE(slider, nullptr);
        // QSlider::initStyleOption() is protected, so the option is filled by hand with what the
        // style needs to place handle and groove.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->value();
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
        // The handle's centre can travel only the groove's width less its own, from half a handle
        // inside one end to half a handle inside the other.
        const int span = groove.width() - handle.width();
        // With a groove of 100 and a handle of 10 the span is 90; volume 0.5 gives 22.5, rounded
        // to 23, so the target is 28 pixels right of the groove's left edge.
        const int targetX = groove.left() + handle.width() / 2 + int(std::lround(span * volume / 2.0));
        drag(slider->mapToGlobal(handle.center()), slider->mapToGlobal(QPoint(targetX, handle.center().y())), 12);
        processEventsFor(80);
        menu->close();
        processEventsFor(80);
    };
    dragSliderTo(0.0);
    EXPECT_EQ(controller()->audioVolume(), 0.0);
    EXPECT_EQ(ui().micButn->state(), ZRButtonStateOff);
    EXPECT_EQ(controller()->recordingSource() & ZRRecordingSourceAudio, 0);
    dragSliderTo(0.5);
    // One pixel of travel is worth 2 / span of volume, so the pointer can land only near 0.5, not
    // exactly on it.
    EXPECT_NEAR(controller()->audioVolume(), 0.5, 0.021);
    EXPECT_EQ(ui().micButn->state(), ZRButtonStateOn);
    EXPECT_TRUE(controller()->recordingSource() & ZRRecordingSourceAudio);

    // A volume set while a recording runs (the menu's button is hidden then; the
    // controller is what the slider talks to) reaches the microphone at once.
    clickOn(ui().screenButn);
    startRecordingByButton();
    // Waits for a real signal first; a reference taken while the meter still shows silence would
    // make the later drop meaningless.
    ASSERT_TRUE(waitUntil([&] { return controller()->audioLevel() < -1.0 && controller()->audioLevel() > -60; }, 3000));
    processEventsFor(500);
    const double before = controller()->audioLevel();
    controller()->setAudioVolume(0.05);
    // 0.5 -> 0.05 is -20 dB, from the next block the microphone delivers.
    EXPECT_TRUE(waitUntil([&] { return controller()->audioLevel() < before - 15.0; }, 3000))
        << before << " -> " << controller()->audioLevel();
}

TEST_F(PanelMenusTest, ChoosingAMicrophoneThatWentAwayTellsSoAndKeepsTheOld)
{
    int code = 0;
    // pactl prints the index of the loaded module; trimmed, it is the argument that unloads the
    // same module below.
    const QString module = TestSupport::runProgram(
        "pactl", {"load-module", "module-sine-source", "source_name=usbmic", "source_properties=device.description=USB-Mic"},
        &code).trimmed();
    ASSERT_EQ(code, 0);
    QMenu* menu = openMenu(ui().micSettingButn);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item(menu, "USB-Mic"), nullptr);
    // The source goes away while the menu is open, so the item clicked next names a device that no
    // longer exists.
    TestSupport::runProgram("pactl", {"unload-module", module});
    processEventsFor(100);
    choose(menu, "USB-Mic");
    ASSERT_TRUE(waitUntil([] { return ZRTipsPopover::current() != nullptr; }));
    EXPECT_EQ(ZRTipsPopover::current()->tip(), ids("IDS_DEVICE_GONE").arg("USB-Mic"));
    EXPECT_EQ(controller()->audioDeviceId(), "sine");
}

TEST_F(PanelMenusTest, ADisplayUnpluggedWhileItsMenuIsOpenTakesNoPreset)
{
    const auto real = Screen::mainScreen();
    ASSERT_TRUE(real);
    const Screen main = *real;
    // Placed directly right of the main screen: with a main width of 1920 the side screen covers x
    // from 1920 to 3199.
    const Screen side(4242, QStringLiteral("Side Monitor"), QRectF(main.frame().width(), 0, 1280, 800),
                      QRectF(main.frame().width(), 0, 1280, 800), 1.0, QRect(main.frame().width(), 0, 1280, 800));
    Screen::setScreensForTesting(QList<Screen>{main, side});
    // Presets are kept per display, so they are rebuilt after the screen list changes; the menu
    // opened below then has entries for the side screen.
    ScreenRecordPresetMgr::defaultManager()->reload();
    const auto before = controller()->screenRecordPreset();
    QMenu* menu = openMenu(ui().screenSettingButn);
    ASSERT_NE(menu, nullptr);
    QMenu* full = choose(menu, ids("IDS_FULL_SCREEN"));
    ASSERT_NE(full, nullptr);
    QMenu* sideMenu = choose(full, "Side Monitor");
    ASSERT_NE(sideMenu, nullptr);
    // Unplugged now.
    Screen::setScreensForTesting(QList<Screen>{main});
    choose(sideMenu, "VGA (640 x 480)");
    // Kept in a variable and asserted only after the real screens are back, since a failing ASSERT
    // here would return with the made-up list still set.
    const bool told = waitUntil([] { return ZRTipsPopover::current() != nullptr; });
    Screen::setScreensForTesting(std::nullopt);
    ScreenRecordPresetMgr::defaultManager()->reload();
    ASSERT_TRUE(told);
    EXPECT_EQ(ZRTipsPopover::current()->tip(), ids("IDS_DISPLAY_GONE"));
    EXPECT_EQ(controller()->screenRecordPreset(), before);
}

TEST_F(PanelMenusTest, WebcamPositionsComeFromTheirSubmenu)
{
    QMenu* menu = openMenu(ui().webCamSettingButn);
    ASSERT_NE(menu, nullptr);
    QMenu* positions = choose(menu, ids("IDS_WEBCAM_POSITION"));
    ASSERT_NE(positions, nullptr);
    // No position is ticked beforehand, so the value checked below comes from the click.
    for (const QAction* action : positions->actions())
        EXPECT_FALSE(action->isChecked());
    choose(positions, ids("IDS_WEBCAM_POSITION_BOTTOMLEFT"));
    EXPECT_TRUE(waitUntil([&] { return controller()->webcamPosition() == 3; }));
}
} // namespace
