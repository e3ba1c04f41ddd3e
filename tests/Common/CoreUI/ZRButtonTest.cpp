// The tint operation, the state, on-off, colour and back buttons, and the radio group.
#include "Common/CoreUI/ZRBackButton.h"
#include "Common/CoreUI/ZRColorButton.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZROnOffButton.h"
#include "Common/CoreUI/ZRRadioGroupManager.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "ControlsInput.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A 4 x 1 test icon: opaque black, half-covered black, transparent, opaque white.
QImage testIcon()
{
    // ARGB32 is not premultiplied, so the half-covered pixel keeps its colour and its alpha of 128
    // exactly as written.
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 128));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    image.setPixel(3, 0, qRgba(255, 255, 255, 255));
    return image;
}

QImage solidImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Compares all four channels, alpha included. The default tolerance of 1 allows for a round trip
// through premultiplied storage: at alpha 128 a channel of 109 is stored as 55 and comes back as
// 110.
bool sameColor(QRgb a, QRgb b, int tolerance = 1)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// A tint takes the shape from the icon's alpha and the colour from the tint alone, so the black
// and the white pixel must come out the same.
TEST(ZRButtonTest, TintKeepsCoverageAndReplacesColour)
{
    const QColor light = ZRHighlightButton::standardHoverTintColor();
    const QColor dark = ZRHighlightButton::standardPushTintColor();
    EXPECT_EQ(light.rgb(), qRgb(78, 186, 235)); // 0.306, 0.729, 0.922
    EXPECT_EQ(dark.rgb(), qRgb(27, 109, 159));  // 0.106, 0.429, 0.622

    struct Case {
        const char* what;
        QColor tint;
        QRgb expected[4]; // unpremultiplied
    };
    const Case cases[] = {
        {"light blue", light, {qRgba(78, 186, 235, 255), qRgba(78, 186, 235, 128), qRgba(0, 0, 0, 0), qRgba(78, 186, 235, 255)}},
        {"dark blue", dark, {qRgba(27, 109, 159, 255), qRgba(27, 109, 159, 128), qRgba(0, 0, 0, 0), qRgba(27, 109, 159, 255)}},
        {"red", QColor(255, 0, 0), {qRgba(255, 0, 0, 255), qRgba(255, 0, 0, 128), qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 255)}},
    };
    const QImage icon = testIcon();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings the result to the format of the expected values, whatever format the tint
        // returns.
        const QImage tinted = ZRHighlightButton::imageTintedWithColor(icon, c.tint).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(tinted.size(), icon.size());
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(sameColor(tinted.pixel(x, 0), c.expected[x]))
                << x << ": " << std::hex << tinted.pixel(x, 0) << " vs " << c.expected[x];
        // sameColor would let an alpha of 1 pass; the transparent pixel must stay at exactly 0.
        EXPECT_EQ(qAlpha(tinted.pixel(2, 0)), 0);
    }

    // An invalid colour means no tint and gives the icon back unchanged; a null image gives a null
    // image.
    const QImage untinted = ZRHighlightButton::imageTintedWithColor(icon, QColor());
    EXPECT_EQ(untinted, icon);
    EXPECT_TRUE(ZRHighlightButton::imageTintedWithColor(QImage(), light).isNull());
    // The source is never changed.
    EXPECT_EQ(icon, testIcon());

    // A high-density image keeps its ratio and every one of its pixels is tinted.
    QImage dense = solidImage(QSize(8, 8), Qt::black);
    // At ratio 2 these 8 x 8 pixels cover 4 x 4 points. A fill measured in points would stop at
    // pixel 3, which is why the far corner (7, 7) is the one checked.
    dense.setDevicePixelRatio(2.0);
    const QImage denseTinted = ZRHighlightButton::imageTintedWithColor(dense, light);
    EXPECT_EQ(denseTinted.devicePixelRatio(), 2.0);
    EXPECT_TRUE(sameColor(denseTinted.pixel(7, 7), light.rgba()));
}

// The hover image is there as soon as the image is set, the push image is not. It has to exist
// once the button has been painted with both flags set, and later tint changes must reach both.
TEST(ZRButtonTest, HighlightButtonDerivesItsImages)
{
    ZRHighlightButton button;
    EXPECT_EQ(button.hoverTintColor(), ZRHighlightButton::standardHoverTintColor());
    EXPECT_EQ(button.pushTintColor(), ZRHighlightButton::standardPushTintColor());
    const QImage icon = solidImage(QSize(24, 24), Qt::black);
    button.setImage(icon);
    EXPECT_TRUE(sameColor(button.hoverImage().pixel(5, 5), button.hoverTintColor().rgba()));
    EXPECT_TRUE(button.pushImage().isNull());

    // The stop button's red tints, given after its image, are the ones it shows.
    button.setMouseHovered(true);
    button.setMouseDown(true);
    button.resize(24, 24);
    // The grab is here for its painting; the picture itself is not used.
    button.grab();
    ASSERT_FALSE(button.pushImage().isNull());
    // Both derived images exist by now in the standard blues, so a setter that merely stored the
    // new colour would leave the old ones on show.
    button.setHoverTintColor(QColor(255, 0, 0));
    button.setPushTintColor(QColor(178, 24, 24));
    EXPECT_TRUE(sameColor(button.hoverImage().pixel(5, 5), qRgb(255, 0, 0)));
    EXPECT_TRUE(sameColor(ControlsInput::renderedPerPoint(&button).pixel(5, 5), qRgb(178, 24, 24)));

    // Removing the image must remove what was derived from it, or the button would go on showing
    // an icon it no longer has.
    button.setImage(QImage());
    EXPECT_TRUE(button.hoverImage().isNull());
}

// What the button draws for each look, read back from its own rendering.
TEST(ZRButtonTest, HighlightButtonLooks)
{
    struct Case {
        bool hovered, down;
        QColor expected;
    };
    const QColor stopRed(255, 0, 0);
    const QColor stopPressed(178, 24, 24);
    // The pressed look needs both flags. With down set but not hovered the button draws its plain
    // icon, so the push tint alone never decides the look.
    const Case cases[] = {
        {false, false, Qt::black},
        {true, false, stopRed},
        {true, true, stopPressed},
        {false, true, Qt::black},
    };
    for (const Case& c : cases) {
        ZRHighlightButton button;
        button.resize(24, 24);
        button.setHoverTintColor(stopRed);
        button.setPushTintColor(stopPressed);
        // The image is half the button's size. Centred, it covers points 6 to 17, so the sample at
        // (12, 12) falls inside it; drawn in the top-left corner it would end at 11 and the sample
        // would miss it.
        button.setImage(solidImage(QSize(12, 12), Qt::black));
        button.setMouseHovered(c.hovered);
        button.setMouseDown(c.down);
        const QImage drawn = ControlsInput::renderedPerPoint(&button);
        EXPECT_TRUE(sameColor(drawn.pixel(12, 12), c.expected.rgba())) << c.hovered << c.down;
    }
}

TEST(ZRButtonTest, StateButtonAlternatesBetweenTintedAndPlainIcon)
{
    const QImage icon = solidImage(QSize(24, 24), Qt::black);
    ZRStateButton button;
    button.setImage(icon);
    const QRgb blue = button.hoverTintColor().rgba();
    // No on or off image is given here, so the button makes the blue one itself and must remember
    // the plain one. Repeating the change shows that Off brings back the exact original and not an
    // icon that has been tinted before.
    for (int round = 0; round < 3; ++round) {
        button.setState(ZRButtonStateOn);
        EXPECT_TRUE(sameColor(button.image().pixel(3, 3), blue)) << round;
        // Going to On drops the hover and push images, which belonged to the previous icon.
        EXPECT_TRUE(button.hoverImage().isNull());
        EXPECT_TRUE(button.pushImage().isNull());
        button.setState(ZRButtonStateOff);
        EXPECT_EQ(button.image(), icon) << round;
    }

    // The palette's set-up: a red pressed tint shows on the image of the state it is in.
    ZRStateButton palette;
    palette.resize(24, 24);
    palette.setImage(icon);
    palette.setOffImage(icon);
    palette.setOnImage(solidImage(QSize(24, 24), Qt::green));
    // The tint is set before the state changes. It has to be applied to the green on image that is
    // shown later, and not just to the icon present now.
    palette.setPushTintColor(QColor(255, 0, 0));
    palette.setState(ZRButtonStateOn);
    EXPECT_TRUE(sameColor(ControlsInput::renderedPerPoint(&palette).pixel(4, 4), QColor(Qt::green).rgba()));
    // Both flags are needed for the pressed look, as in HighlightButtonLooks. Red replaces green
    // completely because a tint keeps nothing but the alpha.
    palette.setMouseHovered(true);
    palette.setMouseDown(true);
    EXPECT_TRUE(sameColor(ControlsInput::renderedPerPoint(&palette).pixel(4, 4), qRgb(255, 0, 0)));
    EXPECT_FALSE(palette.pushImage().isNull());
    palette.setState(ZRButtonStateMixed); // only redraws
    EXPECT_FALSE(palette.pushImage().isNull());
    EXPECT_EQ(palette.state(), ZRButtonStateMixed);
}

TEST(ZRButtonTest, OnOffButtonDrawsItsBadgeForOnAndOffOnly)
{
    // A new button already has both badge images. They are checked first and then replaced by flat
    // colours that a single pixel can identify.
    ZROnOffButton button;
    EXPECT_FALSE(button.onImage().isNull()) << "icon_on";
    EXPECT_FALSE(button.offImage().isNull()) << "icon_off";
    button.resize(24, 24);
    button.setImage(solidImage(QSize(24, 24), Qt::black));
    button.setOnImage(solidImage(QSize(12, 12), Qt::green));
    button.setOffImage(solidImage(QSize(12, 12), Qt::red));
    struct Case {
        int state;
        QColor badge;
    };
    // The 12 x 12 badge sits in the lower right quarter of the 24 x 24 button, points 12 to 23
    // both ways. So (12, 12) is its first point, (11, 11) lies just outside it and (5, 18) to its
    // left. Mixed draws no badge, and there the black icon shows at all four points.
    for (const Case& c : {Case{ZRButtonStateOn, Qt::green}, Case{ZRButtonStateOff, Qt::red}, Case{ZRButtonStateMixed, Qt::black}}) {
        button.setState(c.state);
        const QImage drawn = ControlsInput::renderedPerPoint(&button);
        EXPECT_TRUE(sameColor(drawn.pixel(18, 18), c.badge.rgba())) << c.state;
        EXPECT_TRUE(sameColor(drawn.pixel(12, 12), c.badge.rgba())) << c.state;
        EXPECT_TRUE(sameColor(drawn.pixel(11, 11), QColor(Qt::black).rgba())) << c.state;
        EXPECT_TRUE(sameColor(drawn.pixel(5, 18), QColor(Qt::black).rgba())) << c.state;
    }
}

TEST(ZRButtonTest, ColorButtonSwatchAndBorder)
{
    // The swatch is rendered together with a black parent, so that the brightness of its frame is
    // measured against a known ground.
    QWidget dark;
    dark.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    dark.setPalette(palette);
    auto* swatch = new ZRColorButton(&dark);
    swatch->setGeometry(0, 0, 20, 20);
    swatch->setColor(QColor(0, 0, 255));
    dark.resize(20, 20);
    EXPECT_EQ(swatch->state(), ZRButtonStateOff);

    QImage drawn = ControlsInput::renderedPerPoint(&dark);
    EXPECT_TRUE(sameColor(drawn.pixel(10, 10), qRgb(0, 0, 255)));
    EXPECT_TRUE(sameColor(drawn.pixel(2, 10), qRgb(0, 0, 255)));
    // Neither the blue fill nor the black ground has any red, so red in columns 0 and 1 can come
    // from the frame alone. Taking the larger of the two leaves open how the frame's edge is
    // spread over them, while the limit of 200 rules out the white frame of the On state.
    EXPECT_LT(qRed(drawn.pixel(0, 10)), 200) << "no white frame when off";
    EXPECT_GT(std::max(qRed(drawn.pixel(0, 10)), qRed(drawn.pixel(1, 10))), 40) << "the light-grey frame";

    swatch->setState(ZRButtonStateOn);
    drawn = ControlsInput::renderedPerPoint(&dark);
    // The On frame reaches the outermost points, the top right corner (19, 0) included, and leaves
    // the fill in the middle as it was.
    EXPECT_TRUE(sameColor(drawn.pixel(0, 10), qRgb(255, 255, 255), 2));
    EXPECT_TRUE(sameColor(drawn.pixel(19, 0), qRgb(255, 255, 255), 2));
    EXPECT_TRUE(sameColor(drawn.pixel(10, 10), qRgb(0, 0, 255)));
}

TEST(ZRButtonTest, BackButtonIsAsWideAsItsTitlePlusTen)
{
    // Setting the title replaces the width of 300 and leaves position and height alone. The empty
    // title goes through the same rule.
    for (const QString& title : {QStringLiteral("Back"), QStringLiteral("Back to the converter"), QString()}) {
        ZRBackButton button;
        button.setGeometry(7, 9, 300, 17);
        button.setTitle(title);
        EXPECT_EQ(button.geometry().topLeft(), QPoint(7, 9));
        EXPECT_EQ(button.height(), 17);
        // The sum is rounded up, so a title 23.4 wide gives a button of 34 and the text is not cut
        // off.
        EXPECT_EQ(button.width(), int(std::ceil(ZRBackButton::titleWidth(title) + 10.0))) << title.toStdString();
        EXPECT_FALSE(button.showsHoverTitle());
    }
    EXPECT_EQ(ZRBackButton::titleFont().pointSizeF(), 10.0);
    EXPECT_TRUE(ZRBackButton::titleFont().underline());
    EXPECT_EQ(ZRBackButton::normalTitleColor().rgb(), qRgb(217, 217, 217));
    EXPECT_EQ(ZRBackButton::hoverTitleColor().rgb(), qRgb(78, 186, 235));
}

// Three state buttons tagged 10, 11 and 12 and a label under one view, with a group over them. The
// view is declared first and so destroyed last: the group is gone before the view deletes the
// buttons.
struct RadioFixture {
    QWidget view;
    ZRStateButton* buttons[3];
    QLabel* label;
    ZRRadioGroupManager group;
    QList<int> actions;

    RadioFixture()
    {
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new ZRStateButton(&view);
            buttons[i]->setTag(10 + i);
            buttons[i]->setImage(solidImage(QSize(8, 8), Qt::black));
        }
        // A direct child that is no button, so that the count of three members below also shows
        // that the group passes it over.
        label = new QLabel(&view);
        group.setGroupView(&view);
        // Records what the group reports as selected at the moment of the signal. The selection
        // must therefore be updated before the signal goes out, or a click on tag 12 would log the
        // previous tag.
        QObject::connect(&group, &ZRRadioGroupManager::triggered, [this](ZRRadioGroupManager* g) {
            EXPECT_EQ(g, &group);
            actions.append(g->selectedItem());
        });
    }
    QList<int> states() const { return {buttons[0]->state(), buttons[1]->state(), buttons[2]->state()}; }
};

TEST(ZRButtonTest, RadioGroupKeepsOneButtonOn)
{
    RadioFixture f;
    EXPECT_EQ(f.group.memberButtons().size(), 3);

    struct Step {
        // The steps run on one fixture, so each starts from the state the last one left, and
        // actions lists everything logged so far.
        int click;       // index of the clicked button, or -1
        int selectTag;   // used when click is -1
        QList<int> states;
        int selectedItem;
        QList<int> actions;
    };
    // Selecting from code changes the states without an action, while a click on button 2, tag 12,
    // logs 12. Selecting the unknown tag 99 turns all the buttons off and is still kept as the
    // selected item; the click after it works as usual.
    const Step steps[] = {
        {-1, 11, {0, 1, 0}, 11, {}},
        {2, 0, {0, 0, 1}, 12, {12}},
        {2, 0, {0, 0, 1}, 12, {12, 12}}, // the selected one again: still an action
        {0, 0, {1, 0, 0}, 10, {12, 12, 10}},
        {-1, 99, {0, 0, 0}, 99, {12, 12, 10}}, // no button has that tag
        {1, 0, {0, 1, 0}, 11, {12, 12, 10, 11}},
    };
    for (const Step& s : steps) {
        if (s.click >= 0)
            f.buttons[s.click]->sendAction();
        else
            f.group.setSelectedItem(s.selectTag);
        EXPECT_EQ(f.states(), s.states);
        EXPECT_EQ(f.group.selectedItem(), s.selectedItem);
        EXPECT_EQ(f.actions, s.actions);
    }
    // A button that was already on when clicked is not set again (its images stay).
    f.buttons[1]->setMouseHovered(true);
    // Painting the hovered button makes sure its hover image exists before the click. Setting the
    // state to On again would clear it, which is how an unwanted second setState would be noticed.
    f.buttons[1]->grab();
    ASSERT_FALSE(f.buttons[1]->hoverImage().isNull());
    f.group.buttonClicked(f.buttons[1]);
    EXPECT_FALSE(f.buttons[1]->hoverImage().isNull());
}

TEST(ZRButtonTest, RadioGroupOfColourSwatchesLeavesOtherChildrenAlone)
{
    QWidget view;
    // These children live on the stack below their parent, so they are destroyed before it and it
    // has nothing left to delete.
    ZRColorButton red(&view), blue(&view);
    red.setTag(0);
    blue.setTag(3);
    QWidget inner(&view);
    ZRColorButton nested(&inner); // not a direct child: not a member
    // Carries the same tag as blue and starts as Mixed, so the group would change its state
    // whether it selected or deselected it.
    nested.setTag(3);
    nested.setState(ZRButtonStateMixed);
    ZRRadioGroupManager group;
    group.setGroupView(&view);
    group.setSelectedItem(3);
    EXPECT_EQ(red.state(), ZRButtonStateOff);
    EXPECT_EQ(blue.state(), ZRButtonStateOn);
    EXPECT_EQ(nested.state(), ZRButtonStateMixed);
    red.sendAction();
    EXPECT_EQ(red.state(), ZRButtonStateOn);
    EXPECT_EQ(blue.state(), ZRButtonStateOff);
    EXPECT_EQ(group.selectedItem(), 0);
}

// What a layout file sets goes through the properties.
TEST(ZRButtonTest, LayoutFilesSetTheControlsProperties)
{
    // setProperty returns true just for a property the class declares; for an unknown name it adds
    // a dynamic one and returns false. The results are checked so that a renamed property does not
    // go unnoticed.
    ZRHighlightButton stop;
    stop.setImage(solidImage(QSize(8, 8), Qt::black));
    EXPECT_TRUE(stop.setProperty("hoverTintColor", QColor(255, 0, 0)));
    EXPECT_TRUE(stop.setProperty("pushTintColor", QColor(178, 24, 24)));
    EXPECT_TRUE(stop.setProperty("tag", 7));
    EXPECT_EQ(stop.pushTintColor(), QColor(178, 24, 24));
    // The hover image made from the black icon has to follow a tint that arrives by property, as
    // it does with the setter.
    EXPECT_TRUE(sameColor(stop.hoverImage().pixel(1, 1), qRgb(255, 0, 0)));
    EXPECT_EQ(stop.tag(), 7);

    ZRColorButton swatch;
    EXPECT_TRUE(swatch.setProperty("color", QColor(0, 255, 255)));
    EXPECT_EQ(swatch.color(), QColor(0, 255, 255));

    ZRBackButton back;
    EXPECT_TRUE(back.setProperty("title", QStringLiteral("Back")));
    // The title property must resize the button as setTitle does.
    EXPECT_EQ(back.width(), int(std::ceil(ZRBackButton::titleWidth(QStringLiteral("Back")) + 10.0)));
}

TEST(ZRButtonTest, ButtonsAreNamedForAssistiveTools)
{
    // The object name serves as the accessible name until one is set explicitly. The second rename
    // has to replace the first name, and the last one must not replace "Stop", so the button must
    // tell a name it derived from one it was given.
    ZRHighlightButton button;
    button.setObjectName(QStringLiteral("recordButn"));
    EXPECT_EQ(button.accessibleName(), "recordButn");
    button.setObjectName(QStringLiteral("stopButn"));
    EXPECT_EQ(button.accessibleName(), "stopButn");
    // Asks through Qt's accessibility interface as well, since that is where assistive tools get
    // the name and the role.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "stopButn");
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    button.setAccessibleName(QStringLiteral("Stop"));
    button.setObjectName(QStringLiteral("other"));
    EXPECT_EQ(button.accessibleName(), "Stop");
}

} // namespace
