// What the panel shows and offers, read from its widgets and menus: the time and level
// formats, the menus built from the displays, presets and devices present, the tip bubble's
// size and the application icon tile.
#include "Common/CoreUI/ZRDockIconView.h"
#include "Common/ScreenRecordPreset.h"
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/ZRAVRecordController.h"
#include "Common/ZRCaptureSourceMenus.h"
#include "Common/ZRFloatingPanelController.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRTipsViewController.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Video/CameraProvider.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QIcon>
#include <QMenu>
#include <QSlider>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {
// Looks the expected text up by key, so the tests do not depend on the language in use.
QString ids(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

struct DurationCase { qint64 seconds; const char* text; };
class DurationTextTest : public ::testing::TestWithParam<DurationCase> {};
TEST_P(DurationTextTest, HoursMinutesSeconds)
{
    EXPECT_EQ(ZRFloatingPanelController::durationText(GetParam().seconds), QString::fromLatin1(GetParam().text));
}
// 3725 is 1 hour, 2 minutes and 5 seconds. The hours do not wrap into days: 360000 seconds are 100
// hours and take three digits.
INSTANTIATE_TEST_SUITE_P(Cases, DurationTextTest,
                         ::testing::Values(DurationCase{0, "00:00:00"}, DurationCase{59, "00:00:59"},
                                           DurationCase{60, "00:01:00"}, DurationCase{3599, "00:59:59"},
                                           DurationCase{3725, "01:02:05"}, DurationCase{86399, "23:59:59"},
                                           DurationCase{360000, "100:00:00"}));

// A level in decibels and the meter value expected for it.
struct LevelCase { double decibels; double meter; };
class LevelIndicatorValueTest : public ::testing::TestWithParam<LevelCase> {};
TEST_P(LevelIndicatorValueTest, TenTimesTenToTheLevelOverTwenty)
{
    EXPECT_NEAR(ZRFloatingPanelController::levelIndicatorValue(GetParam().decibels), GetParam().meter, 1e-6);
}
// Full level, 0 dB, gives 10, and 20 dB less divides the value by ten: -40 dB is 10 * 10^-2 = 0.1.
INSTANTIATE_TEST_SUITE_P(Cases, LevelIndicatorValueTest,
                         ::testing::Values(LevelCase{0, 10.0}, LevelCase{-20, 1.0}, LevelCase{-40, 0.1},
                                           LevelCase{-60, 0.01}, LevelCase{-160, 1e-7}));

TEST(LevelIndicatorValue, UsesTheSinglePrecisionFactor)
{
    // 0.05f is slightly above 0.05, so -20 dB lands a little below 1.
    const double value = ZRFloatingPanelController::levelIndicatorValue(-20);
    // Compared exactly, because the tolerance of 1e-6 in the table would hide the difference. The
    // exponent is about -1.000000015, which makes the value about 0.99999997.
    EXPECT_EQ(value, 10.0 * std::pow(10.0, double(0.05f) * -20));
    EXPECT_LT(value, 1.0);
}

// Turns one level of a menu into a list, so that a single comparison covers its texts, order and
// separators. An item without text, such as the volume slider, appears as an empty string.
QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return list;
}

// Finds the first match on this level and does not look into submenus. Callers go straight on to
// the result's menu, so the title has to exist.
QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Collects ticked items from the menu and its submenus. On the way back up the parent's title is
// put in front, so a preset two levels down reads "Fixed region > Left Monitor > 720P (1280 x
// 720)". A parent that is not ticked itself appears only as part of such a path.
QStringList tickedTitles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions()) {
        if (action->isChecked())
            list << action->text();
        if (action->menu())
            for (const QString& title : tickedTitles(action->menu()))
                list << action->text() + QLatin1String(" > ") + title;
    }
    return list;
}

// Gives each test a fresh controller and panel. The displays and presets are shared by the whole
// process, so a test that replaces them relies on TearDown to put them back.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_controller = std::make_unique<ZRRecordController>();
        // The panel gets a plain pointer to the controller, so the controller is made first and
        // must outlive it.
        m_panel = std::make_unique<ZRFloatingPanelController>(m_controller.get());
    }
    void TearDown() override
    {
        // The panel goes first because it points to the controller.
        m_panel.reset();
        m_controller.reset();
        Screen::setScreensForTesting(std::nullopt);
        // Must follow the change of displays; otherwise the presets of the test's displays would
        // stay for the next test.
        ScreenRecordPresetMgr::defaultManager()->reload();
    }
    // Replaces the displays and then rebuilds the presets from them. Call it before building a
    // menu or asking the manager for presets.
    static void useDisplays(const QList<Screen>& screens)
    {
        Screen::setScreensForTesting(screens);
        ScreenRecordPresetMgr::defaultManager()->reload();
    }
    std::unique_ptr<ZRRecordController> m_controller;
    std::unique_ptr<ZRFloatingPanelController> m_panel;
};

// The ids 11 and 22 are the keys under which the manager files a display's presets.
const Screen kLeft(11, QStringLiteral("Left Monitor"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1050), 1.0,
                   QRect(0, 0, 1920, 1080));
// In the last rectangle y starts at 280 = 1080 - 800, so with y counted downwards both displays
// end at 1080.
const Screen kRight(22, QStringLiteral("Right Monitor"), QRectF(1920, 0, 1280, 800), QRectF(1920, 0, 1280, 800), 1.0,
                    QRect(1920, 280, 1280, 800));

// With a single display the presets follow directly below the two headings, without a level for
// the display.
TEST_F(MenuTest, OneDisplayListsItsPresetsDirectly)
{
    useDisplays({kLeft});
    const auto menu = ZRCaptureSourceMenus::screenMenu(m_panel.get());
    EXPECT_EQ(titles(menu.get()),
              QStringList({ids("IDS_FULL_SCREEN"), ids("IDS_FIXED_REGION"), "---", ids("IDS_CUSTOM_REGION")}));
    const QMenu* full = actionTitled(menu.get(), ids("IDS_FULL_SCREEN"))->menu();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(titles(full), QStringList({ids("IDS_FULL_SCREEN_FULL_SIZE") + " (1920 x 1080)", "1080P (1920 x 1080)",
                                         "720P (1280 x 720)", "VGA (640 x 480)"}));
    // Unlike the full screen list, this one has no full size entry.
    const QMenu* fixed = actionTitled(menu.get(), ids("IDS_FIXED_REGION"))->menu();
    EXPECT_EQ(titles(fixed), QStringList({"1080P (1920 x 1080)", "720P (1280 x 720)", "480P (854 x 480)"}));
}

TEST_F(MenuTest, TwoDisplaysGetOneSubmenuEach)
{
    useDisplays({kLeft, kRight});
    const auto menu = ZRCaptureSourceMenus::screenMenu(m_panel.get());
    // Both headings must offer the same displays in the same order.
    for (const char* key : {"IDS_FULL_SCREEN", "IDS_FIXED_REGION"}) {
        const QMenu* level = actionTitled(menu.get(), ids(key))->menu();
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(titles(level), QStringList({"Left Monitor", "Right Monitor"})) << key;
    }
    // 1080P is missing because it is larger than 1280 x 800. 720P stays: it needs exactly the 1280
    // available and 720 of the 800.
    const QMenu* rightFull = actionTitled(actionTitled(menu.get(), ids("IDS_FULL_SCREEN"))->menu(), "Right Monitor")->menu();
    EXPECT_EQ(titles(rightFull), QStringList({ids("IDS_FULL_SCREEN_FULL_SIZE") + " (1280 x 800)", "720P (1280 x 720)",
                                              "VGA (640 x 480)"}));
    const QMenu* rightFixed = actionTitled(actionTitled(menu.get(), ids("IDS_FIXED_REGION"))->menu(), "Right Monitor")->menu();
    EXPECT_EQ(titles(rightFixed), QStringList({"720P (1280 x 720)", "480P (854 x 480)"}));
}

TEST_F(MenuTest, ANamelessDisplayStillGetsATitle)
{
    Screen nameless(33, QString(), QRectF(1920, 0, 1280, 800), QRectF(1920, 0, 1280, 800), 1.0, QRect(1920, 280, 1280, 800));
    useDisplays({kLeft, nameless});
    const auto menu = ZRCaptureSourceMenus::screenMenu(m_panel.get());
    // The number is the position in the list, 2, and not the display's id, 33.
    EXPECT_EQ(titles(actionTitled(menu.get(), ids("IDS_FULL_SCREEN"))->menu()),
              QStringList({"Left Monitor", ids("IDS_DISPLAY_NUMBER").arg(2)}));
}

TEST_F(MenuTest, TicksTheCurrentPresetObjectOnly)
{
    useDisplays({kLeft, kRight});
    auto* manager = ScreenRecordPresetMgr::defaultManager();
    // Entry 1 of the left display's fixed presets, after 1080P, is 720P.
    const auto fixed720 = manager->fixRegionPresets().value(11).at(1);
    m_controller->setScreenRecordPreset(fixed720);
    // A menu is a picture of the moment it was built, so it is built again after each change
    // below.
    auto menu = ZRCaptureSourceMenus::screenMenu(m_panel.get());
    // The right display has a 720P preset too, but that is another object and stays unticked.
    EXPECT_EQ(tickedTitles(menu.get()),
              QStringList({ids("IDS_FIXED_REGION") + " > Left Monitor > 720P (1280 x 720)"}));

    // An equal but different object is not the current one.
    m_controller->avRecordController()->setScreenRecordPreset(
        std::make_shared<ScreenRecordPreset>(*fixed720));
    menu = ZRCaptureSourceMenus::screenMenu(m_panel.get());
    EXPECT_TRUE(tickedTitles(menu.get()).isEmpty());

    // After a custom region nothing is ticked, the custom item included.
    m_controller->setDisplayId(11);
    // Starts from a ticked preset, so that the resize has one to replace.
    m_controller->setScreenRecordPreset(manager->fullscreenPresets().value(11).first());
    // Setting a size by hand makes the custom region preset the current one.
    m_controller->setCaptureRegionSize(700, 500);
    EXPECT_EQ(m_controller->screenRecordPreset(), manager->customRegionPreset());
    menu = ZRCaptureSourceMenus::screenMenu(m_panel.get());
    EXPECT_TRUE(tickedTitles(menu.get()).isEmpty());
    EXPECT_FALSE(actionTitled(menu.get(), ids("IDS_CUSTOM_REGION"))->isCheckable());
}

// The expected order is the volume title, the slider, a separator and then the microphones.
TEST_F(MenuTest, AudioMenuListsTheMicrophonesDefaultFirstWithTheVolume)
{
    // Both values are set before the menu is built, because the slider position and the tick are
    // read from the controller.
    m_controller->setAudioVolume(0.75);
    m_controller->setAudioDeviceId(QStringLiteral("sine"));
    const auto menu = ZRCaptureSourceMenus::audioMenu(m_panel.get());
    const QStringList list = titles(menu.get());
    ASSERT_GE(list.size(), 4);
    EXPECT_EQ(list.at(0), ids("IDS_AUDIO_VOLUME"));
    EXPECT_EQ(list.at(2), "---");
    const auto microphones = ZRCaptureSourceMenus::microphonesDefaultFirst();
    ASSERT_FALSE(microphones.isEmpty());
    EXPECT_EQ(microphones.first().uniqueID(), "sine"); // the server's default
    // The first three lines belong to the volume, so what follows must match the microphones in
    // number.
    EXPECT_EQ(list.mid(3).size(), microphones.size());
    EXPECT_EQ(list.at(3), microphones.first().localizedName());
    EXPECT_EQ(tickedTitles(menu.get()), QStringList({microphones.first().localizedName()}));

    // The slider sits inside a widget action; the cast gives null if the second item is of another
    // kind.
    auto* sliderItem = qobject_cast<QWidgetAction*>(menu->actions().at(1));
    ASSERT_NE(sliderItem, nullptr);
    auto* slider = sliderItem->defaultWidget()->findChild<QSlider*>("volumeSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(sliderItem->defaultWidget()->size(), QSize(160, 16));
    // Leaves 20 on either side: 20 + 120 + 20 = 160.
    EXPECT_EQ(slider->geometry(), QRect(20, 0, 120, 16));
    // A volume of 0.75 stands at 75/200 of the travel, as on a scale whose right end is 2.0. The
    // integer division drops a remainder.
    EXPECT_EQ(slider->value(), 75 * ZRCaptureSourceMenus::kVolumeSliderSteps / 200);
    EXPECT_EQ(slider->maximum(), ZRCaptureSourceMenus::kVolumeSliderSteps);
}

TEST_F(MenuTest, ADeviceAddedWhileRunningAppearsTheNextTimeTheMenuOpens)
{
    // Counted beforehand, so the test does not depend on how many devices the server has.
    const int before = titles(ZRCaptureSourceMenus::audioMenu(m_panel.get()).get()).size();
    int code = 0;
    // pactl prints the number of the loaded module. It is kept, without the line break, to unload
    // exactly this module again.
    const QString module = TestSupport::runProgram(
        "pactl", {"load-module", "module-sine-source", "source_name=plugged", "source_properties=device.description=Plugged"},
        &code).trimmed();
    ASSERT_EQ(code, 0);
    const QStringList after = titles(ZRCaptureSourceMenus::audioMenu(m_panel.get()).get());
    // Unloaded before the checks, so the extra source is gone whatever they find.
    TestSupport::runProgram("pactl", {"unload-module", module});
    EXPECT_EQ(after.size(), before + 1);
    EXPECT_TRUE(after.contains("Plugged"));
}

TEST_F(MenuTest, WithoutMicrophonesTheAudioMenuEndsWithTheSeparator)
{
    // Only the test's sine source records (the null sink's monitor is no microphone).
    TestSupport::runProgram("pactl", {"unload-module", "module-sine-source"});
    const QStringList list = titles(ZRCaptureSourceMenus::audioMenu(m_panel.get()).get());
    // Puts the source back before the check. The default has to be set again as well, since other
    // tests expect "sine" to be the default microphone.
    TestSupport::runProgram("pactl", {"load-module", "module-sine-source", "source_name=sine", "frequency=440"});
    TestSupport::runProgram("pactl", {"set-default-source", "sine"});
    // The empty string is the slider item, which has no text.
    EXPECT_EQ(list, QStringList({ids("IDS_AUDIO_VOLUME"), QString(), "---"}));
}

// Offers a fixed list of cameras without any hardware. The menus need just the list, so opening a
// stream fails with a message and no stream; error must point to a string.
class FakeCameras : public CameraProvider {
public:
    explicit FakeCameras(QList<CaptureDevice> cameras) : m_cameras(std::move(cameras)) {}
    QList<CaptureDevice> cameras() override { return m_cameras; }
    std::unique_ptr<CameraStream> openStream(const CaptureDevice&, const QSize&, QString* error) override
    {
        *error = QStringLiteral("no pictures here");
        return nullptr;
    }
    QList<CaptureDevice> m_cameras;
};

TEST_F(MenuTest, WebcamMenuListsCamerasThenThePositions)
{
    auto cameras = std::make_shared<FakeCameras>(QList<CaptureDevice>{
        CaptureDevice("cam-a", "Front Camera", CaptureMediaType::Video),
        CaptureDevice("cam-b", "Desk Camera", CaptureMediaType::Video)});
    // Providers are registered for the whole process, so the fake one is taken out again as soon
    // as the menu is built.
    CameraProvider::registerProvider(cameras);
    m_controller->setWebcamDeviceId("cam-b");
    const auto menu = ZRCaptureSourceMenus::webcamMenu(m_panel.get());
    CameraProvider::unregisterProvider(cameras);
    const QStringList list = titles(menu.get());
    ASSERT_GE(list.size(), 4);
    EXPECT_EQ(list.mid(0, 2), QStringList({"Front Camera", "Desk Camera"}));
    // Checked from the end, because more lines may stand between the two cameras and the
    // separator.
    EXPECT_EQ(list.at(list.size() - 2), "---");
    EXPECT_EQ(list.last(), ids("IDS_WEBCAM_POSITION"));
    EXPECT_EQ(tickedTitles(menu.get()), QStringList({"Desk Camera"}));
    const QMenu* positions = menu->actions().last()->menu();
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(titles(positions),
              QStringList({ids("IDS_WEBCAM_POSITION_CENTER"), ids("IDS_WEBCAM_POSITION_TOPLEFT"),
                           ids("IDS_WEBCAM_POSITION_TOPRIGHT"), ids("IDS_WEBCAM_POSITION_BOTTOMLEFT"),
                           ids("IDS_WEBCAM_POSITION_BOTTOMRIGHT")}));
    // The tag stored in an item equals its place in the menu, from 0 for the centre to 4 for the
    // bottom right.
    for (int tag = 0; tag < 5; ++tag)
        EXPECT_EQ(positions->actions().at(tag)->data().toInt(), tag);
}

TEST_F(MenuTest, WebcamMenuSaysWhenTheChosenCameraIsUnavailable)
{
    // Chosen, but not among the cameras present: a ticked, disabled line that says so.
    auto cameras = std::make_shared<FakeCameras>(QList<CaptureDevice>{CaptureDevice("cam-a", "Front Camera", CaptureMediaType::Video)});
    CameraProvider::registerProvider(cameras);
    // No device has this id, so there is no name to show and the line carries the id instead.
    m_controller->setWebcamDeviceId("cam-unplugged");
    const auto menu = ZRCaptureSourceMenus::webcamMenu(m_panel.get());
    CameraProvider::unregisterProvider(cameras);
    const QStringList list = titles(menu.get());
    ASSERT_GE(list.size(), 2);
    EXPECT_EQ(list.mid(0, 2), QStringList({"Front Camera", ids("IDS_CAMERA_UNAVAILABLE").arg("cam-unplugged")}));
    // The comparison above builds its text from the same string and would also match if that had
    // no place for the id. This makes sure the id is really shown.
    EXPECT_TRUE(list.at(1).contains("cam-unplugged"));
    const QAction* gone = menu->actions().at(1);
    // Disabled, so it cannot be picked, yet ticked, as it is still the current choice.
    EXPECT_FALSE(gone->isEnabled());
    EXPECT_TRUE(gone->isChecked());
}

// Covers a long text, a single letter and no text at all; the last has no width of its own and
// leaves 46.
TEST(TipsView, IsAsWideAsItsTextPlusFortySix)
{
    for (const QString& text : {QStringLiteral("Drawing is available when recording the screen."), QStringLiteral("x"),
                                QString()}) {
        ZRTipsViewController tips;
        tips.setTip(text);
        QWidget* view = tips.view();
        // Measured with the field's own font, so the result holds for whatever font the machine
        // has. A fraction is rounded up: 100.2 + 46 gives 147.
        const double textWidth = QFontMetricsF(tips.tipField()->font()).horizontalAdvance(text);
        EXPECT_EQ(view->width(), int(std::ceil(textWidth + 46.0))) << text.toStdString();
        EXPECT_EQ(tips.tipField()->text(), text);
        // The test frees the view itself, after the last use of the tip field.
        delete view;
    }
}

// The 64 pixel icon is drawn on a tile of 128, so the points below are given in tile pixels, with
// y measured up from the bottom edge as 128 minus the distance.
TEST(DockIconView, TheLabelDrawsARedPillThatTheEmptyLabelRemoves)
{
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(0, 0, 255));
    ZRDockIconView dock;
    dock.setIcon(icon);
    const QPoint pill(64, 128 - 4); // near the bottom edge, inside the pill and clear of the text
    EXPECT_EQ(dock.tileImage().pixelColor(pill), QColor(0, 0, 255));
    dock.setLabel(QStringLiteral("REC"));
    // Near the left end of the pill, 16 above the bottom edge, away from the centred text.
    EXPECT_EQ(dock.tileImage().pixelColor(8, 128 - 16), QColor(255, 0, 0));
    EXPECT_EQ(dock.tileImage().pixelColor(64, 40), QColor(0, 0, 255)); // above the badge
    dock.setLabel(QString());
    // The same point shows the icon again, so the tile is redrawn without the old badge.
    EXPECT_EQ(dock.tileImage().pixelColor(8, 128 - 16), QColor(0, 0, 255));
}

// Setting the same icon a second time must not be skipped as unchanged.
TEST(DockIconView, EverySetRedisplaysTheWindowIcon)
{
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    ZRDockIconView dock;
    dock.setIcon(icon);
    // Count and key are read after the first setIcon, so that the second one alone is measured.
    const int count = dock.displayCount();
    const qint64 before = QApplication::windowIcon().cacheKey();
    dock.setIcon(icon);
    EXPECT_EQ(dock.displayCount(), count + 1);
    // A different key shows that the application was given a new icon and not merely a higher
    // count.
    EXPECT_NE(QApplication::windowIcon().cacheKey(), before);
    const QImage shown = QApplication::windowIcon().pixmap(128, 128).toImage();
    // The centre of the tile, where the 32 pixel icon must appear scaled up.
    EXPECT_EQ(shown.pixelColor(64, 64), QColor(Qt::green));
}
} // namespace
