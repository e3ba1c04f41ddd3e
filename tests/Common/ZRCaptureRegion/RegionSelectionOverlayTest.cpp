// The selection overlay as a person uses it: dimmed displays, the crosshair on the display
// under the pointer, the window under the pointer highlighted, a click or a drag to choose,
// Escape to cancel; and what the recording controller makes of the choice.
#include "Common/ZRCaptureRegion/ZRRegionSelectionWindow.h"
#include "Common/ZRCaptureRegion/ZRRegionSelectionView.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"
#include "Platform/Foundation/NotificationNames.h"
#include "RegionWindowsFixture.h"

#include <X11/keysym.h>

#include "Platform/X11/XlibSafe.h"

namespace {
// Hears what one selection reports.
struct Outcome : ZRCaptureRegionControllerDelegate {
    void captureRegionWillSelected(ZRCaptureRegionSelectionInterface*) override { ++willSelect; }
    void captureRegionDidSelected(ZRCaptureRegionSelectionInterface*, quint32 displayId, const QRectF& global,
                                  const QRectF& capture) override
    {
        ++selected;
        this->displayId = displayId;
        globalRect = global;
        captureRect = capture;
    }
    void captureRegionDidCanceled(ZRCaptureRegionSelectionInterface*) override { ++cancelled; }
    bool ended() const { return selected + cancelled > 0; }
    int willSelect = 0, selected = 0, cancelled = 0;
    quint32 displayId = 0;
    QRectF globalRect, captureRect;
};

int accentPixels(const QImage& image, const QRect& area)
{
    // The accent blue at 0.8 over the dimmed scene, or over anything: strongly blue-green.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 120 && c.blue() > 170 && c.red() < 90 && c.green() - c.red() > 80)
                ++count;
        }
    return count;
}

bool allOverlaysClosed(const ZRCaptureRegionController& selection)
{
    return selection.shadyWindows().empty();
}
} // namespace

class RegionSelectionOverlayTest : public RegionWindowsTest {
protected:
    void open(ZRCaptureRegionController& selection)
    {
        selection.selectDisplayAndCaptureRegion();
        ASSERT_FALSE(selection.shadyWindows().empty());
        for (const auto& window : selection.shadyWindows())
            ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(WindowTest::windowOf(window.data())); }));
        WindowTest::processEventsFor(150);
    }
    QColor dimmed(const QColor& c) const { return WindowTest::blend(c, Qt::black, 0.5); }
    // Two displays side by side on the one X screen, 11 on the left and 12 on the right, made
    // the ones the application sees.
    QList<Screen> useTwoDisplaysSideBySide() const
    {
        const QRect root = mainScreen.xGeometry();
        const int halfW = root.width() / 2;
        const Screen left(11, QString(), QRectF(0, 0, halfW, root.height()), QRectF(0, 0, halfW, root.height()), 1.0,
                          QRect(0, 0, halfW, root.height()));
        const Screen right(12, QString(), QRectF(halfW, 0, halfW, root.height()), QRectF(halfW, 0, halfW, root.height()),
                           1.0, QRect(halfW, 0, halfW, root.height()));
        const QList<Screen> displays{left, right};
        Screen::setScreensForTesting(displays);
        return displays;
    }
};

TEST_F(RegionSelectionOverlayTest, DimsTheDisplayHighlightsTheWindowUnderThePointerAndAClickTakesIt)
{
    const QColor red(220, 40, 40);
    const QRect target(300, 200, 500, 400);
    WindowTest::OtherWindow window(target, red);
    // A manager gives a new window the focus when it gets round to it: let that happen first.
    window.activate();
    WindowTest::waitUntil([&] { return !WindowTest::windowManagerRunning() || WindowTest::activeWindow() == window.id(); });
    const unsigned long active = WindowTest::activeWindow();
    Outcome outcome;
    ZRCaptureRegionController selection(&outcome);
    open(selection);
    EXPECT_EQ(outcome.willSelect, 1);
    const unsigned long overlay = WindowTest::windowOf(selection.shadyWindows().front().data());
    EXPECT_TRUE(WindowTest::isOverrideRedirect(overlay));
    EXPECT_EQ(WindowTest::windowGeometry(overlay), mainScreen.xGeometry());

    // Over the scene window, which is a window too: it is highlighted, and the red window
    // in front of it shows undimmed within it.
    WindowTest::movePointer(QPoint(1500, 900));
    QImage shot;
    EXPECT_TRUE(WindowTest::waitUntil([&] {
        shot = WindowTest::grabScreen();
        return WindowTest::colorNear(WindowTest::pixelAt(shot, target.center()), red, 6);
    }));

    // Over the red window: it shows undimmed, outlined in the accent blue; the rest stays dimmed.
    WindowTest::movePointer(target.center() + QPoint(60, 50));
    ASSERT_TRUE(WindowTest::waitUntil([&] {
        shot = WindowTest::grabScreen();
        return WindowTest::colorNear(WindowTest::pixelAt(shot, target.topLeft() + QPoint(40, 40)), red, 6)
            && WindowTest::colorNear(WindowTest::pixelAt(shot, {target.left() - 40, target.top() + 40}), dimmed(kScene), 6);
    }));
    keepScreenshot(QStringLiteral("overlay_highlight"));
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(shot, {target.left() - 40, target.top() + 40}), dimmed(kScene), 6));
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(shot, {1700, 100}), dimmed(kScene), 6));
    EXPECT_GT(accentPixels(shot, QRect(target.left() - 2, target.top() + 100, 4, 100)), 50) << "the outline";
    // The crosshair crosses the whole display at the pointer, the coordinates beside it.
    const QPoint pointer = target.center() + QPoint(60, 50);
    EXPECT_GT(accentPixels(shot, QRect(0, pointer.y() - 1, target.left() - 50, 3)), 50);
    EXPECT_GT(accentPixels(shot, QRect(pointer.x() - 1, target.bottom() + 50, 3, 200)), 30);
    EXPECT_GT(accentPixels(shot, QRect(pointer.x() + 8, pointer.y() + 8, 50, 30)), 5) << "X: and Y: labels";

    // A click without movement takes the window's bounds, in the display's coordinates.
    WindowTest::pressButton();
    WindowTest::releaseButton();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return outcome.ended(); }));
    EXPECT_EQ(outcome.selected, 1);
    EXPECT_EQ(outcome.displayId, mainScreen.displayId());
    const double h = mainScreen.frame().height();
    EXPECT_EQ(outcome.captureRect, QRectF(300, h - 600, 500, 400));
    EXPECT_EQ(outcome.globalRect, QRectF(300, 600, 500, 400));
    EXPECT_TRUE(allOverlaysClosed(selection));
    // The overlay took no focus from the application in front.
    EXPECT_EQ(WindowTest::activeWindow(), active)
        << WindowTest::rawProperty(WindowTest::activeWindow(), "WM_NAME").toStdString() << " was "
        << WindowTest::rawProperty(active, "WM_NAME").toStdString();
}

// A compositor that stops while the overlay is open: the overlay goes over to a still image
// (not a black screen), and back to the live desktop when one starts again; the keys still work.
TEST_F(RegionSelectionOverlayTest, FollowsACompositorThatStopsOrStarts)
{
    const QRect target(300, 200, 500, 400);
    WindowTest::OtherWindow window(target, QColor(220, 40, 40));
    window.activate();
    WindowTest::waitUntil([&] { return !WindowTest::windowManagerRunning() || WindowTest::activeWindow() == window.id(); });
    const auto recolour = [&](const QColor& c) {
        XSetWindowBackground(WindowTest::display(), window.id(), (unsigned long)(c.red() << 16 | c.green() << 8 | c.blue()));
        XClearWindow(WindowTest::display(), window.id());
        XSync(WindowTest::display(), False);
    };
    Outcome outcome;
    ZRCaptureRegionController selection(&outcome);
    open(selection);
    const QPoint inside = target.center(), outside(1700, 100);
    // The pointer over the window, away from the spot looked at: the window shows highlighted
    // (undimmed), the scene around it dimmed.
    WindowTest::movePointer(target.bottomLeft() + QPoint(40, -40));
    QColor seenOutside, seenInside;
    const auto seen = [&] { return QStringLiteral("saw %1 and %2").arg(seenOutside.name(), seenInside.name()).toStdString(); };
    auto shows = [&](const QColor& atWindow) {
        return WindowTest::waitUntil([&] {
            const QImage shot = WindowTest::grabScreen();
            seenOutside = WindowTest::pixelAt(shot, outside);
            seenInside = WindowTest::pixelAt(shot, inside);
            return WindowTest::colorNear(seenOutside, dimmed(kScene), 6) && WindowTest::colorNear(seenInside, atWindow, 6);
        }, 5000);
    };
    ASSERT_TRUE(shows(QColor(220, 40, 40))) << seen();

    const bool composited = WindowTest::compositorRunning();
    for (const bool compositing : {!composited, composited}) {
        SCOPED_TRACE(compositing ? "a compositor started" : "the compositor stopped");
        ASSERT_TRUE(compositing ? WindowTest::startCompositor() : WindowTest::stopCompositor());
        const QColor before = compositing ? QColor(40, 200, 60) : QColor(200, 200, 40);
        recolour(before);
        EXPECT_TRUE(shows(before)) << "dimmed, not black: " << seen();
        keepScreenshot(compositing ? QStringLiteral("overlay_compositor_started") : QStringLiteral("overlay_compositor_stopped"));
        // Live through the compositor; a still picture without one.
        const QColor after(200, 60, 200);
        recolour(after);
        WindowTest::processEventsFor(300);
        EXPECT_TRUE(shows(compositing ? after : before)) << seen();
        recolour(before);
        EXPECT_TRUE(selection.shadyWindows().front()->drawsStillImage() == !compositing);
    }
    WindowTest::tapKey(XK_Escape);
    EXPECT_TRUE(WindowTest::waitUntil([&] { return outcome.cancelled == 1; }));
    EXPECT_TRUE(allOverlaysClosed(selection));
}

TEST_F(RegionSelectionOverlayTest, AHighlightedWindowThatClosesLeavesTheOverlayWorking)
{
    WindowTest::OtherWindowOptions unnamed;
    unnamed.netWmName.reset();
    unnamed.wmName = QByteArray("caf\xe9 \xff\xfe"); // Latin-1 bytes, not UTF-8
    auto doomed = std::make_unique<WindowTest::OtherWindow>(QRect(400, 300, 300, 200), QColor(200, 200, 40), unnamed);
    Outcome outcome;
    ZRCaptureRegionController selection(&outcome);
    open(selection);
    WindowTest::movePointer(QPoint(550, 400));
    WindowTest::processEventsFor(100);
    const ZRRegionSelectionView* view = selection.shadyWindows().front()->contentView();
    ASSERT_TRUE(view->highlightWindow() != nullptr);
    doomed->destroy();
    WindowTest::processEventsFor(50);
    WindowTest::movePointer(QPoint(560, 410));
    WindowTest::processEventsFor(50);
    WindowTest::movePointer(QPoint(900, 700));
    WindowTest::processEventsFor(100);
    // Now a drag still chooses.
    WindowTest::drag(QPoint(900, 700), QPoint(1000, 800));
    ASSERT_TRUE(WindowTest::waitUntil([&] { return outcome.ended(); }));
    EXPECT_EQ(outcome.selected, 1);
    EXPECT_EQ(outcome.captureRect.size(), QSizeF(100, 100));
}

TEST_F(RegionSelectionOverlayTest, ADragDrawsARectangleWithItsSizeAndReportsIt)
{
    Outcome outcome;
    ZRCaptureRegionController selection(&outcome);
    open(selection);
    const double h = mainScreen.frame().height();
    // From (300, 400) back up-left to (100, 250), in pixels from the top-left.
    WindowTest::movePointer(QPoint(300, 400));
    WindowTest::processEventsFor(30);
    WindowTest::pressButton();
    for (int i = 1; i <= 10; ++i) {
        WindowTest::movePointer(QPoint(300 - 20 * i, 400 - 15 * i));
        WindowTest::processEventsFor(10);
    }
    WindowTest::processEventsFor(120);
    const QImage during = WindowTest::grabScreen();
    keepScreenshot(QStringLiteral("overlay_drag"));
    // The rectangle shows undimmed with its size label at its top-left corner.
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(during, {200, 330}), kScene, 6));
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(during, {400, 330}), dimmed(kScene), 6));
    EXPECT_GT(WindowTest::countPixels(during, Qt::white, 80, QRect(101, 251, 60, 16)), 5) << "200 X 150";
    WindowTest::releaseButton();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return outcome.ended(); }));
    EXPECT_EQ(outcome.selected, 1);
    EXPECT_EQ(outcome.captureRect, QRectF(100, h - 400, 200, 150));
    EXPECT_TRUE(allOverlaysClosed(selection));

    // A drag that comes back to where it began (zero width at the end) reports nothing:
    // the overlay stays, and Escape ends it as a cancel.
    Outcome second;
    selection.setDelegate(&second);
    open(selection);
    WindowTest::movePointer(QPoint(600, 600));
    WindowTest::processEventsFor(20);
    WindowTest::pressButton();
    WindowTest::movePointer(QPoint(700, 650));
    WindowTest::processEventsFor(20);
    WindowTest::movePointer(QPoint(600, 700));
    WindowTest::processEventsFor(20);
    WindowTest::releaseButton();
    WindowTest::processEventsFor(100);
    EXPECT_FALSE(second.ended());
    EXPECT_FALSE(allOverlaysClosed(selection));
    WindowTest::tapKey(XK_Escape);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return second.ended(); }));
    EXPECT_EQ(second.cancelled, 1);
}

TEST_F(RegionSelectionOverlayTest, EscapeCancelsWhileHoveringAndWhileDraggingOtherKeysDoNothing)
{
    for (const bool dragging : {false, true}) {
        SCOPED_TRACE(dragging ? "dragging" : "hovering");
        Outcome outcome;
        ZRCaptureRegionController selection(&outcome);
        open(selection);
        WindowTest::movePointer(QPoint(500, 500));
        WindowTest::processEventsFor(30);
        if (dragging) {
            WindowTest::pressButton();
            WindowTest::movePointer(QPoint(650, 620));
            WindowTest::processEventsFor(30);
        }
        WindowTest::tapKey(XK_a);
        WindowTest::tapKey(XK_Return);
        WindowTest::processEventsFor(100);
        EXPECT_FALSE(outcome.ended());
        WindowTest::tapKey(XK_Escape);
        EXPECT_TRUE(WindowTest::waitUntil([&] { return outcome.ended(); }));
        EXPECT_EQ(outcome.cancelled, 1);
        EXPECT_TRUE(allOverlaysClosed(selection));
        if (dragging)
            WindowTest::releaseButton();
        WindowTest::processEventsFor(50);
        // The pointer is the system's again and the keyboard is free.
        WindowTest::OtherWindow typing(QRect(100, 100, 200, 100), Qt::gray);
        EXPECT_TRUE(typing.activate());
    }
}

TEST_F(RegionSelectionOverlayTest, OnSeveralDisplaysOnlyTheOneUnderThePointerShowsTheCrosshair)
{
    const QRect root = mainScreen.xGeometry();
    const int halfW = root.width() / 2;
    const QList<Screen> displays = useTwoDisplaysSideBySide();
    Outcome outcome;
    ZRCaptureRegionController selection(&outcome);
    open(selection);
    ASSERT_EQ(selection.shadyWindows().size(), 2u);
    EXPECT_EQ(WindowTest::windowGeometry(WindowTest::windowOf(selection.shadyWindows()[1].data())), displays[1].xGeometry());

    const QPoint pointer(halfW / 2, root.height() / 2);
    WindowTest::movePointer(pointer);
    WindowTest::processEventsFor(150);
    const QImage shot = WindowTest::grabScreen();
    keepScreenshot(QStringLiteral("overlay_two_displays"));
    EXPECT_GT(accentPixels(shot, QRect(0, pointer.y() - 1, halfW, 3)), 100) << "crosshair on the left display";
    EXPECT_EQ(accentPixels(shot, QRect(halfW + 1, pointer.y() - 1, halfW - 1, 3)), 0) << "none on the right";
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(shot, {halfW + 200, 200}), dimmed(kScene), 6));

    // A drag on the right display reports in that display's own coordinates.
    WindowTest::drag(QPoint(halfW + 100, 100), QPoint(halfW + 300, 250));
    ASSERT_TRUE(WindowTest::waitUntil([&] { return outcome.ended(); }));
    EXPECT_EQ(outcome.displayId, 12u);
    EXPECT_EQ(outcome.captureRect, QRectF(100, root.height() - 250, 200, 150));
    EXPECT_EQ(outcome.globalRect.x(), halfW + 100);
}

TEST_F(RegionSelectionOverlayTest, AnUnpluggedDisplayTakesItsOverlayAndTheLastOneEndsTheSelection)
{
    const QList<Screen> displays = useTwoDisplaysSideBySide();
    Outcome outcome;
    ZRCaptureRegionController selection(&outcome);
    open(selection);
    auto unplug = [](const QList<Screen>& remaining) {
        Screen::setScreensForTesting(remaining);
        ZRNotificationCenter::defaultCenter().post(ZRApplicationDidChangeScreenParametersNotification);
        WindowTest::processEventsFor(50);
    };
    unplug({displays[0]});
    ASSERT_EQ(selection.shadyWindows().size(), 1u);
    EXPECT_FALSE(outcome.ended());
    // Escape still reaches the one that is left.
    WindowTest::tapKey(XK_Escape);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return outcome.ended(); }));
    EXPECT_EQ(outcome.cancelled, 1);

    Outcome second;
    selection.setDelegate(&second);
    open(selection);
    unplug({});
    EXPECT_TRUE(allOverlaysClosed(selection));
    EXPECT_EQ(second.cancelled, 1);
}

TEST_F(RegionSelectionOverlayTest, TheRecordingControllerTakesTheChoiceAndTheFrameComesBack)
{
    ZRRecordController& c = makeController();
    c.setCaptureRegion(mainScreen.displayId(), QRectF(100, 100, 640, 480));
    auto* frame = static_cast<ZRCaptureRegionWindowController*>(c.captureRegionWindowController());
    ASSERT_TRUE(WindowTest::waitUntil([&] { return frame->isVisible(); }));
    c.selectCaptureRegion();
    EXPECT_TRUE(c.isSelectingCaptureRegion());
    EXPECT_FALSE(frame->isVisible()) << "the frame steps aside while the user picks";
    WindowTest::processEventsFor(150);

    WindowTest::drag(QPoint(200, 200), QPoint(700, 500), 10);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !c.isSelectingCaptureRegion(); }));
    const double h = mainScreen.frame().height();
    EXPECT_EQ(c.screenCaptureRect(), QRectF(200, h - 500, 500, 300));
    EXPECT_EQ(c.screenRecordPreset()->type(), ScreenRecordPresetTypeCustomRegion);
    EXPECT_EQ(ZRSettings::sharedSettings()->captureRegion().captureRegionFrame, QRectF(200, h - 500, 500, 300));
    ASSERT_TRUE(WindowTest::waitUntil([&] { return frame->isVisible(); }));
    EXPECT_TRUE(WindowTest::waitUntil(
        [&] { return WindowTest::windowGeometry(WindowTest::windowOf(frame->window())) == QRect(194, 194, 512, 312); }));

    // Cancelled: the frame comes back where it was.
    c.selectCaptureRegion();
    WindowTest::processEventsFor(100);
    WindowTest::tapKey(XK_Escape);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !c.isSelectingCaptureRegion(); }));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return frame->isVisible(); }));
    EXPECT_EQ(c.screenCaptureRect(), QRectF(200, h - 500, 500, 300));
}
