// The panel window as the X server and the window manager see it: borderless and rounded,
// on every desktop, above other applications' windows, never activating, dragged by its
// background and kept reachable, placed under the capture region.
#include "PanelTestSupport.h"

#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"
#include "Common/ZRCaptureRegionWindowController.h"
#include "Common/ZRControllerWindows.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/ZRFloatPanel.h"
#include "Common/ZRSettings.h"
#include "Common/ZRTipsPopover.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <X11/keysym.h>

using namespace WindowTest;

namespace {
const QColor kPanelGreen(10, 147, 98); // (0.04, 0.576, 0.384)

TEST_F(PanelTest, IsABorderlessRoundedGreenWindowOnEveryDesktopAboveOthers)
{
    const unsigned long window = windowOf(panel()->window());
    // No decoration: the manager's frame is the window itself.
    EXPECT_EQ(frameGeometry(window), windowGeometry(window));
    EXPECT_EQ(windowGeometry(window).height(), ZRFloatingPanelLayout::kHeight);
    const QStringList state = netWmState(window);
    EXPECT_TRUE(state.contains("_NET_WM_STATE_ABOVE")) << state.join(' ').toStdString();
    // On every desktop; managers that know the sticky state say so too (openbox has only
    // the desktop number).
    const QList<long> desktop = cardinalProperty(window, "_NET_WM_DESKTOP");
    ASSERT_EQ(desktop.size(), 1);
    EXPECT_EQ(desktop[0] & 0xFFFFFFFFL, 0xFFFFFFFFL);
    if (!windowManagerRunning() || managerSupports("_NET_WM_STATE_STICKY")) {
        EXPECT_TRUE(state.contains("_NET_WM_STATE_STICKY")) << state.join(' ').toStdString();
    }

    // Another application's window that is raised stays beneath the panel.
    const QRect g = panelGeometry();
    OtherWindow other(g.adjusted(-50, -50, 50, 50), Qt::darkBlue);
    ASSERT_TRUE(other.activate());
    processEventsFor(150);
    EXPECT_TRUE(isStackedAbove(window, other.id()));

    // Green body, corners cut away (the other window shows through them).
    const QImage shot = grabScreen(g);
    EXPECT_GT(shapeRectangles(window, ShapeKind::Bounding).size(), 1);
    EXPECT_TRUE(colorNear(pixelAt(shot, QPoint(g.width() / 2, 2)), kPanelGreen, 10));
    EXPECT_TRUE(colorNear(pixelAt(shot, QPoint(1, 1)), QColor(Qt::darkBlue), 10));
    EXPECT_TRUE(colorNear(pixelAt(shot, QPoint(g.width() - 2, g.height() - 2)), QColor(Qt::darkBlue), 10));
}

TEST_F(PanelTest, ClicksNeverTakeTheFocusFromTheApplicationInFront)
{
    const QRect g = panelGeometry();
    OtherWindow other(QRect(0, 0, 600, 400), Qt::darkGray);
    ASSERT_TRUE(other.activate());
    processEventsFor(100);
    ASSERT_EQ(activeWindow(), other.id());
    // The background, a toggle and a size field.
    click(g.topLeft() + QPoint(g.width() / 2, 10));
    processEventsFor(150);
    EXPECT_EQ(activeWindow(), other.id());
    clickOn(ui().micButn);
    processEventsFor(150);
    EXPECT_EQ(activeWindow(), other.id());
    clickOn(ui().micButn); // back on
    clickOn(ui().widthTextField);
    processEventsFor(150);
    EXPECT_EQ(activeWindow(), other.id());
    EXPECT_EQ(focusWindow(), other.id());
    // Moving away from the panel gives the keys back.
    movePointer(QPoint(300, 200));
    processEventsFor(150);
    EXPECT_TRUE(keyboardGrabbable(other.id()));
    EXPECT_FALSE(ui().widthTextField->hasFocus());
}

TEST_F(PanelTest, EveryButtonHasAnAccessibleName)
{
    const auto buttons = panel()->window()->findChildren<QAbstractButton*>();
    ASSERT_GE(buttons.size(), 18);
    for (const QAbstractButton* button : buttons) {
        if (button == ui().backButn)
            continue; // always hidden
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    }
    for (QWidget* field : {static_cast<QWidget*>(ui().widthTextField), static_cast<QWidget*>(ui().heightTextField)})
        EXPECT_FALSE(field->accessibleName().isEmpty());
}

TEST_F(PanelTest, DraggedByItsBackgroundAndKeptReachable)
{
    const QRect start = panelGeometry();
    const QPoint grip = start.topLeft() + QPoint(start.width() / 2, 12); // the title strip
    drag(grip, grip + QPoint(-300, -200));
    processEventsFor(150);
    EXPECT_EQ(panelGeometry().topLeft(), start.topLeft() + QPoint(-300, -200));

    // Towards the bottom-right corner the panel would leave the screen almost entirely.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect now = panelGeometry();
    const QPoint leftGrip = now.topLeft() + QPoint(8, 12);
    drag(leftGrip, screen.bottomRight() - QPoint(1, 1));
    processEventsFor(200);
    const QRect visible = panelGeometry().intersected(screen);
    EXPECT_GE(visible.width(), ZRFloatPanel::kReachable);
    EXPECT_GE(visible.height(), std::min(ZRFloatPanel::kReachable, now.height()));
    EXPECT_GE(panelGeometry().top(), screen.top());
}

TEST(FloatPanelReachable, PositionsAreBroughtBackJustEnough)
{
    const QList<QRect> areas{QRect(0, 0, 1920, 1050)};
    const QRect panel(0, 0, 400, 90);
    struct Case { QPoint at; QPoint expected; };
    for (const Case& c : {Case{{100, 100}, {100, 100}}, Case{{1900, 1040}, {1920 - 48, 1050 - 48}},
                          Case{{-390, 500}, {48 - 400, 500}}, Case{{500, -60}, {500, 0}}}) {
        EXPECT_EQ(ZRFloatPanel::reachablePosition(panel.translated(c.at), areas), c.expected)
            << c.at.x() << "," << c.at.y();
    }
    // With two work areas the nearer one takes it.
    const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)};
    EXPECT_EQ(ZRFloatPanel::reachablePosition(panel.translated(2500, 900), two), QPoint(2500, 800 - 48));
}

// The panel sits centred under the region's frame; near the bottom it stays on the work area.
TEST_F(PanelTest, PlacedUnderTheFrameAndClampedToTheWorkArea)
{
    const auto main = Screen::mainScreen();
    ASSERT_TRUE(main);
    const quint32 id = main->displayId();
    const QRectF frame = main->frame();
    struct Case { QRectF capture; };
    for (const QRectF capture : {QRectF(400, 500, 640, 360), QRectF(100, 10, 640, 360)}) {
        controller()->setCaptureRegion(id, capture);
        processEventsFor(150);
        const QRectF p = panel()->frame();
        const QRectF w = capture.translated(frame.topLeft()).adjusted(-6, -6, 6, 6);
        EXPECT_NEAR(p.center().x(), w.center().x(), 1.0);
        const double expectedY = std::max(w.y() - p.height(), main->visibleFrame().y());
        EXPECT_NEAR(p.y(), expectedY, 1.0);
        // And the X server agrees (top-left space).
        const QRect x = Screen::screenRectToXRect(p);
        EXPECT_EQ(panelGeometry().topLeft(), x.topLeft());
    }
}

// Dragging the region's frame hides the panel while it moves; it comes back under the frame.
TEST_F(PanelTest, FollowsTheFrameWhenTheFrameIsDragged)
{
    const auto main = Screen::mainScreen();
    controller()->setCaptureRegion(main->displayId(), QRectF(300, 300, 640, 360));
    processEventsFor(200);
    auto* frame = dynamic_cast<ZRCaptureRegionWindowController*>(controller()->captureRegionWindowController());
    ASSERT_NE(frame, nullptr);
    const QRect before = frameGeometry(windowOf(frame->window()));
    const QPoint grip = before.center();
    drag(grip, grip + QPoint(200, -150), 20);
    processEventsFor(300);
    ASSERT_TRUE(waitUntil([&] { return panel()->isVisible(); }));
    const QRect after = frameGeometry(windowOf(frame->window()));
    EXPECT_EQ(after.topLeft(), before.topLeft() + QPoint(200, -150));
    ASSERT_TRUE(waitUntil([&] { return std::abs(panelGeometry().center().x() - after.center().x()) <= 1; }));
    EXPECT_EQ(panelGeometry().top(), after.bottom() + 1);
}

TEST_F(PanelTest, TabWalksTheControlsAndSpaceOrReturnActsOnTheFocusedButton)
{
    // Editing a size field gives the panel the keys; Tab walks on to the buttons.
    const bool locked = ZRSettings::sharedSettings()->captureRegionScaleLocked();
    clickOn(ui().widthTextField);
    tapKey(XK_Tab);
    processEventsFor(60);
    EXPECT_EQ(panel()->window()->focusWidget(), ui().heightTextField);
    tapKey(XK_Tab);
    processEventsFor(60);
    EXPECT_EQ(panel()->window()->focusWidget(), ui().lockScaleButn);
    tapKey(XK_space);
    processEventsFor(80);
    EXPECT_EQ(ZRSettings::sharedSettings()->captureRegionScaleLocked(), !locked);
    tapKey(XK_Return);
    processEventsFor(80);
    EXPECT_EQ(ZRSettings::sharedSettings()->captureRegionScaleLocked(), locked);
    EXPECT_EQ(ui().lockScaleButn->state(), locked ? ZRButtonStateOn : ZRButtonStateOff);
}
} // namespace
