// The real overlay on a 3840 x 2160 display (the test environment runs this program on an
// X server of that size): it covers the display, dims it, and a drag near the far corner
// reports the rectangle in the display's own coordinates.
#include "Common/ZRCaptureRegion/RegionWindowsFixture.h"
#include "Common/ZRCaptureRegion/ZRRegionSelectionWindow.h"

namespace {
struct Outcome : ZRCaptureRegionControllerDelegate {
    void captureRegionDidSelected(ZRCaptureRegionSelectionInterface*, quint32, const QRectF&, const QRectF& capture) override
    {
        captureRect = capture;
        done = true;
    }
    void captureRegionDidCanceled(ZRCaptureRegionSelectionInterface*) override { done = true; }
    bool done = false;
    QRectF captureRect;
};
} // namespace

TEST_F(RegionWindowsTest, TheOverlayCoversADisplayOf3840By2160AndReportsADragNearItsFarCorner)
{
    if (mainScreen.xGeometry().size() != QSize(3840, 2160))
        GTEST_SKIP() << "needs ZARKON_TEST_SCREEN=3840x2160x24";
    Outcome outcome;
    ZRCaptureRegionController selection(&outcome);
    selection.selectDisplayAndCaptureRegion();
    ASSERT_EQ(selection.shadyWindows().size(), 1u);
    const unsigned long overlay = WindowTest::windowOf(selection.shadyWindows().front().data());
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(overlay); }));
    EXPECT_EQ(WindowTest::windowGeometry(overlay), QRect(0, 0, 3840, 2160));

    WindowTest::movePointer(QPoint(3000, 1800));
    WindowTest::processEventsFor(30);
    WindowTest::pressButton();
    for (int i = 1; i <= 10; ++i) {
        WindowTest::movePointer(QPoint(3000 + 50 * i, 1800 + 30 * i));
        WindowTest::processEventsFor(15);
    }
    WindowTest::processEventsFor(150);
    const QImage shot = WindowTest::grabScreen();
    keepScreenshot(QStringLiteral("overlay_4k_drag"));
    const QColor dimmed = WindowTest::blend(kScene, Qt::black, 0.5);
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(shot, {100, 100}), dimmed, 6));
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(shot, {3837, 2}), dimmed, 6));
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(shot, {3250, 1950}), kScene, 6)) << "the dragged area";
    WindowTest::releaseButton();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return outcome.done; }));
    EXPECT_EQ(outcome.captureRect, QRectF(3000, 2160 - 2100, 500, 300));
}
