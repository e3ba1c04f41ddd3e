// Global and local monitors, and the counted pointer hiding.
#include "TestWindows.h"
#include "WindowTestSupport.h"

#include "Platform/X11/LocalEventMonitor.h"
#include "Platform/X11/XCursorVisibility.h"
#include "Platform/X11/XGlobalEventMonitor.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowTraits.h"

#include "Platform/X11/Screen.h"

#include <QThread>
#include <QApplication>
#include <gtest/gtest.h>
#include <X11/keysym.h>

using namespace WindowTest;

// Moves, presses and keys that go to another application reach a global monitor on the
// main thread, moves coalesced to the latest position; removing the monitor silences it.
TEST(GlobalEventMonitorTest, HearsOtherApplicationsInput)
{
    OtherWindow other(QRect(0, 0, 800, 600), Qt::darkGreen);
    ASSERT_TRUE(other.activate());
    QList<XGlobalEvent> events;
    const auto token = XGlobalEventMonitor::add(
        XGlobalEventMonitor::PointerMoves | XGlobalEventMonitor::Buttons | XGlobalEventMonitor::Keys,
        [&](const XGlobalEvent& e) {
            EXPECT_TRUE(QThread::currentThread() == qApp->thread());
            events << e;
        });
    ASSERT_NE(token, 0u);
    processEventsFor(100);
    for (int i = 1; i <= 20; ++i)
        movePointer(QPoint(100 + i * 10, 200 + i * 5));
    ASSERT_TRUE(waitUntil([&] {
        return !events.isEmpty() && events.last().type == XGlobalEvent::PointerMoved
            && events.last().xPosition == QPoint(300, 300);
    }));
    EXPECT_LE(events.size(), 20);
    EXPECT_EQ(events.last().windowUnderPointer, other.id());
    EXPECT_FALSE(events.last().overOwnWindow);
    EXPECT_FALSE(events.last().applicationHasFocus);
    // Screen space: bottom-left origin, y up (the test display is 1080 high).
    const QRectF main = Screen::mainScreen()->frame();
    EXPECT_EQ(events.last().screenPosition, QPointF(300, main.height() - 300));

    events.clear();
    click(QPoint(400, 400), 3);
    tapKey(XK_Escape);
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(events.begin(), events.end(), [](const XGlobalEvent& e) {
                   return e.type == XGlobalEvent::KeyReleased;
               }) == 1;
    }));
    QList<XGlobalEvent> nonMoves;
    for (const auto& e : events)
        if (e.type != XGlobalEvent::PointerMoved)
            nonMoves << e;
    ASSERT_EQ(nonMoves.size(), 4);
    EXPECT_EQ(nonMoves[0].type, XGlobalEvent::ButtonPressed);
    EXPECT_EQ(nonMoves[0].button, 3);
    EXPECT_EQ(nonMoves[0].xPosition, QPoint(400, 400));
    EXPECT_EQ(nonMoves[1].type, XGlobalEvent::ButtonReleased);
    EXPECT_EQ(nonMoves[2].type, XGlobalEvent::KeyPressed);
    EXPECT_EQ(nonMoves[2].key.qtKey, Qt::Key_Escape);
    EXPECT_EQ(nonMoves[3].type, XGlobalEvent::KeyReleased);

    // Over one of our windows the event says so.
    ColourWindow ours(Qt::red, QRect(500, 100, 200, 200));
    XWindowTraits::makeNonActivating(&ours);
    XWindowLevels::setLevel(&ours, 102);
    ours.show();
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(&ours)); }));
    processEventsFor(150);
    movePointer(QPoint(600, 200));
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty() && events.last().xPosition == QPoint(600, 200); }));
    EXPECT_TRUE(events.last().overOwnWindow);

    XGlobalEventMonitor::remove(token);
    events.clear();
    movePointer(QPoint(10, 10));
    tapKey(XK_Escape);
    processEventsFor(200);
    EXPECT_TRUE(events.isEmpty());
}

// A local monitor sees our own windows' events first, hover moves that no widget tracks
// included, and can swallow them.
TEST(LocalEventMonitorTest, SeesAndSwallowsOwnEvents)
{
    ColourWindow ours(Qt::red, QRect(100, 100, 200, 200));
    XWindowTraits::makeNonActivating(&ours);
    ours.show();
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(&ours)); }));
    processEventsFor(150);
    int moves = 0;
    bool swallow = true;
    const auto token = LocalEventMonitor::add({QEvent::MouseMove, QEvent::MouseButtonPress}, [&](QObject*, QEvent* e) {
        if (e->type() == QEvent::MouseMove)
            ++moves;
        return e->type() == QEvent::MouseButtonPress && swallow;
    });
    ASSERT_FALSE(ours.hasMouseTracking());
    movePointer(QPoint(150, 150));
    processEventsFor(30);
    movePointer(QPoint(160, 170));
    EXPECT_TRUE(waitUntil([&] { return moves >= 2; }));
    click(QPoint(170, 170));
    processEventsFor(100);
    EXPECT_EQ(ours.presses, 0);
    swallow = false;
    click(QPoint(170, 170));
    EXPECT_TRUE(waitUntil([&] { return ours.presses == 1; }));
    LocalEventMonitor::remove(token);
    const int before = moves;
    movePointer(QPoint(180, 180));
    processEventsFor(100);
    EXPECT_EQ(moves, before);
}

// Hide and show are counted; extra shows change nothing, and the pointer is visible at the end.
TEST(CursorVisibilityTest, HideAndShowStayBalanced)
{
    EXPECT_EQ(XCursorVisibility::hideCount(), 0);
    XCursorVisibility::hide();
    {
        XCursorVisibility::Hidden alsoHidden;
        EXPECT_EQ(XCursorVisibility::hideCount(), 2);
    }
    EXPECT_EQ(XCursorVisibility::hideCount(), 1);
    XCursorVisibility::show();
    XCursorVisibility::show(); // one too many: ignored
    EXPECT_EQ(XCursorVisibility::hideCount(), 0);
    XCursorVisibility::hide();
    EXPECT_EQ(XCursorVisibility::hideCount(), 1);
    XCursorVisibility::show();
    EXPECT_EQ(XCursorVisibility::hideCount(), 0);
}
