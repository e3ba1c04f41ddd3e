// Window levels, sticky state and the not-shareable mark, read back from the X server.
#include "TestWindows.h"
#include "WindowTestSupport.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowTraits.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <memory>

using namespace WindowTest;

namespace {

std::unique_ptr<ColourWindow> leveledWindow(int level, const QColor& colour, const QRect& geometry)
{
    auto w = std::make_unique<ColourWindow>(colour, geometry);
    XWindowTraits::makeNonActivating(w.get());
    XWindowLevels::setLevel(w.get(), level);
    return w;
}

bool stackedInLevelOrder(const QList<ColourWindow*>& lowToHigh)
{
    for (qsizetype i = 1; i < lowToHigh.size(); ++i)
        if (!isStackedAbove(windowOf(lowToHigh[i]), windowOf(lowToHigh[i - 1])))
            return false;
    return true;
}
} // namespace
// The controller's levels map onto manager states and override-redirect, and our windows
// stack in level order above another application's window, whatever order they were shown in.
TEST(WindowLevelsTest, LevelsBecomeStatesAndStackInOrder)
{
    OtherWindow other(QRect(0, 0, 1000, 800), Qt::darkGreen);
    ASSERT_TRUE(other.activate());
    // Shown in a mixed order on purpose.
    auto frame = leveledWindow(102, Qt::red, QRect(100, 100, 300, 300));
    auto panel = leveledWindow(26, Qt::blue, QRect(150, 150, 300, 300));
    auto overlay = leveledWindow(112, Qt::yellow, QRect(200, 200, 300, 300));
    auto webcam = leveledWindow(101, Qt::cyan, QRect(250, 250, 300, 300));
    auto paint = leveledWindow(25, Qt::magenta, QRect(300, 300, 300, 300));
    for (QWidget* w : {overlay.get(), paint.get(), frame.get(), webcam.get(), panel.get()})
        ASSERT_TRUE(showAndWait(*w));

    struct Case {
        ColourWindow* window;
        bool above;
        bool overrideRedirect;
    } cases[] = {{frame.get(), true, false}, {panel.get(), true, false}, {overlay.get(), false, true},
                 {webcam.get(), true, false}, {paint.get(), true, false}};
    for (const Case& c : cases) {
        const unsigned long id = windowOf(c.window);
        SCOPED_TRACE(XWindowLevels::level(c.window));
        EXPECT_EQ(isOverrideRedirect(id), c.overrideRedirect);
        if (windowManagerRunning() && !c.overrideRedirect) {
            EXPECT_TRUE(waitUntil([&] { return netWmState(id).contains(QStringLiteral("_NET_WM_STATE_ABOVE")); }));
        }
    }
    const QList<ColourWindow*> order{paint.get(), panel.get(), webcam.get(), frame.get(), overlay.get()};
    EXPECT_TRUE(waitUntil([&] { return stackedInLevelOrder(order); }));
    EXPECT_TRUE(isStackedAbove(windowOf(paint.get()), other.id()));
    // What a person sees where all overlap: the overlay on top.
    EXPECT_TRUE(colorNear(pixelAt(grabScreen(), QPoint(320, 320)), Qt::yellow));

    // A click raises the lowest one in the manager's layer; the order comes back.
    click(QPoint(590, 590));
    EXPECT_TRUE(waitUntil([&] { return paint->presses == 1; }));
    processEventsFor(200);
    EXPECT_TRUE(waitUntil([&] { return stackedInLevelOrder(order); }));
    // Another application raised over everything stays below our leveled windows.
    ASSERT_TRUE(other.activate());
    processEventsFor(200);
    if (windowManagerRunning()) {
        EXPECT_TRUE(isStackedAbove(windowOf(paint.get()), other.id()));
    }
}
// Parked (-1) goes below normal windows; a level changed while shown takes effect at once.
TEST(WindowLevelsTest, BelowAndChangesWhileShown)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "above and below are a window manager's states";
    OtherWindow other(QRect(0, 0, 600, 600), Qt::darkGreen);
    ASSERT_TRUE(other.activate());
    auto webcam = leveledWindow(101, Qt::cyan, QRect(100, 100, 200, 200));
    ASSERT_TRUE(showAndWait(*webcam));
    const unsigned long id = windowOf(webcam.get());
    ASSERT_TRUE(waitUntil([&] { return isStackedAbove(id, other.id()); }));
    XWindowLevels::setLevel(webcam.get(), -1);
    EXPECT_TRUE(waitUntil([&] { return netWmState(id).contains(QStringLiteral("_NET_WM_STATE_BELOW")); }));
    EXPECT_FALSE(netWmState(id).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(waitUntil([&] { return isStackedAbove(other.id(), id); }));

    XWindowLevels::setLevel(webcam.get(), 101);
    EXPECT_TRUE(waitUntil([&] { return netWmState(id).contains(QStringLiteral("_NET_WM_STATE_ABOVE")); }));
    EXPECT_TRUE(waitUntil([&] { return isStackedAbove(id, other.id()); }));

    // Hidden and shown again (the manager forgets a withdrawn window's state): still above.
    webcam->hide();
    processEventsFor(100);
    ASSERT_TRUE(showAndWait(*webcam));
    EXPECT_TRUE(waitUntil([&] { return netWmState(windowOf(webcam.get())).contains(QStringLiteral("_NET_WM_STATE_ABOVE")); }));
}
// Sticky windows are on every desktop: the manager keeps them when the desktop changes.
TEST(WindowTraitsTest, StickyAndNotShareableMarks)
{
    auto frame = leveledWindow(102, Qt::red, QRect(100, 100, 200, 200));
    XWindowTraits::setSticky(frame.get(), true);
    XWindowTraits::setNotShareable(frame.get(), true);
    XWindowTraits::setNoShadow(frame.get(), true);
    ASSERT_TRUE(showAndWait(*frame));
    const unsigned long id = windowOf(frame.get());
    EXPECT_EQ(cardinalProperty(id, "_ZARKON_NOT_SHAREABLE"), QList<long>{1});
    EXPECT_EQ(cardinalProperty(id, "_COMPTON_SHADOW"), QList<long>{0});
    const auto onAllDesktops = [id] {
        const QList<long> desktop = cardinalProperty(id, "_NET_WM_DESKTOP");
        return desktop.size() == 1 && (desktop[0] & 0xFFFFFFFFl) == 0xFFFFFFFFl;
    };
    EXPECT_TRUE(onAllDesktops());
    // Managers that know the sticky state (openbox does not: it has only the desktop number).
    const bool stickyState = !windowManagerRunning() || managerSupports("_NET_WM_STATE_STICKY");
    if (stickyState) {
        EXPECT_TRUE(waitUntil([&] { return netWmState(id).contains(QStringLiteral("_NET_WM_STATE_STICKY")); }));
    }
    if (!windowManagerRunning())
        return;
    // Switch to the second desktop: the sticky frame stays mapped there.
    Display* d = display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = DefaultRootWindow(d);
    e.xclient.message_type = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    WindowTest::sync();
    ASSERT_TRUE(waitUntil([] { return cardinalProperty(DefaultRootWindow(display()), "_NET_CURRENT_DESKTOP") == QList<long>{1}; }));
    processEventsFor(200);
    EXPECT_TRUE(isViewable(id));
    // No longer sticky: it stays on the desktop in front only.
    XWindowTraits::setSticky(frame.get(), false);
    EXPECT_TRUE(waitUntil([&] { return cardinalProperty(id, "_NET_WM_DESKTOP") == QList<long>{1}; }));
    EXPECT_FALSE(netWmState(id).contains(QStringLiteral("_NET_WM_STATE_STICKY")));
    e.xclient.data.l[0] = 0;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    WindowTest::sync();
    EXPECT_TRUE(waitUntil([] { return cardinalProperty(DefaultRootWindow(display()), "_NET_CURRENT_DESKTOP") == QList<long>{0}; }));
    EXPECT_TRUE(waitUntil([id] { return !isViewable(id); }));
}

// Into and out of the overlay levels while shown: the window comes back override-redirect
// (or managed again) at the same place.
TEST(WindowLevelsTest, OverlayLevelChangedWhileShown)
{
    auto w = leveledWindow(102, Qt::red, QRect(300, 200, 200, 150));
    ASSERT_TRUE(showAndWait(*w));
    for (int level : {112, 102, 123}) {
        SCOPED_TRACE(level);
        XWindowLevels::setLevel(w.get(), level);
        processEventsFor(100);
        ASSERT_TRUE(waitUntil([&] { return w->isVisible() && isViewable(windowOf(w.get())); }));
        const unsigned long id = windowOf(w.get());
        EXPECT_EQ(isOverrideRedirect(id), level >= XWindowLevels::overlayLevel);
        EXPECT_TRUE(waitUntil([&] { return windowGeometry(id) == QRect(300, 200, 200, 150); }));
        EXPECT_TRUE(waitUntil([&] { return colorNear(pixelAt(grabScreen(), QPoint(400, 275)), Qt::red); }));
    }
}

// Windows of one level (normal ones and raised ones alike) stack as the person clicks them:
// the service never fights a raise among equals.
TEST(WindowLevelsTest, EqualLevelsKeepThePersonsOrder)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "raising on click is the window manager's";
    for (int lvl : {0, 101}) {
        SCOPED_TRACE(lvl);
        auto first = leveledWindow(lvl, Qt::red, QRect(100, 100, 300, 300));
        auto second = leveledWindow(lvl, Qt::blue, QRect(200, 200, 300, 300));
        ASSERT_TRUE(showAndWait(*first));
        ASSERT_TRUE(showAndWait(*second));
        ASSERT_TRUE(waitUntil([&] { return isStackedAbove(windowOf(second.get()), windowOf(first.get())); }));
        click(QPoint(150, 150)); // only the first one there: the manager raises it
        ASSERT_TRUE(waitUntil([&] { return first->presses == 1; }));
        EXPECT_TRUE(waitUntil([&] { return isStackedAbove(windowOf(first.get()), windowOf(second.get())); }));
        processEventsFor(300);
        EXPECT_TRUE(isStackedAbove(windowOf(first.get()), windowOf(second.get())));
        EXPECT_TRUE(colorNear(pixelAt(grabScreen(), QPoint(300, 300)), Qt::red));
    }
}
