// Non-activating windows and the keyboard grab, driven by XTest under the real manager.
#include "TestWindows.h"
#include "WindowTestSupport.h"

#include "Platform/X11/XKeyboardGrab.h"
#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowTraits.h"

#include <QGuiApplication>
#include <memory>
#include <gtest/gtest.h>
#include <X11/keysym.h>

using namespace WindowTest;

// The person works in another application; clicking and dragging on our panels (a
// managed one at a level above 0, and an override-redirect overlay) never takes its focus.
TEST(NonActivatingWindowTest, ClicksLeaveTheActiveWindowAlone)
{
    OtherWindow other(QRect(50, 50, 500, 400), Qt::darkGreen);
    ASSERT_TRUE(other.activate());
    const unsigned long before = windowManagerRunning() ? activeWindow() : focusWindow();

    struct Case {
        const char* name;
        int level;
        QRect geometry;
    } cases[] = {{"panel", 102, QRect(600, 100, 300, 200)}, {"overlay", 112, QRect(950, 100, 300, 200)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColourWindow panel(Qt::red, c.geometry);
        XWindowTraits::makeNonActivating(&panel);
        XWindowLevels::setLevel(&panel, c.level);
        ASSERT_TRUE(showAndWait(panel, 100));
        const QPoint centre = c.geometry.center();
        click(centre);
        drag(centre, centre + QPoint(40, 30));
        ASSERT_TRUE(waitUntil([&] { return panel.presses >= 2; }));
        processEventsFor(200);
        EXPECT_EQ(focusWindow(), other.id());
        if (windowManagerRunning()) {
            EXPECT_EQ(activeWindow(), before);
        }
        EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    }
}

// A non-activating overlay still hears Escape while it holds the keyboard; the other
// application gets the keys back when the grab ends, on every path.
TEST(KeyboardGrabTest, DeliversKeysToANonActivatingWindowAndReleases)
{
    OtherWindow other(QRect(50, 50, 400, 300), Qt::darkBlue);
    ASSERT_TRUE(other.activate());
    ColourWindow overlay(Qt::gray, QRect(500, 50, 300, 300));
    XWindowTraits::makeNonActivating(&overlay);
    XWindowLevels::setLevel(&overlay, 112);
    ASSERT_TRUE(showAndWait(overlay, 100));

    QList<XKeyEventInfo> keys;
    {
        XKeyboardGrab grab(&overlay, [&](const XKeyEventInfo& key) { keys << key; });
        ASSERT_TRUE(waitUntil([&] { return grab.isActive(); }));
        tapKey(XK_Escape);
        tapKey(XK_a, {XK_Shift_L});
        ASSERT_TRUE(waitUntil([&] { return keys.size() >= 6; }));
    }
    const auto pressed = [&] {
        QList<XKeyEventInfo> result;
        for (const auto& k : keys)
            if (k.pressed && k.qtKey != Qt::Key_Shift)
                result << k;
        return result;
    }();
    ASSERT_EQ(pressed.size(), 2);
    EXPECT_EQ(pressed[0].qtKey, Qt::Key_Escape);
    EXPECT_EQ(pressed[0].keysym, XK_Escape);
    EXPECT_EQ(pressed[1].qtKey, Qt::Key_A);
    EXPECT_EQ(pressed[1].text, QStringLiteral("A"));
    EXPECT_TRUE(pressed[1].modifiers & Qt::ShiftModifier);
    EXPECT_EQ(focusWindow(), other.id());

    // Released: another client can take the keyboard again.
    EXPECT_TRUE(keyboardGrabbable(other.id()));
}

// A grab asked for at the moment of show() (the window not yet viewable) is taken as soon as
// the server can give it.
TEST(KeyboardGrabTest, GrabsAWindowThatIsStillBeingMapped)
{
    ColourWindow overlay(Qt::gray, QRect(500, 50, 300, 300));
    XWindowTraits::makeNonActivating(&overlay);
    XWindowLevels::setLevel(&overlay, 112);
    overlay.show();
    QList<unsigned long> keys;
    XKeyboardGrab grab(&overlay, [&](const XKeyEventInfo& key) {
        if (key.pressed)
            keys << key.keysym;
    });
    ASSERT_TRUE(waitUntil([&] { return grab.isActive(); }));
    tapKey(XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return keys == QList<unsigned long>{XK_Escape}; }));
}

// The window goes away before its grab holder: the keyboard is free again, and ending the
// holder afterwards is harmless.
TEST(KeyboardGrabTest, WindowClosedBeforeTheHolderEnds)
{
    OtherWindow other(QRect(50, 50, 400, 300), Qt::darkBlue);
    ASSERT_TRUE(other.activate());
    auto overlay = std::make_unique<ColourWindow>(Qt::gray, QRect(500, 50, 300, 300));
    XWindowTraits::makeNonActivating(overlay.get());
    XWindowLevels::setLevel(overlay.get(), 112);
    ASSERT_TRUE(showAndWait(*overlay, 100));
    int keys = 0;
    auto grab = std::make_unique<XKeyboardGrab>(overlay.get(), [&](const XKeyEventInfo&) { ++keys; });
    ASSERT_TRUE(waitUntil([&] { return grab->isActive(); }));
    EXPECT_FALSE(keyboardGrabbable(other.id()));
    overlay.reset();
    processEventsFor(100);
    EXPECT_TRUE(keyboardGrabbable(other.id()));
    grab.reset();
    tapKey(XK_Escape);
    processEventsFor(100);
    EXPECT_EQ(keys, 0);
    EXPECT_TRUE(keyboardGrabbable(other.id()));
}

// Grabs nest, as a dialog over the drawing window needs: the newer one takes the keys, and
// when it ends the older one has them again; when that one ends too, nobody holds them.
TEST(KeyboardGrabTest, ANewerGrabTakesTheKeysAndGivesThemBack)
{
    OtherWindow other(QRect(50, 50, 400, 300), Qt::darkBlue);
    ASSERT_TRUE(other.activate());
    ColourWindow drawing(Qt::gray, QRect(500, 50, 300, 300));
    ColourWindow dialog(Qt::lightGray, QRect(900, 50, 300, 200));
    for (ColourWindow* window : {&drawing, &dialog}) {
        XWindowTraits::makeNonActivating(window);
        XWindowLevels::setLevel(window, 112);
        ASSERT_TRUE(showAndWait(*window, 100));
    }
    QList<int> heard; // 1 the drawing, 2 the dialog
    auto older = std::make_unique<XKeyboardGrab>(&drawing, [&](const XKeyEventInfo& key) { if (key.pressed) heard << 1; });
    ASSERT_TRUE(waitUntil([&] { return older->isActive(); }));
    EXPECT_TRUE(XKeyboardGrab::isHeld());
    {
        XKeyboardGrab newer(&dialog, [&](const XKeyEventInfo& key) { if (key.pressed) heard << 2; });
        ASSERT_TRUE(waitUntil([&] { return newer.isActive(); }));
        tapKey(XK_Escape);
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    }
    tapKey(XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (QList<int>{2, 1}));
    EXPECT_FALSE(keyboardGrabbable(other.id())) << "the drawing window holds the keys again";
    older.reset();
    EXPECT_FALSE(XKeyboardGrab::isHeld());
    // The release travels on the framework's own connection.
    EXPECT_TRUE(waitUntil([&] { return keyboardGrabbable(other.id()); }, 1000));
}
