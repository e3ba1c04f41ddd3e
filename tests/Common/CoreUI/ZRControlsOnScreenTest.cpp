// The controls on the X server, driven by real pointer and key input and read back from
// root-window screenshots.
#include "Common/CoreUI/ZRAudioLevelIndicator.h"
#include "Common/CoreUI/ZRBackButton.h"
#include "Common/CoreUI/ZRColorButton.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRLengthLimitTextField.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZRNumericTextFieldDelegate.h"
#include "Common/CoreUI/ZROnOffButton.h"
#include "Common/CoreUI/ZRRadioGroupManager.h"
#include "Common/CoreUI/ZRRoundBackgroundView.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "ControlsInput.h"
#include "WindowTestSupport.h"
#include "Platform/Foundation/HostResources.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace ControlsInput;

namespace {

// A flat colour lets one screen pixel stand for the whole look of a button.
QImage solidImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// A plain top-level window on a dark ground, away from the screen's corner.
struct TestWindow {
    // Controls created with new as children of this window are deleted with it at the end of the
    // test.
    QWidget window;
    // Leaves the window hidden, so a test can add its controls first and then call
    // showAndActivate. Screen positions are worked out after that call, because the window manager
    // may place the window somewhere else.
    TestWindow(QSize size)
    {
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(30, 30, 30));
        window.setPalette(palette);
        window.setWindowTitle(QStringLiteral("controls"));
        window.resize(size);
        window.move(200, 200);
    }
};

// Follows one button through hover, a press released outside and a press released inside, reading
// its look from the screen at each stage and counting its actions.
TEST(ZRControlsOnScreenTest, HoverAndPressLooksFollowThePointer)
{
    struct Case {
        const char* what;
        QColor hover, push;
    };
    const Case cases[] = {
        {"standard blues", ZRHighlightButton::standardHoverTintColor(), ZRHighlightButton::standardPushTintColor()},
        {"stop button", QColor(255, 0, 0), QColor(178, 24, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow w(QSize(200, 120));
        auto* button = new ZRHighlightButton(&w.window);
        button->setObjectName(QStringLiteral("captureButn"));
        button->setGeometry(20, 20, 48, 48);
        button->setHoverTintColor(c.hover);
        button->setPushTintColor(c.push);
        // The white icon differs from both tints, so plain, hovered and pressed can be told apart
        // at the centre pixel.
        button->setImage(solidImage(QSize(48, 48), Qt::white));
        int actions = 0;
        QObject::connect(button, &ZRHighlightButton::clicked, [&] { ++actions; });
        ASSERT_TRUE(showAndActivate(&w.window));

        const QPoint centre = screenPoint(button);
        // A point inside the window but clear of the button, which covers 20 to 67 both ways.
        const QPoint outside = screenPoint(&w.window, QPoint(150, 100));
        // An earlier test may have left the pointer where this button now appears, so it is moved
        // away before the plain look is checked.
        movePointer(outside);
        EXPECT_TRUE(waitForScreenColor(centre, Qt::white)) << "plain icon";
        movePointer(centre);
        EXPECT_TRUE(waitForScreenColor(centre, c.hover)) << "hovered";
        pressButton();
        EXPECT_TRUE(waitForScreenColor(centre, c.push)) << "pressed";
        EXPECT_EQ(actions, 0) << "nothing on the press";

        // Leaving while pressed keeps the pressed look; the release outside does nothing.
        movePointer(outside);
        // The pressed look is already on the screen, so the check below would pass at once.
        // Waiting first gives a wrong change of look the time to show.
        settle(100);
        EXPECT_TRUE(waitForScreenColor(centre, c.push)) << "pressed, pointer outside";
        releaseButton();
        EXPECT_TRUE(waitForScreenColor(centre, Qt::white)) << "released outside";
        // An action sent late would still be counted within this time, before the count is
        // compared with 0.
        settle(100);
        EXPECT_EQ(actions, 0);
        EXPECT_FALSE(button->mouseHovered());
        // The button keeps a local monitor during a press to learn of a release outside it. The
        // monitor may go slightly after the release, hence the wait, but it must not stay.
        EXPECT_TRUE(waitFor([&] { return !button->hasLocalMonitor(); }));

        // Press and release inside: exactly one action, hovered again.
        movePointer(centre);
        EXPECT_TRUE(waitForScreenColor(centre, c.hover));
        pressButton();
        EXPECT_TRUE(waitForScreenColor(centre, c.push));
        releaseButton();
        EXPECT_TRUE(waitFor([&] { return actions == 1; }));
        EXPECT_TRUE(waitForScreenColor(centre, c.hover)) << "hovered after the click";
        // The wait above ends at the first action; this pause lets a second one arrive, so that
        // the next check really means exactly one.
        settle(150);
        EXPECT_EQ(actions, 1);
        EXPECT_TRUE(waitFor([&] { return !button->hasLocalMonitor(); }));

        movePointer(outside);
        EXPECT_TRUE(waitForScreenColor(centre, Qt::white));
    }
}

// With the standard tints a hover would turn the white icon blue, so a white centre together with
// the two flags shows that the pointer had no effect.
TEST(ZRControlsOnScreenTest, DisabledButtonIgnoresThePointer)
{
    TestWindow w(QSize(200, 120));
    auto* button = new ZRHighlightButton(&w.window);
    button->setGeometry(20, 20, 48, 48);
    button->setImage(solidImage(QSize(48, 48), Qt::white));
    button->setEnabled(false);
    int actions = 0;
    QObject::connect(button, &ZRHighlightButton::clicked, [&] { ++actions; });
    ASSERT_TRUE(showAndActivate(&w.window));
    const QPoint centre = screenPoint(button);
    // Starting outside makes the click bring the pointer onto the button, so entering is tried as
    // well as pressing.
    movePointer(screenPoint(&w.window, QPoint(150, 100)));
    click(centre);
    // Nothing is expected to happen, so there is no event to wait for and a fixed pause has to do.
    settle(200);
    EXPECT_TRUE(waitForScreenColor(centre, Qt::white));
    EXPECT_EQ(actions, 0);
    EXPECT_FALSE(button->mouseHovered());
    EXPECT_FALSE(button->mouseDown());
}

// A button that goes away in the middle of a press, or inside its own action (a window
// that closes), leaves no watch behind and nothing that fails at the next release.
TEST(ZRControlsOnScreenTest, ButtonGoneDuringPressOrAction)
{
    // The first run deletes the button between press and release, the second from its own clicked
    // slot while the release is being handled.
    for (bool duringAction : {false, true}) {
        SCOPED_TRACE(duringAction ? "inside its action" : "while pressed");
        TestWindow w(QSize(200, 120));
        // QPointer turns null when the button is deleted, so the conditions below can ask whether
        // it still exists without touching freed memory.
        QPointer<ZRHighlightButton> button = new ZRHighlightButton(&w.window);
        button->setGeometry(20, 20, 48, 48);
        button->setImage(solidImage(QSize(48, 48), Qt::white));
        int actions = 0;
        // In the first run the button is gone before the release and this slot must not run, which
        // leaves the count at 0. In the second it runs once.
        QObject::connect(button, &ZRHighlightButton::clicked, [&] {
            ++actions;
            delete button.data();
        });
        ASSERT_TRUE(showAndActivate(&w.window));
        const QPoint centre = screenPoint(button);
        movePointer(centre);
        pressButton();
        // The press has to reach the button before anything is deleted; otherwise the first run
        // would delete a button that was never pressed.
        ASSERT_TRUE(waitFor([&] { return button && button->mouseDown(); }));
        if (!duringAction)
            delete button.data();
        releaseButton();
        EXPECT_TRUE(waitFor([&] { return !button; }));
        // Gives a leftover watch the time to react to the release, should there be one.
        settle(100);
        EXPECT_EQ(actions, duringAction ? 1 : 0);

        // The window still takes presses and releases as before.
        auto* next = new ZRHighlightButton(&w.window);
        // The new button takes the exact place of the deleted one, so anything still bound to that
        // spot would get in the way of its click.
        next->setGeometry(20, 20, 48, 48);
        next->setImage(solidImage(QSize(48, 48), Qt::white));
        // A child added to a window that is already visible stays hidden until it is shown itself.
        next->show();
        int nextActions = 0;
        QObject::connect(next, &ZRHighlightButton::clicked, [&] { ++nextActions; });
        // The pointer still rests where the old button was. Moving it off and back lets the new
        // button see it enter.
        movePointer(screenPoint(&w.window, QPoint(150, 100)));
        click(centre);
        EXPECT_TRUE(waitFor([&] { return nextActions == 1; }));
    }
}

// The swatch and the text link change their looks under the pointer.
TEST(ZRControlsOnScreenTest, SwatchAndLinkHoverLooks)
{
    TestWindow w(QSize(260, 120));
    auto* swatch = new ZRColorButton(&w.window);
    swatch->setGeometry(20, 20, 20, 20);
    swatch->setColor(QColor(255, 0, 0));
    auto* link = new ZRBackButton(&w.window);
    // The width of 10 is a placeholder that setTitle replaces, so the link's size is read later,
    // when the screen is grabbed.
    link->setGeometry(80, 20, 10, 18);
    link->setTitle(QStringLiteral("Back"));
    ASSERT_TRUE(showAndActivate(&w.window));
    const QPoint away = screenPoint(&w.window, QPoint(200, 100));
    // The outermost column at half height, where the frame is drawn and the red fill does not
    // reach.
    const QPoint swatchEdge = screenPoint(swatch, QPoint(0, 10));
    movePointer(away);
    settle(100);
    // White must not appear here, so this wait is meant to run out; the short limit of 300 ms
    // keeps it from taking the default three seconds.
    EXPECT_FALSE(waitForScreenColor(swatchEdge, Qt::white, 3, 300));
    movePointer(screenPoint(swatch));
    EXPECT_TRUE(waitForScreenColor(swatchEdge, Qt::white)) << "white border under the pointer";
    EXPECT_TRUE(waitForScreenColor(screenPoint(swatch), QColor(255, 0, 0)));
    movePointer(away);
    // The hover has to end when the pointer leaves, without a click having taken place.
    EXPECT_TRUE(waitFor([&] { return !swatch->hovered(); }));

    // Counts the pixels of one colour in the link's area on the screen. The size is scaled from
    // points to pixels, so at ratio 2 a link 18 points high is grabbed as 36 rows.
    const auto linkPixels = [&](const QColor& colour) {
        const QImage shot = WindowTest::grabScreen(
            QRect(screenPoint(link, QPoint(0, 0)), (QSizeF(link->size()) * link->devicePixelRatioF()).toSize()));
        return WindowTest::countPixels(shot, colour, 5);
    };
    // The underline is a run of solid pixels in the title's colour.
    EXPECT_TRUE(waitFor([&] { return linkPixels(ZRBackButton::normalTitleColor()) > 10; }));
    movePointer(screenPoint(link));
    EXPECT_TRUE(waitFor([&] { return linkPixels(ZRBackButton::hoverTitleColor()) > 10; }));
    // Once the hover colour has appeared, none of the normal colour may be left: the whole title
    // changes together with its underline.
    EXPECT_EQ(linkPixels(ZRBackButton::normalTitleColor()), 0);
    movePointer(away);
    EXPECT_TRUE(waitFor([&] { return linkPixels(ZRBackButton::normalTitleColor()) > 10; }));
}

// The palette's tool buttons as one radio group, clicked as a person does: the clicked one
// shows the light-blue icon, the others the plain one, and the group acts on every click.
TEST(ZRControlsOnScreenTest, ClicksSelectOneToolOfTheGroup)
{
    TestWindow w(QSize(200, 120));
    // The tools get a parent of their own, because a group takes the direct children of its view
    // as members.
    auto* tools = new QWidget(&w.window);
    tools->setGeometry(10, 10, 180, 40);
    const QImage icon = solidImage(QSize(24, 24), Qt::white);
    const QColor blue = ZRHighlightButton::standardHoverTintColor();
    QList<ZRStateButton*> buttons;
    for (int i = 0; i < 3; ++i) {
        auto* b = new ZRStateButton(tools);
        b->setImage(icon);
        b->setOffImage(icon);
        // The blue icon is given as the on image, made with the same tint that a hover uses. This
        // matters for where the pointer rests when the colours are checked.
        b->setOnImage(ZRHighlightButton::imageTintedWithColor(icon, blue));
        b->setTag(i);
        b->setGeometry(10 + 40 * i, 8, 24, 24);
        buttons.append(b);
    }
    // Declared after the window, so the group is destroyed before the buttons it works on.
    ZRRadioGroupManager group;
    group.setGroupView(tools);
    // Selected before the signal is connected, so the list of actions starts empty.
    group.setSelectedItem(0);
    QList<int> actions;
    QObject::connect(&group, &ZRRadioGroupManager::triggered, [&](ZRRadioGroupManager* g) { actions.append(g->selectedItem()); });
    ASSERT_TRUE(showAndActivate(&w.window));
    const QPoint away = screenPoint(&w.window, QPoint(150, 100));

    // Each button has to reach its colour within the default three seconds; the first that does
    // not ends the check. Looking at all three catches a former selection that was left on.
    const auto showsSelection = [&](int selected) {
        for (int i = 0; i < 3; ++i) {
            if (!waitForScreenColor(screenPoint(buttons[i]), i == selected ? blue : QColor(Qt::white)))
                return false;
        }
        return true;
    };
    movePointer(away);
    EXPECT_TRUE(showsSelection(0));
    // Tool 1 is clicked twice in a row: the second click changes no look but must still add an
    // action.
    for (int target : {2, 1, 1, 0}) {
        click(screenPoint(buttons[target]));
        // A hovered button is drawn in the same light blue as a selected one, so the pointer has
        // to leave before the colours say anything about the selection.
        movePointer(away);
        EXPECT_TRUE(showsSelection(target)) << target;
    }
    EXPECT_EQ(actions, QList<int>({2, 1, 1, 0}));
    EXPECT_EQ(group.selectedItem(), 0);
}

// The panel's microphone toggle: each click flips the state, the badge follows.
TEST(ZRControlsOnScreenTest, ClickTogglesAnOnOffButton)
{
    TestWindow w(QSize(200, 120));
    auto* mic = new ZROnOffButton(&w.window);
    mic->setObjectName(QStringLiteral("micButn"));
    mic->setGeometry(20, 20, 24, 24);
    mic->setImage(HostResources::imageNamed(QStringLiteral("icon_mic")));
    // Flat colours replace the standard badges, so that one pixel tells On from Off.
    mic->setOnImage(solidImage(QSize(12, 12), Qt::green));
    mic->setOffImage(solidImage(QSize(12, 12), Qt::red));
    mic->setState(ZRButtonStateOn);
    // The button does not flip its own state; the slot does. If both did, the two changes would
    // cancel out and the badge would stay the same.
    QObject::connect(mic, &ZROnOffButton::clicked,
                     [mic] { mic->setState(mic->state() == ZRButtonStateOn ? ZRButtonStateOff : ZRButtonStateOn); });
    ASSERT_TRUE(showAndActivate(&w.window));

    // The badge covers points 12 to 23 both ways, so (18, 18) lies in its middle, while the clicks
    // go to (6, 6), on the icon itself.
    const QPoint badge = screenPoint(mic, QPoint(18, 18));
    EXPECT_TRUE(waitForScreenColor(badge, Qt::green));
    // Starting from On, three clicks give red, green and red, which leaves the state at Off.
    const QColor expected[] = {Qt::red, Qt::green, Qt::red};
    for (const QColor& colour : expected) {
        click(screenPoint(mic, QPoint(6, 6)));
        EXPECT_TRUE(waitForScreenColor(badge, colour)) << colour.name().toStdString();
    }
    EXPECT_EQ(mic->state(), ZRButtonStateOff);
}

TEST(ZRControlsOnScreenTest, FocusedButtonActsOnSpaceAndEnter)
{
    TestWindow w(QSize(200, 120));
    // Created before the button, and so ahead of it in the tab order: one Tab leads from the field
    // to the button.
    auto* field = new ZRNumericTextField(&w.window);
    field->setGeometry(20, 20, 60, 24);
    auto* button = new ZRStateButton(&w.window);
    button->setGeometry(100, 20, 24, 24);
    button->setImage(solidImage(QSize(24, 24), Qt::white));
    int actions = 0;
    QObject::connect(button, &ZRStateButton::clicked, [&] { ++actions; });
    ASSERT_TRUE(showAndActivate(&w.window));
    click(screenPoint(field));
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    // A click on the button does not take the keyboard from the field.
    click(screenPoint(button));
    // Waiting for the action first ensures that the click was handled before the focus is looked
    // at.
    ASSERT_TRUE(waitFor([&] { return actions == 1; }));
    EXPECT_TRUE(field->hasFocus());
    // Tab does give the button the focus, unlike the click.
    tapKey(XK_Tab);
    ASSERT_TRUE(waitFor([&] { return button->hasFocus(); }));
    // The count runs on from the click: 2 after Space, 3 after Return, 4 after Enter on the
    // keypad.
    tapKey(XK_space);
    EXPECT_TRUE(waitFor([&] { return actions == 2; }));
    tapKey(XK_Return);
    EXPECT_TRUE(waitFor([&] { return actions == 3; }));
    tapKey(XK_KP_Enter);
    EXPECT_TRUE(waitFor([&] { return actions == 4; }));
    // A key that acted on its press and again on its release would bring the count above 4 during
    // this pause.
    settle(100);
    EXPECT_EQ(actions, 4);
}

TEST(ZRControlsOnScreenTest, TypingAndPastingIntoTheFields)
{
    TestWindow w(QSize(260, 120));
    auto* numeric = new ZRNumericTextField(&w.window);
    numeric->setObjectName(QStringLiteral("widthTextField"));
    numeric->setGeometry(20, 20, 80, 24);
    // Both fields are limited to 4 characters. The length field leaves the outer spaces out of its
    // count, as the pastes below show.
    numeric->setAllowedMaxLength(4, true);
    auto* length = new ZRLengthLimitTextField(&w.window);
    length->setGeometry(120, 20, 80, 24);
    length->setAllowedMaxLength(4, true);
    ASSERT_TRUE(showAndActivate(&w.window));

    click(screenPoint(numeric));
    ASSERT_TRUE(waitFor([&] { return numeric->hasFocus(); }));
    // 1 and 2 go in, a and the minus are refused, 3 goes in, the dot and the space are refused, 4
    // makes it 1234, and 5 would be a fifth character.
    typeText(QStringLiteral("12a-3. 45"));
    EXPECT_TRUE(waitFor([&] { return numeric->text() == QStringLiteral("1234"); })) << numeric->text().toStdString();
    // The text is 1234 before the last key has been handled, so the check is repeated after a
    // pause to show that the 5 was refused.
    settle(100);
    EXPECT_EQ(numeric->text(), QStringLiteral("1234"));
    // Selecting all and deleting must pass the filter even though the result holds no digits.
    tapKey(XK_a, {XK_Control_L});
    tapKey(XK_BackSpace);
    EXPECT_TRUE(waitFor([&] { return numeric->text().isEmpty(); }));

    // A text set from code is not filtered, and Return still commits it.
    int commits = 0;
    QObject::connect(numeric, &QLineEdit::editingFinished, [&] { ++commits; });
    numeric->setText(QStringLiteral("12345"));
    tapKey(XK_Return);
    EXPECT_TRUE(waitFor([&] { return commits == 1; }));
    // The field is already over its limit with five digits, so a further one is refused.
    typeText(QStringLiteral("6"));
    settle(100);
    EXPECT_EQ(numeric->text(), QStringLiteral("12345"));
    // Deleting is still possible when the text is too long; otherwise the user could not get back
    // under the limit.
    tapKey(XK_BackSpace);
    EXPECT_TRUE(waitFor([&] { return numeric->text() == QStringLiteral("1234"); }));
    numeric->clear();

    // The spaces make the numeric field refuse the whole paste; it does not pick out the digits
    // between them.
    QApplication::clipboard()->setText(QStringLiteral(" 1920 "));
    tapKey(XK_v, {XK_Control_L});
    settle(150);
    EXPECT_EQ(numeric->text(), QString()) << "spaces are not digits";

    click(screenPoint(length));
    ASSERT_TRUE(waitFor([&] { return length->hasFocus(); }));
    // The same text is accepted here: it has six characters, but four without the outer spaces.
    // The spaces themselves stay in the field.
    tapKey(XK_v, {XK_Control_L});
    EXPECT_TRUE(waitFor([&] { return length->text() == QStringLiteral(" 1920 "); })) << length->text().toStdString();
    // With everything selected a paste would replace the old text, so its full length counts. The
    // refused paste must also leave the selected text in place.
    tapKey(XK_a, {XK_Control_L});
    QApplication::clipboard()->setText(QStringLiteral(" 12345"));
    tapKey(XK_v, {XK_Control_L});
    settle(150);
    EXPECT_EQ(length->text(), QStringLiteral(" 1920 ")) << "five characters after trimming";
}

// Writes down the focus reports of several fields in one list, as the field's name with + for
// gained and - for lost, so that their order can be compared too.
class FocusLog : public ZRNumericTextFieldDelegate {
public:
    void didBecomeFirstResponder(ZRNumericTextField* field) override { events.append(field->objectName() + "+"); }
    void didResignFirstResponder(ZRNumericTextField* field) override { events.append(field->objectName() + "-"); }
    QStringList events;
};

// Clicks and Tab move the focus between the size fields; another application taking the
// focus for a while is no change of the field's focus within its window.
TEST(ZRControlsOnScreenTest, FocusReportsFollowClicksAndTab)
{
    TestWindow w(QSize(260, 120));
    auto* width = new ZRNumericTextField(&w.window);
    width->setObjectName(QStringLiteral("width"));
    width->setGeometry(20, 20, 80, 24);
    auto* height = new ZRNumericTextField(&w.window);
    height->setObjectName(QStringLiteral("height"));
    height->setGeometry(120, 20, 80, 24);
    FocusLog log;
    width->setResponderDelegate(&log);
    height->setResponderDelegate(&log);
    ASSERT_TRUE(showAndActivate(&w.window));
    // Showing the window may already have given a field the focus. That is taken away and its
    // reports are dropped, so that the first click starts from an empty list.
    width->clearFocus();
    settle(50);
    log.events.clear();

    click(screenPoint(width));
    ASSERT_TRUE(waitFor([&] { return width->hasFocus(); }));
    tapKey(XK_Tab);
    ASSERT_TRUE(waitFor([&] { return height->hasFocus(); }));
    click(screenPoint(width));
    ASSERT_TRUE(waitFor([&] { return width->hasFocus(); }));
    // The field that loses the focus reports before the one that gains it, for Tab as well as for
    // a click.
    EXPECT_EQ(log.events, QStringList({"width+", "width-", "height+", "height-", "width+"}));

    // Activating another window needs a window manager; without one the test ends with the checks
    // above.
    if (WindowTest::windowManagerRunning()) {
        WindowTest::OtherWindow other(QRect(600, 400, 200, 150), QColor(200, 50, 50));
        ASSERT_TRUE(other.activate());
        // Without this wait the count below could be compared before our window has lost its
        // activation, and would prove nothing.
        ASSERT_TRUE(waitFor([&] { return !w.window.isActiveWindow(); }));
        settle(100);
        // No sixth entry may appear when the window goes inactive, nor when it becomes active
        // again further down: the field stays the focus widget of its window all along.
        EXPECT_EQ(log.events.size(), 5) << log.events.join(u' ').toStdString();
        w.window.activateWindow();
        ASSERT_TRUE(waitFor([&] { return w.window.isActiveWindow(); }));
        settle(100);
        EXPECT_EQ(log.events.size(), 5) << log.events.join(u' ').toStdString();
        EXPECT_TRUE(width->hasFocus());
    }
}

// A press on the panel's rounded body brings our window to the front while another
// application is active. (A window made non-activating cannot be brought forward this way:
// the manager never gives it the focus.)
TEST(ZRControlsOnScreenTest, PressOnRoundBackgroundActivates)
{
    if (!WindowTest::windowManagerRunning())
        GTEST_SKIP() << "activation goes through the window manager";
    QWidget panelWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // Shows the window without activating it, so that the activation seen later must come from the
    // press.
    panelWindow.setAttribute(Qt::WA_ShowWithoutActivating);
    panelWindow.resize(240, 90);
    panelWindow.move(200, 200);
    auto* body = new ZRRoundBackgroundView(&panelWindow);
    body->setGeometry(panelWindow.rect());
    body->setBackgroundColor(QColor::fromRgbF(0.04f, 0.576f, 0.384f, 1.0f));
    body->setXRadius(10);
    body->setYRadius(10);
    // The field covers x from 150 to 209, so the press at (40, 45) lands on the body and not on
    // the field.
    auto* field = new ZRNumericTextField(body);
    field->setGeometry(150, 30, 60, 24);

    WindowTest::OtherWindow other(QRect(700, 500, 200, 150), QColor(200, 50, 50));
    panelWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panelWindow));
    // The other window has to be active first; otherwise the press would have nothing to change.
    ASSERT_TRUE(other.activate());
    const unsigned long ours = WindowTest::windowOf(&panelWindow);

    click(screenPoint(body, QPoint(40, 45)));
    // Both sides have to agree: the X server names our window as the active one, and Qt has been
    // told of it.
    EXPECT_TRUE(waitFor([&] { return WindowTest::activeWindow() == ours && panelWindow.isActiveWindow(); }))
        << std::hex << WindowTest::activeWindow() << " " << ours;
    // Now the panel takes keys: a click into its field and digits typed land there.
    click(screenPoint(field));
    // Digits arriving in the field show that the panel has the keyboard and does not just look
    // active.
    typeText(QStringLiteral("720"));
    EXPECT_TRUE(waitFor([&] { return field->text() == QStringLiteral("720"); })) << field->text().toStdString();
}

// Every control in one panel-like window, for a person to look at; the screenshot is kept.
TEST(ZRControlsOnScreenTest, EveryControlTogether)
{
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground, false);
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    window.setPalette(palette);
    window.resize(560, 260);
    window.move(100, 100);

    auto* panel = new ZRRoundBackgroundView(&window);
    panel->setGeometry(10, 10, 540, 240);
    panel->setBackgroundColor(QColor::fromRgbF(0.04f, 0.576f, 0.384f, 1.0f));
    panel->setXRadius(10);
    panel->setYRadius(10);

    // The icons stand 34 points apart, 24 wide with a gap of 10. After seven of them x has gone
    // from 20 to 258, where the microphone button follows.
    const char* const icons[] = {"icon_screen", "icon_setting_arrow", "icon_webcam", "icon_capture", "icon_media",
                                 "icon_preference", "icon_stop"};
    QList<ZRHighlightButton*> buttons;
    int x = 20;
    for (const char* icon : icons) {
        auto* b = new ZRHighlightButton(panel);
        b->setImage(HostResources::imageNamed(QLatin1String(icon)));
        b->setGeometry(x, 12, 24, 24);
        buttons.append(b);
        x += 34;
    }
    // The looks are set from code because the one real pointer could hover a single button at
    // most: the capture icon is hovered, the media icon pressed, and the stop icon hovered in red.
    buttons[3]->setMouseHovered(true);                           // hovered
    buttons[4]->setMouseHovered(true), buttons[4]->setMouseDown(true); // pressed
    buttons[6]->setHoverTintColor(Qt::red);
    buttons[6]->setMouseHovered(true);

    auto* mic = new ZROnOffButton(panel);
    mic->setImage(HostResources::imageNamed(QStringLiteral("icon_mic")));
    mic->setGeometry(x, 12, 24, 24);
    mic->setState(ZRButtonStateOn);
    auto* draw = new ZROnOffButton(panel);
    draw->setImage(HostResources::imageNamed(QStringLiteral("icon_draw")));
    draw->setGeometry(x + 34, 12, 24, 24);
    draw->setState(ZRButtonStateOff);

    auto* width = new ZRNumericTextField(panel);
    width->setGeometry(20, 50, 60, 24);
    width->setText(QStringLiteral("1920"));
    // Lock and pause get no plain image, just one for each state, and the state chosen here
    // decides which is shown.
    auto* lock = new ZRStateButton(panel);
    lock->setGeometry(88, 50, 24, 24);
    lock->setOnImage(HostResources::imageNamed(QStringLiteral("icon_lock")));
    lock->setOffImage(HostResources::imageNamed(QStringLiteral("icon_unlock")));
    lock->setState(ZRButtonStateOn);
    auto* height = new ZRLengthLimitTextField(panel);
    height->setGeometry(120, 50, 60, 24);
    height->setText(QStringLiteral("1080"));
    auto* pause = new ZRStateButton(panel);
    pause->setGeometry(200, 50, 24, 24);
    pause->setOnImage(HostResources::imageNamed(QStringLiteral("icon_pause")));
    pause->setOffImage(HostResources::imageNamed(QStringLiteral("icon_resume")));
    pause->setState(ZRButtonStateOff);
    auto* level = new ZRAudioLevelIndicator(panel);
    level->setGeometry(240, 46, 8, 32);
    level->setNumberOfTickMarks(1);
    level->setDoubleValue(6);
    auto* back = new ZRBackButton(panel);
    back->setGeometry(270, 54, 10, 16);
    // Widens the button from the 10 points set above to fit the title.
    back->setTitle(QStringLiteral("Back to the converter"));

    // The palette: tools and sizes as one radio group each, the swatches as another.
    auto* tools = new QWidget(panel);
    tools->setGeometry(20, 90, 260, 30);
    const char* const toolIcons[] = {"icon_rect", "icon_ellipse", "icon_line", "icon_arrow", "icon_pen", "icon_markpen", "icon_text"};
    int tag = 0;
    for (const char* icon : toolIcons) {
        auto* b = new ZRStateButton(tools);
        const QImage image = HostResources::imageNamed(QLatin1String(icon));
        b->setImage(image);
        b->setOffImage(image);
        b->setOnImage(ZRHighlightButton::imageTintedWithColor(image, ZRHighlightButton::standardHoverTintColor()));
        b->setTag(tag);
        // The tag is also the column: tag 6 starts at 204 and ends at 227, inside the 260 points
        // of the parent.
        b->setGeometry(tag * 34, 3, 24, 24);
        ++tag;
    }
    ZRRadioGroupManager toolGroup;
    toolGroup.setGroupView(tools);
    // Tag 4 is the pen.
    toolGroup.setSelectedItem(4);

    auto* sizes = new QWidget(panel);
    sizes->setGeometry(290, 90, 140, 30);
    const char* const sizeIcons[] = {"icon_four_point", "icon_six_point", "icon_eight_point", "icon_ten_point"};
    tag = 0;
    for (const char* icon : sizeIcons) {
        auto* b = new ZRStateButton(sizes);
        // These buttons get one image and no on image; the state button tints it by itself when
        // the group turns it on.
        b->setImage(HostResources::imageNamed(QLatin1String(icon)));
        b->setTag(tag);
        b->setGeometry(tag * 34, 3, 24, 24);
        ++tag;
    }
    ZRRadioGroupManager sizeGroup;
    sizeGroup.setGroupView(sizes);
    sizeGroup.setSelectedItem(1);

    auto* swatches = new QWidget(panel);
    swatches->setGeometry(20, 130, 300, 26);
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 255), QColor(128, 0, 128), QColor(0, 0, 255),
                              QColor(0, 255, 0), QColor(255, 255, 0)};
    tag = 0;
    for (const QColor& colour : colours) {
        auto* s = new ZRColorButton(swatches);
        s->setColor(colour);
        s->setTag(tag);
        s->setGeometry(tag * 28, 3, 20, 20);
        ++tag;
    }
    ZRRadioGroupManager swatchGroup;
    swatchGroup.setGroupView(swatches);
    // Tag 3 is the blue swatch, whose frame and fill are checked in the screenshot.
    swatchGroup.setSelectedItem(3);

    // The frame's marks and handles, the pointer shape and the countdown, on the dark ground.
    const char* const others[] = {"icon_lefttop", "icon_righttop", "icon_leftbottom", "icon_rightbottom",
                                  "icon_resize", "cursor_resize", "icon_dragCross", "3-countdown", "countdown-ring"};
    x = 20;
    for (const char* name : others) {
        auto* label = new QLabel(panel);
        QImage image = HostResources::imageNamed(QLatin1String(name));
        // The width is compared in points, so a high-density image is not taken for a wide one.
        // Larger pictures are shrunk to fit their label.
        if (image.deviceIndependentSize().width() > 60)
            image = image.scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        label->setPixmap(QPixmap::fromImage(image));
        label->setGeometry(x, 166, 60, 64);
        x += 58;
    }

    ASSERT_TRUE(showAndActivate(&window));
    // The pixel checks below read one screenshot and do not wait, so everything has to be painted
    // before it is taken.
    settle(300);
    const qreal scale = window.devicePixelRatioF();
    const QImage screenshot = WindowTest::grabScreen(
        QRect(screenPoint(&window, QPoint(0, 0)), (QSizeF(window.size()) * scale).toSize()));
    const QString path = QStringLiteral(ZARKON_BINARY_DIR "/controls-screenshot.png");
    // Saved ahead of the pixel checks, so the picture is there to look at when one of them fails.
    ASSERT_TRUE(screenshot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
    const qreal ratio = qreal(screenshot.width()) / window.width();
    // Takes a position in window points and reads the pixel at the middle of that point, using the
    // ratio measured on the screenshot itself.
    const auto at = [&](QPoint p) {
        return screenshot.pixelColor(int((p.x() + 0.5) * ratio), int((p.y() + 0.5) * ratio)).rgb();
    };

    // The selected swatch shows its white frame, the round panel its cut corner.
    const QPoint blueSwatch = swatches->mapTo(&window, QPoint(3 * 28, 3));
    // The corner belongs to the white frame, and 10 points further in is the middle of the
    // 20-point swatch.
    EXPECT_EQ(at(blueSwatch), qRgb(255, 255, 255));
    EXPECT_EQ(at(blueSwatch + QPoint(10, 10)), qRgb(0, 0, 255));
    // The panel's rectangle starts at (10, 10), but with a radius of 10 the curve leaves that
    // corner out and the window's grey shows through. At (30, 10) the top edge is past the curve,
    // so the full green must begin right there.
    EXPECT_EQ(at(QPoint(10, 10)), qRgb(40, 40, 40));
    EXPECT_EQ(at(QPoint(30, 10)), QColor::fromRgbF(0.04f, 0.576f, 0.384f).rgb());
}

} // namespace
