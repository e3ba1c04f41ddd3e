// The width and height fields typed into with real keys: the minimum and its warning, the
// display limit, the aspect lock, letters refused, and the Tab double commit.
#include "PanelTestSupport.h"

#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/ZRSettings.h"
#include "Common/ZRTipsPopover.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/X11/Screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <X11/keysym.h>

using namespace WindowTest;

namespace {
QString ids(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

// Each test starts from an 800 by 600 region at (100, 100) with the aspect lock off, because the
// base SetUp clears the lock before launching. The expected numbers below, such as a height of 600
// that stays put, depend on that start.
class PanelSizeFieldsTest : public PanelTest {
protected:
    void SetUp() override
    {
        // The base set-up must come first: it creates the controller and panel that controller()
        // and ui() reach.
        PanelTest::SetUp();
        const auto main = Screen::mainScreen();
        ASSERT_TRUE(main);
        m_display = main->frame().size();
        controller()->setCaptureRegion(main->displayId(), QRectF(100, 100, 800, 600));
        processEventsFor(100);
        ASSERT_EQ(ui().widthTextField->text(), "800");
    }
    // Clicks into the field, replaces its text by typing `text`, then presses `finish`.
    void type(ZRNumericTextField* field, const QString& text, unsigned long finish = XK_Return)
    {
        // End puts the caret after the last character so that Backspace deletes everything. Six
        // presses are enough, since the field takes at most four characters.
        clickOn(field);
        tapKey(XK_End);
        for (int i = 0; i < 6; ++i)
            tapKey(XK_BackSpace);
        // X keysyms for printable Latin-1 characters equal their code points, so '6' goes out as
        // 0x36. Text outside Latin-1 would need another mapping.
        for (const QChar c : text) {
            if (c == ' ')
                tapKey(XK_space);
            else
                tapKey(c.unicode());
        }
        processEventsFor(40);
        // A `finish` of 0 leaves the edit uncommitted, so a test can look at the raw text or end
        // the edit in its own way.
        if (finish)
            tapKey(finish);
        processEventsFor(80);
    }
    QSizeF region() const { return controller()->screenCaptureRect().size(); }
    QSizeF m_display;
};

TEST_F(PanelSizeFieldsTest, BelowTheMinimumTheFieldComesBackAndAWarningPointsAtIt)
{
    type(ui().widthTextField, "100");
    EXPECT_EQ(ui().widthTextField->text(), "800");
    // The warning may appear after the commit has returned, so it is polled for. The base TearDown
    // closes it, which keeps it out of the next test.
    ASSERT_TRUE(waitUntil([] { return ZRTipsPopover::current() != nullptr; }));
    EXPECT_EQ(ZRTipsPopover::current()->tip(), ids("IDS_SIZE_WARNING"));
    EXPECT_EQ(ZRTipsPopover::current()->anchor(), ui().widthTextField);
    EXPECT_EQ(region(), QSizeF(800, 600));
}

TEST_F(PanelSizeFieldsTest, LettersAndSpacesNeverReachTheField)
{
    // The a, the space and the b are dropped, leaving 640. Return is sent separately so that the
    // text is checked before a commit could rewrite it.
    type(ui().widthTextField, "6a4 0b", 0);
    EXPECT_EQ(ui().widthTextField->text(), "640");
    tapKey(XK_Return);
    processEventsFor(80);
    EXPECT_EQ(region(), QSizeF(640, 600));
    // Pasted text with anything but digits is refused whole; digits go in.
    for (const char* pasted : {" 1920 ", "12px", "-300"}) {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(pasted));
        clickOn(ui().widthTextField);
        // Everything is selected first, so a paste that was accepted would replace 640 outright.
        // Finding 640 afterwards shows that nothing was inserted, not even the digits of "12px".
        tapKey(XK_a, {XK_Control_L});
        tapKey(XK_v, {XK_Control_L});
        processEventsFor(60);
        EXPECT_EQ(ui().widthTextField->text(), "640") << pasted;
        tapKey(XK_Escape);
    }
    QGuiApplication::clipboard()->setText("720");
    clickOn(ui().widthTextField);
    tapKey(XK_a, {XK_Control_L});
    tapKey(XK_v, {XK_Control_L});
    tapKey(XK_Return);
    processEventsFor(80);
    EXPECT_EQ(region(), QSizeF(720, 600));
    // Four characters at most.
    type(ui().heightTextField, "123456", 0);
    // The 5 and 6 are dropped rather than pushing out earlier digits. Escape then abandons 1234
    // and brings back the region's 600.
    EXPECT_EQ(ui().heightTextField->text(), "1234");
    tapKey(XK_Escape);
    processEventsFor(60);
    EXPECT_EQ(ui().heightTextField->text(), "600");
}

TEST_F(PanelSizeFieldsTest, ValuesAboveTheDisplayAreReducedToIt)
{
    type(ui().widthTextField, "5000");
    EXPECT_EQ(ui().widthTextField->text(), QString::number(int(m_display.width())));
    EXPECT_EQ(region().width(), m_display.width());
    // With the lock off, reducing the width must not scale the height.
    EXPECT_EQ(region().height(), 600);
}

TEST_F(PanelSizeFieldsTest, WithTheLockTheOtherSideFollowsAndTabCommitsTwice)
{
    clickOn(ui().lockScaleButn);
    ASSERT_TRUE(ZRSettings::sharedSettings()->captureRegionScaleLocked());
    ASSERT_EQ(ui().lockScaleButn->state(), ZRButtonStateOn);
    // The locked ratio is that of the 800 by 600 region, 4:3, so 400 gives 400 * 3 / 4 = 300, and
    // 640 further down gives 480.
    type(ui().widthTextField, "400");
    EXPECT_EQ(ui().widthTextField->text(), "400");
    EXPECT_EQ(ui().heightTextField->text(), "300");
    EXPECT_EQ(region(), QSizeF(400, 300));

    // Tab commits the width; the height field gaining the keys commits the width again,
    // which finds it unchanged.
    type(ui().widthTextField, "640", XK_Tab);
    EXPECT_EQ(region(), QSizeF(640, 480));
    EXPECT_EQ(panel()->window()->focusWidget(), ui().heightTextField);
    EXPECT_EQ(ui().heightTextField->text(), "480");
    // Tab left the height field with the keys, so its edit is abandoned before the lock is
    // clicked. Once unlocked, a height of 500 keeps the width at 640; at 4:3 it would have become
    // about 667.
    tapKey(XK_Escape);
    clickOn(ui().lockScaleButn);
    EXPECT_FALSE(ZRSettings::sharedSettings()->captureRegionScaleLocked());
    type(ui().heightTextField, "500");
    EXPECT_EQ(region(), QSizeF(640, 500));
}

TEST_F(PanelSizeFieldsTest, LeavingAFieldByClickingElsewhereCommitsNothing)
{
    // No finishing key is sent, so 700 is still pending when the background is clicked. The click
    // must drop it and also make the panel give up the keyboard.
    type(ui().widthTextField, "700", 0);
    clickAt(panel()->window(), QPoint(panel()->window()->width() / 2, 8)); // the background
    processEventsFor(80);
    EXPECT_EQ(region(), QSizeF(800, 600));
    EXPECT_FALSE(panel()->window()->isTakingKeys());
}
} // namespace
