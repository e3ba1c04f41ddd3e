// The full-screen, fixed-region and custom presets for the displays the system lists.
#include "Common/ScreenRecordPresetMgr.h"
#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/X11/Screen.h"

#include <gtest/gtest.h>

namespace {
// Builds a fake display from a frame in points. The frame also serves as the usable area, so no
// edge is reserved. The pixel rectangle is each value times the scale, cut to whole numbers:
// 1366.5 x 768.25 at 1.5 gives 2049 x 1152, while the exact product is 2049.75 x 1152.375. Tests
// that expect the fraction therefore show that the presets are worked out from points and scale,
// not from this rectangle.
Screen display(quint32 id, double widthPoints, double heightPoints, double scale, double x = 0)
{
    const QRectF frame(x, 0, widthPoints, heightPoints);
    return Screen(id, QString(), frame, frame, scale,
                  QRect(int(x * scale), 0, int(widthPoints * scale), int(heightPoints * scale)));
}

// What one preset should look like. The type and the display are left out because they are the
// same for a whole list, and expectList takes them once.
struct Entry {
    QString name;
    QString capturePreset;
    QSizeF outputSize;
};

// Compares a list with the expected entries in order, so a preset in the wrong place fails as well
// as a missing one. The label tells which table case failed.
void expectList(const ScreenRecordPresetList& list, quint32 displayId, ScreenRecordPresetType type,
                const std::vector<Entry>& expected, const char* label)
{
    // The sizes must agree before the loop indexes the list. A fatal assertion leaves just this
    // helper, so the caller carries on with its next check.
    ASSERT_EQ(size_t(list.size()), expected.size()) << label;
    for (size_t i = 0; i < expected.size(); ++i) {
        const ScreenRecordPreset& p = *list[qsizetype(i)];
        EXPECT_EQ(p.name(), expected[i].name) << label << " #" << i;
        EXPECT_EQ(p.capturePreset(), expected[i].capturePreset) << label << " #" << i;
        EXPECT_EQ(p.outputSize(), expected[i].outputSize) << label << " #" << i;
        EXPECT_EQ(p.type(), type) << label << " #" << i;
        EXPECT_EQ(p.displayId(), displayId) << label << " #" << i;
    }
}

class ScreenRecordPresetMgrTest : public ::testing::Test {
protected:
    // The display override is static and would outlive the test. Passing nullopt removes it, which
    // the default manager test relies on to see the real display.
    void TearDown() override { Screen::setScreensForTesting(std::nullopt); }
};

// The output size and the capture preset are separate settings and need not agree: the 854 x 480
// entry below is captured with the 960 x 540 preset, and the 1080P entries use the high preset.
const Entry full1080 {QStringLiteral("1080P (1920 x 1080)"), CaptureSessionPresetHigh, {1920, 1080}};
const Entry full720 {QStringLiteral("720P (1280 x 720)"), CaptureSessionPreset1280x720, {1280, 720}};
const Entry fullVga {QStringLiteral("VGA (640 x 480)"), CaptureSessionPreset640x480, {640, 480}};
const Entry fix1080 {QStringLiteral("1080P (1920 x 1080)"), CaptureSessionPresetHigh, {1920, 1080}};
const Entry fix720 {QStringLiteral("720P (1280 x 720)"), CaptureSessionPreset1280x720, {1280, 720}};
const Entry fix480 {QStringLiteral("480P (854 x 480)"), CaptureSessionPreset960x540, {854, 480}};
} // namespace

TEST_F(ScreenRecordPresetMgrTest, ListsFollowTheDisplaysSize)
{
    struct Case {
        const char* label;
        Screen screen;
        std::vector<Entry> full;
        std::vector<Entry> fix;
    };
    // An entry is listed when both width and height reach its size. At 1440 x 900 points and scale
    // 2, the 2880 x 1800 pixels reach 1920 x 1080, so the full-screen list has 1080P; the 1440
    // points do not, so the fixed list begins at 720P. VGA and 480P have no threshold: the
    // 800-point display still gets the 854-wide entry. Full Size comes first and stays even when
    // it equals the 1080P entry.
    const Case cases[] = {
        // Full-screen thresholds use pixels, fixed-region thresholds points.
        {"1440x900@2", display(1, 1440, 900, 2),
         {{QStringLiteral("Full Size (2880 x 1800)"), CaptureSessionPresetHigh, {2880, 1800}}, full1080, full720, fullVga},
         {fix720, fix480}},
        {"1920x1080@1", display(2, 1920, 1080, 1),
         {{QStringLiteral("Full Size (1920 x 1080)"), CaptureSessionPresetHigh, {1920, 1080}}, full1080, full720, fullVga},
         {fix1080, fix720, fix480}},
        {"1600x1200", display(3, 1600, 1200, 1),
         {{QStringLiteral("Full Size (1600 x 1200)"), CaptureSessionPresetHigh, {1600, 1200}}, full720, fullVga},
         {fix720, fix480}},
        // One pixel short in one direction is enough to miss a threshold.
        {"1919x1200", display(4, 1919, 1200, 1),
         {{QStringLiteral("Full Size (1919 x 1200)"), CaptureSessionPresetHigh, {1919, 1200}}, full720, fullVga},
         {fix720, fix480}},
        {"1280x719", display(5, 1280, 719, 1),
         {{QStringLiteral("Full Size (1280 x 719)"), CaptureSessionPresetHigh, {1280, 719}}, fullVga},
         {fix480}},
        {"1280x720 exactly", display(6, 1280, 720, 1),
         {{QStringLiteral("Full Size (1280 x 720)"), CaptureSessionPresetHigh, {1280, 720}}, full720, fullVga},
         {fix720, fix480}},
        // A fractional pixel size: truncated in the name, kept in the output size.
        {"fractional", display(7, 1366.5, 768.25, 1.5),
         {{QStringLiteral("Full Size (2049 x 1152)"), CaptureSessionPresetHigh, {2049.75, 1152.375}}, full1080, full720,
          fullVga},
         {fix720, fix480}},
        {"small", display(8, 800, 600, 1),
         {{QStringLiteral("Full Size (800 x 600)"), CaptureSessionPresetHigh, {800, 600}}, fullVga},
         {fix480}},
    };
    for (const Case& c : cases) {
        // Each case replaces the whole display list, so the lookup by id can find no display from
        // the case before.
        Screen::setScreensForTesting(QList<Screen> {c.screen});
        expectList(ScreenRecordPresetMgr::fullScreenRecordPresets(c.screen.displayId()), c.screen.displayId(),
                   ScreenRecordPresetTypeFullScreen, c.full, c.label);
        expectList(ScreenRecordPresetMgr::fixRegionRecordPresets(c.screen.displayId()), c.screen.displayId(),
                   ScreenRecordPresetTypeFixRegion, c.fix, c.label);
    }
}

// An id that matches no display is treated as a display of size zero: the entries with thresholds
// drop out and the unconditional ones stay. The presets still carry the id that was asked for, 77.
TEST_F(ScreenRecordPresetMgrTest, UnknownDisplayGetsTheSmallestLists)
{
    Screen::setScreensForTesting(QList<Screen> {display(1, 1920, 1080, 1)});
    expectList(ScreenRecordPresetMgr::fullScreenRecordPresets(77), 77, ScreenRecordPresetTypeFullScreen,
               {{QStringLiteral("Full Size (0 x 0)"), CaptureSessionPresetHigh, {0, 0}}, fullVga}, "unknown");
    expectList(ScreenRecordPresetMgr::fixRegionRecordPresets(77), 77, ScreenRecordPresetTypeFixRegion, {fix480},
               "unknown");
}

TEST_F(ScreenRecordPresetMgrTest, EveryCallGivesNewPresets)
{
    Screen::setScreensForTesting(QList<Screen> {display(1, 1920, 1080, 1)});
    const ScreenRecordPresetList a = ScreenRecordPresetMgr::fullScreenRecordPresets(1);
    const ScreenRecordPresetList b = ScreenRecordPresetMgr::fullScreenRecordPresets(1);
    ASSERT_FALSE(a.isEmpty());
    // Both lists are alive here, so different addresses really mean different objects and not
    // memory used again.
    EXPECT_NE(a.first().get(), b.first().get());
    // The list is const but holds pointers, so the preset itself can be changed. If the two calls
    // shared presets, the new name would show up in b.
    a.first()->setName(QStringLiteral("changed"));
    EXPECT_EQ(b.first()->name(), QStringLiteral("Full Size (1920 x 1080)"));

    const auto custom = ScreenRecordPresetMgr::customRegionRecordPreset();
    EXPECT_NE(custom.get(), ScreenRecordPresetMgr::customRegionRecordPreset().get());
    EXPECT_EQ(custom->name(), QStringLiteral("Custom Region"));
    EXPECT_EQ(custom->capturePreset(), CaptureSessionPresetHigh);
    EXPECT_EQ(custom->type(), ScreenRecordPresetTypeCustomRegion);
    // A new custom preset belongs to no display and has no size until someone sets them, as the
    // next test does.
    EXPECT_EQ(custom->displayId(), 0u);
    EXPECT_EQ(custom->outputSize(), QSizeF(0, 0));
}

TEST_F(ScreenRecordPresetMgrTest, ManagerBuildsMapsAndReloadKeepsTheCustomPreset)
{
    // The second display starts at x = 1440, the width of the first in points, so the two sit side
    // by side without overlap.
    Screen::setScreensForTesting(QList<Screen> {display(10, 1440, 900, 2), display(20, 1920, 1080, 1, 1440)});
    ScreenRecordPresetMgr manager;
    // Comparing with a list checks the order too: the ids are expected in ascending order.
    EXPECT_EQ(manager.fullscreenPresets().keys(), (QList<quint32> {10, 20}));
    EXPECT_EQ(manager.fixRegionPresets().keys(), (QList<quint32> {10, 20}));
    EXPECT_EQ(manager.fullscreenPresets().value(10).size(), 4);
    EXPECT_EQ(manager.fixRegionPresets().value(10).size(), 2);
    EXPECT_EQ(manager.fixRegionPresets().value(20).size(), 3);
    EXPECT_EQ(manager.fullscreenPresets().value(20).first()->outputSize(), QSizeF(1920, 1080));

    // The controller points the custom preset at a region of display 20.
    const auto custom = manager.customRegionPreset();
    // This changes the manager's own preset through the shared pointer. Keeping the pointer also
    // lets the later address checks prove that reload did not swap the object.
    custom->setDisplayId(20);
    custom->setOutputSize(QSizeF(800, 600));

    // Display 20 unplugged, display 30 plugged in.
    Screen::setScreensForTesting(QList<Screen> {display(10, 1440, 900, 2), display(30, 1280, 1024, 1, 1440)});
    EXPECT_EQ(manager.fullscreenPresets().keys(), (QList<quint32> {10, 20})); // only reload changes the maps
    manager.reload();
    EXPECT_EQ(manager.fullscreenPresets().keys(), (QList<quint32> {10, 30}));
    EXPECT_EQ(manager.fixRegionPresets().keys(), (QList<quint32> {10, 30}));
    EXPECT_FALSE(manager.fullscreenPresets().contains(20));
    // Display 30 has 1280 x 1024 pixels: Full Size, 720P and VGA, but no 1080P.
    EXPECT_EQ(manager.fullscreenPresets().value(30).size(), 3);
    EXPECT_EQ(manager.customRegionPreset().get(), custom.get());
    // The custom preset keeps pointing at display 20 although that display is gone. Reload
    // rebuilds the two maps and leaves moving the region to its user.
    EXPECT_EQ(manager.customRegionPreset()->displayId(), 20u);
    EXPECT_EQ(manager.customRegionPreset()->outputSize(), QSizeF(800, 600));

    // No displays at all: empty maps, the custom preset still there.
    Screen::setScreensForTesting(QList<Screen> {});
    // An empty list means that no display is connected, unlike nullopt, which turns the override
    // off.
    manager.reload();
    EXPECT_TRUE(manager.fullscreenPresets().isEmpty());
    EXPECT_TRUE(manager.fixRegionPresets().isEmpty());
    EXPECT_EQ(manager.customRegionPreset().get(), custom.get());
}

// Needs a main display of 1920 x 1080 at scale 1: the name gives the pixels, and three fixed
// presets need the same size in points. The override must be off when the default manager is first
// asked for, because it is built once and keeps its maps until a reload.
TEST_F(ScreenRecordPresetMgrTest, DefaultManagerIsBuiltOnceFromTheRealDisplay)
{
    ScreenRecordPresetMgr* manager = ScreenRecordPresetMgr::defaultManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(ScreenRecordPresetMgr::defaultManager(), manager);
    const quint32 id = Screen::mainScreen()->displayId();
    ASSERT_TRUE(manager->fullscreenPresets().contains(id));
    const ScreenRecordPresetList list = manager->fullscreenPresets().value(id);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.first()->name(), QStringLiteral("Full Size (1920 x 1080)"));
    EXPECT_EQ(manager->fixRegionPresets().value(id).size(), 3);
}
