// Displays read from the test X server, geometry conversions, EDID names and still images.
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XImageGrabber.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

#include "Platform/X11/XlibSafe.h"

namespace {
// A client connection of the test's own, as another program on the desktop would have.
class TestDisplay {
public:
    // A null name makes Xlib take the server from DISPLAY. The result is null if the connection
    // fails, which some tests check before they use it.
    TestDisplay() : m_display(XOpenDisplay(nullptr)) {}
    ~TestDisplay()
    {
        // XCloseDisplay must not be given null. Closing also destroys the windows this client
        // created, but properties set on the root window outlive the connection, so a test that
        // sets them has to remove them itself.
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* get() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the
    // element type; a vector of 32-bit integers would be misread there.
    void setCardinals(const char* property, const std::vector<long>& values) const
    {
        XChangeProperty(m_display, root(), atom(property), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
        // Screen reads through another connection. The round trip makes sure the server has
        // handled the change before the test goes on to read it.
        XSync(m_display, False);
    }
    void setString(Atom property, const QByteArray& text) const
    {
        XChangeProperty(m_display, root(), property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.constData()), int(text.size()));
        XSync(m_display, False);
    }
    void remove(Atom property) const
    {
        XDeleteProperty(m_display, root(), property);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// A red 64x48 override-redirect window at (100, 200), not yet mapped.
Window createRedWindow(const TestDisplay& x)
{
    XSetWindowAttributes attributes {};
    // Override-redirect keeps a window manager from moving or framing the window, so the pixel
    // positions the tests expect hold. The server paints the background itself, so no expose event
    // has to be handled.
    attributes.override_redirect = True;
    attributes.background_pixel = 0xff0000;
    return XCreateWindow(x.get(), x.root(), 100, 200, 64, 48, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWOverrideRedirect | CWBackPixel, &attributes);
}

// Builds a 128-byte EDID base block with its fixed header and up to four 18-byte descriptors, at
// offsets 54, 72, 90 and 108. A fifth would run past the end. The first three bytes of each stay
// zero, which marks a display descriptor rather than a timing; the tag is at +3 and the text at
// +5.
QByteArray edidWithDescriptors(const std::vector<std::pair<unsigned char, QByteArray>>& descriptors)
{
    QByteArray edid(128, '\0');
    const char header[] = {0x00, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0x00};
    edid.replace(0, 8, QByteArray(header, 8));
    int offset = 54;
    for (const auto& [tag, text] : descriptors) {
        edid[offset + 3] = char(tag);
        QByteArray body = text.left(13);
        // Text shorter than its 13-byte field ends in a newline and is padded with spaces: "LG"
        // becomes "LG", a newline and ten spaces. Text of exactly 13 bytes has no terminator.
        if (body.size() < 13)
            body += '\n';
        body = body.leftJustified(13, ' ');
        edid.replace(offset + 5, 13, body);
        offset += 18;
    }
    return edid;
}
} // namespace

TEST(Screen, ReadsTheTestServersOneMonitor)
{
    const QList<Screen> screens = Screen::screens();
    ASSERT_EQ(screens.size(), 1);
    const Screen& s = screens.first();
    EXPECT_NE(s.displayId(), 0u);
    EXPECT_EQ(s.frame(), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(s.visibleFrame(), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(s.backingScaleFactor(), 1.0);
    EXPECT_EQ(s.xGeometry(), QRect(0, 0, 1920, 1080));
    // Xvfb's output has no EDID.
    EXPECT_FALSE(s.displayName().has_value());

    ASSERT_TRUE(Screen::mainScreen().has_value());
    EXPECT_EQ(Screen::mainScreen()->displayId(), s.displayId());
    ASSERT_TRUE(Screen::screen(s.displayId()).has_value());
    EXPECT_EQ(*Screen::screen(s.displayId()), s);
    // An id that no listed display has gives no value, and so does 0 below, which the check above
    // rules out as a real id.
    EXPECT_FALSE(Screen::screen(s.displayId() + 12345).has_value());
    EXPECT_FALSE(Screen::screen(0).has_value());
    EXPECT_FALSE(screenNameForDisplay(s.displayId() + 12345).has_value());
}

TEST(Screen, DisplayIdIsTheMonitorsFirstOutput)
{
    TestDisplay x;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(x.get(), x.root(), True, &count);
    ASSERT_GE(count, 1);
    // A monitor without outputs falls back to its name atom. The value is copied out here because
    // the array is released on the next line.
    const quint32 expected = quint32(monitors[0].noutput > 0 ? monitors[0].outputs[0] : monitors[0].name);
    XRRFreeMonitors(monitors);
    EXPECT_EQ(Screen::mainScreen()->displayId(), expected);
}

TEST(Screen, BackingScaleFollowsXftDpi)
{
    TestDisplay x;
    struct Case {
        QByteArray resources; // empty: no resource database
        double scale;
    };
    // The scale is dpi over 96 in whole steps and at least 1: 192 gives 2 and 288 gives 3, while
    // 144 (1.5) and 72 (0.75) both give 1. Text that is no number counts as 1, and the entry may
    // stand anywhere in the database.
    const Case cases[] = {
        {"", 1.0},
        {"Xft.dpi:\t96\n", 1.0},
        {"Xft.antialias:\t1\nXft.dpi:\t144\n", 1.0},
        {"Xft.dpi:\t192\nXft.hinting:\t1\n", 2.0},
        {"Xft.dpi: 288\n", 3.0},
        {"Xft.dpi:\t72\n", 1.0},
        {"Xft.dpi:\tlots\n", 1.0},
    };
    for (const Case& c : cases) {
        // An empty entry deletes the property, which is a different state from a property holding
        // an empty string.
        if (c.resources.isEmpty())
            x.remove(XA_RESOURCE_MANAGER);
        else
            x.setString(XA_RESOURCE_MANAGER, c.resources);
        // Nothing waits for an event between the change and this call, so the call itself has to
        // see the new resources.
        const std::optional<Screen> s = Screen::mainScreen();
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->backingScaleFactor(), c.scale) << c.resources.constData();
        // The frame is in points and shrinks with the scale, to 640x360 at 3, while the X geometry
        // below stays in pixels.
        EXPECT_EQ(s->frame(), QRectF(0, 0, 1920 / c.scale, 1080 / c.scale)) << c.resources.constData();
        EXPECT_EQ(s->xGeometry(), QRect(0, 0, 1920, 1080));
    }
    // The property sits on the root window and would change the scale seen by later tests.
    x.remove(XA_RESOURCE_MANAGER);
}

TEST(Screen, VisibleFrameComesFromTheCurrentDesktopsWorkArea)
{
    TestDisplay x;
    // Desktop 0: a 30-pixel panel at the top; desktop 1: a 48-pixel dock at the bottom.
    x.setCardinals("_NET_WORKAREA", {0, 30, 1920, 1050, 0, 0, 1920, 1032});
    x.setCardinals("_NET_CURRENT_DESKTOP", {0});
    EXPECT_EQ(Screen::mainScreen()->visibleFrame(), QRectF(0, 0, 1920, 1050));
    x.setCardinals("_NET_CURRENT_DESKTOP", {1});
    // Each desktop has four numbers, x, y, width and height, with y down. Flipped to y up, desktop
    // 1 starts at 1080 - 0 - 1032 = 48, above the dock; desktop 0 starts at 1080 - 30 - 1050 = 0.
    EXPECT_EQ(Screen::mainScreen()->visibleFrame(), QRectF(0, 48, 1920, 1032));
    // A desktop number beyond the list falls back to the first work area.
    x.setCardinals("_NET_CURRENT_DESKTOP", {7});
    EXPECT_EQ(Screen::mainScreen()->visibleFrame(), QRectF(0, 0, 1920, 1050));
    x.remove(x.atom("_NET_WORKAREA"));
    x.remove(x.atom("_NET_CURRENT_DESKTOP"));
    // Without a work area the visible frame is the whole display.
    EXPECT_EQ(Screen::mainScreen()->visibleFrame(), QRectF(0, 0, 1920, 1080));
    // The frame never moves with the work area.
    EXPECT_EQ(Screen::mainScreen()->frame(), QRectF(0, 0, 1920, 1080));
}

TEST(Screen, FlipsBetweenTheTwoVerticalConventions)
{
    const Screen s(1, QString(), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900), 2.0, QRect(0, 0, 2880, 1800));
    struct Case {
        QRectF in, out;
    };
    // The flip is y' = height - y - h with the frame's height in points (900), not pixels (1800):
    // 900 - 100 - 300 = 500. Rectangles beyond the display are not clipped, so 900 - 850 - 100
    // gives -50.
    const Case cases[] = {
        {{100, 100, 400, 300}, {100, 500, 400, 300}},
        {{0, 0, 1440, 900}, {0, 0, 1440, 900}},
        {{0, 0, 0, 0}, {0, 900, 0, 0}},
        {{-20, 850, 10.5, 100}, {-20, -50, 10.5, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.systemRectToScreenRect(c.in), c.out);
        EXPECT_EQ(s.screenRectToSystemRect(c.out), c.in);
        // The formula is its own inverse, so a round trip returns the same rectangle.
        EXPECT_EQ(s.screenRectToSystemRect(s.systemRectToScreenRect(c.in)), c.in);
    }
    // Only the frame's height matters, not where the display sits on the desktop.
    const Screen right(2, QString(), QRectF(1440, -300, 1920, 1200), {}, 1.0, QRect(2880, 0, 1920, 1200));
    // 1200 - 100 - 300 = 800; the origin at (1440, -300) plays no part.
    EXPECT_EQ(right.systemRectToScreenRect({100, 100, 400, 300}), QRectF(100, 800, 400, 300));
}

TEST(Screen, ConvertsXSpaceThroughTheMainDisplay)
{
    // Main: 1440x900 points at 2x; a 1920x1080 display to its right, top edges aligned.
    const Screen main(10, QString(), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900), 2.0, QRect(0, 0, 2880, 1800));
    const Screen other(20, QString(), QRectF(1440, -180, 960, 540), QRectF(), 2.0, QRect(2880, 0, 1920, 1080));
    // Replaces the server's displays for all later Screen calls until nullopt is set at the end of
    // the test.
    Screen::setScreensForTesting(QList<Screen> {main, other});
    struct Case {
        QRect x;
        QRectF screen;
    };
    // Pixels are halved by the main display's scale, then flipped against its 900 points. The
    // second case is 50 points high, so y is 900 - 0 - 50 = 850; the third is 540 high and gives
    // 900 - 0 - 540 = 360.
    const Case cases[] = {
        {{0, 0, 2880, 1800}, {0, 0, 1440, 900}},
        {{0, 0, 200, 100}, {0, 850, 100, 50}},
        {{2880, 0, 1920, 1080}, {1440, 360, 960, 540}},
        {{100, 1700, 20, 100}, {50, 0, 10, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Screen::xRectToScreenRect(c.x), c.screen);
        EXPECT_EQ(Screen::screenRectToXRect(c.screen), c.x);
        // In y-up space the top edge is y + height, which QRectF calls bottom(). X's top-left
        // corner (0, 0) of the second case therefore maps to (0, 850 + 50) = (0, 900).
        EXPECT_EQ(Screen::xPointToScreenPoint(QPointF(c.x.topLeft())), QPointF(c.screen.x(), c.screen.bottom()));
        EXPECT_EQ(Screen::screenPointToXPoint(QPointF(c.screen.x(), c.screen.bottom())), QPointF(c.x.topLeft()));
    }
    EXPECT_EQ(Screen::mainScreen()->displayId(), 10u);
    EXPECT_EQ(Screen::screen(20)->frame(), other.frame());
    EXPECT_FALSE(Screen::screen(30).has_value());
    // Goes back to the server's own list; the count below confirms it.
    Screen::setScreensForTesting(std::nullopt);
    EXPECT_EQ(Screen::screens().size(), 1);
}

TEST(Screen, NamesComeFromTheTestListsProductNames)
{
    Screen::setScreensForTesting(QList<Screen> {
        Screen(5, QStringLiteral("DELL U2720Q"), QRectF(0, 0, 100, 100), {}, 1, QRect(0, 0, 100, 100)),
        Screen(6, QString(), QRectF(100, 0, 100, 100), {}, 1, QRect(100, 0, 100, 100)),
    });
    EXPECT_EQ(Screen::screen(5)->displayName(), std::optional<QString>(QStringLiteral("DELL U2720Q")));
    EXPECT_EQ(screenNameForDisplay(5), std::optional<QString>(QStringLiteral("DELL U2720Q")));
    // A null product name reads as no name at all, the same answer an unknown display id gets
    // below.
    EXPECT_FALSE(Screen::screen(6)->displayName().has_value());
    EXPECT_FALSE(screenNameForDisplay(7).has_value());
    Screen::setScreensForTesting(std::nullopt);
}

TEST(Screen, ReadsTheMonitorNameOfAnEdidBlock)
{
    struct Case {
        const char* label;
        QByteArray edid;
        std::optional<QString> name;
    };
    QByteArray badHeader = edidWithDescriptors({{0xFC, "LG HDR 4K"}});
    // Breaks the second byte of the fixed header, so the block is refused although its name
    // descriptor is intact.
    badHeader[1] = 0;
    QByteArray notDisplayDescriptor = edidWithDescriptors({{0xFC, "LG HDR 4K"}});
    // This is the first descriptor's first byte. The name tag is still in place at byte 57, so a
    // reader that looked at the tag alone would return a name here.
    notDisplayDescriptor[54] = 0x3a; // a detailed timing, whatever its bytes 3..
    // The cases cover a name in the first, third and fourth descriptor and one that fills its
    // field without a newline. The short block is cut to 100 bytes: its name at bytes 59 to 71
    // survives, yet a block under 128 bytes gives none.
    const Case cases[] = {
        {"plain", edidWithDescriptors({{0xFC, "LG HDR 4K"}}), QStringLiteral("LG HDR 4K")},
        {"after serial and range", edidWithDescriptors({{0xFF, "SN12345"}, {0xFD, "xx"}, {0xFC, "DELL P2419H"}}),
         QStringLiteral("DELL P2419H")},
        {"thirteen characters", edidWithDescriptors({{0xFC, "ABCDEFGHIJKLM"}}), QStringLiteral("ABCDEFGHIJKLM")},
        {"last descriptor", edidWithDescriptors({{0xFF, "1"}, {0xFE, "2"}, {0xFD, "3"}, {0xFC, "LAST"}}),
         QStringLiteral("LAST")},
        {"no name descriptor", edidWithDescriptors({{0xFF, "SN12345"}}), std::nullopt},
        {"blank name", edidWithDescriptors({{0xFC, ""}}), std::nullopt},
        {"timing block", notDisplayDescriptor, std::nullopt},
        {"bad header", badHeader, std::nullopt},
        {"short block", edidWithDescriptors({{0xFC, "LG"}}).left(100), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Screen::productNameFromEdid(c.edid), c.name) << c.label;
}

TEST(Screen, CapturesWhatIsOnTheDisplay)
{
    TestDisplay x;
    ASSERT_NE(x.get(), nullptr);
    // The red window, its right half a blue child.
    const Window window = createRedWindow(x);
    // The child starts at x 32 inside the window, so on the display red covers columns 100 to 131
    // and blue 132 to 163.
    const Window child = XCreateSimpleWindow(x.get(), window, 32, 0, 32, 48, 0, 0, 0x0000ff);
    // A mapped child stays invisible until its parent is mapped, so both halves appear together.
    XMapWindow(x.get(), child);
    XMapRaised(x.get(), window);
    XSync(x.get(), False);

    const Screen s = *Screen::mainScreen();
    // Type 1 takes the whole display and needs no rectangle; type 0, used below, takes the given
    // one, in points with y down.
    const QImage whole = s.captureScreen(1, {});
    ASSERT_EQ(whole.size(), QSize(1920, 1080));
    EXPECT_EQ(whole.format(), QImage::Format_RGB32);
    EXPECT_EQ(whole.pixel(110, 210), qRgb(255, 0, 0));
    EXPECT_EQ(whole.pixel(140, 240), qRgb(0, 0, 255));

    struct Case {
        QRectF rect;
        QSize size;
        QPoint redAt, blueAt; // (-1, -1): not in the image
    };
    // The second case straddles the colour border: column 131 is red and 132 blue.
    const Case cases[] = {
        {{100, 200, 64, 48}, {64, 48}, {0, 0}, {63, 47}},
        {{131, 220, 2, 1}, {2, 1}, {0, 0}, {1, 0}},
        // Clipped to the display.
        {{1900, 1070, 50, 50}, {20, 10}, {-1, -1}, {-1, -1}},
        // Fractional edges grow to whole pixels.
        {{100.5, 200.5, 10, 10}, {11, 11}, {0, 0}, {-1, -1}},
    };
    // Expected sizes come from the covered pixels: 1900 to 1920 by 1070 to 1080 leaves 20x10, and
    // 100.5 to 110.5 widens to 100 to 111, which is 11.
    for (const Case& c : cases) {
        const QImage part = s.captureScreen(0, c.rect);
        ASSERT_EQ(part.size(), c.size) << c.rect.x();
        if (c.redAt.x() >= 0) {
            EXPECT_EQ(part.pixel(c.redAt), qRgb(255, 0, 0));
        }
        if (c.blueAt.x() >= 0) {
            EXPECT_EQ(part.pixel(c.blueAt), qRgb(0, 0, 255));
        }
    }
    // No image for another region type, an area off the display or an empty one.
    EXPECT_TRUE(s.captureScreen(2, {100, 200, 64, 48}).isNull());
    EXPECT_TRUE(s.captureScreen(-1, {100, 200, 64, 48}).isNull());
    EXPECT_TRUE(s.captureScreen(0, {2000, 0, 50, 50}).isNull());
    EXPECT_TRUE(s.captureScreen(0, {10, 10, 0, 0}).isNull());
    // Empty bounds give no image, whatever the type.
    const Screen gone(99, QString(), QRectF(), QRectF(), 1.0, QRect());
    EXPECT_TRUE(gone.captureScreen(1, {}).isNull());
    EXPECT_TRUE(gone.captureScreen(0, {0, 0, 10, 10}).isNull());

    // Both grab paths give the same pixels.
    XImageGrabber shm(x.get(), true), plain(x.get(), false);
    // Without this check both grabbers could take the plain path, and the comparison below would
    // prove nothing.
    EXPECT_TRUE(shm.usesSharedMemory());
    EXPECT_FALSE(plain.usesSharedMemory());
    // The area reaches 10 pixels beyond the window on each side, so the background is compared as
    // well.
    const QImage a = shm.grab(x.root(), QRect(90, 190, 84, 68));
    const QImage b = plain.grab(x.root(), QRect(90, 190, 84, 68));
    ASSERT_EQ(a.size(), QSize(84, 68));
    EXPECT_EQ(a, b);
    // The shared segment is reused for a second grab of the same size, and renewed for another size.
    EXPECT_EQ(shm.grab(x.root(), QRect(90, 190, 84, 68)), a);
    EXPECT_EQ(shm.grab(x.root(), QRect(100, 200, 1, 1)).pixel(0, 0), qRgb(255, 0, 0));

    // Destroying the parent destroys the blue child with it.
    XDestroyWindow(x.get(), window);
    XSync(x.get(), False);
}

// An overlay's still image goes into the buffer of the one before once that is let go, and
// never into one a window still draws.
TEST(Screen, StillImagesReuseOnlyABufferNobodyHolds)
{
    TestDisplay x;
    ASSERT_NE(x.get(), nullptr);
    const Window window = createRedWindow(x);
    XMapRaised(x.get(), window);
    XSync(x.get(), False);
    // A new background pixel does not repaint what is already shown; clearing the window does, and
    // the sync makes it visible to the grab that follows.
    const auto recolour = [&](unsigned long pixel) {
        XSetWindowBackground(x.get(), window, pixel);
        XClearWindow(x.get(), window);
        XSync(x.get(), False);
    };

    const Screen s = *Screen::mainScreen();
    QImage held = s.stillImage();
    ASSERT_EQ(held.size(), s.xGeometry().size());
    EXPECT_EQ(held.format(), QImage::Format_RGB32);
    EXPECT_EQ(held.pixel(110, 210), qRgb(255, 0, 0));
    EXPECT_EQ(held, s.captureScreen(1, {}));

    // Still held: the next still image is a buffer of its own, and the held one keeps its picture.
    recolour(0x0000ff);
    // The earlier image is still referenced, so writing into its buffer would turn its red pixel
    // blue.
    QImage next = s.stillImage();
    EXPECT_EQ(next.pixel(110, 210), qRgb(0, 0, 255));
    EXPECT_EQ(held.pixel(110, 210), qRgb(255, 0, 0));
    EXPECT_NE(next.constBits(), held.constBits());

    // Let go: the one after writes into the same buffer.
    const uchar* buffer = next.constBits();
    // Both images must go: as long as one QImage refers to a buffer, that buffer counts as held.
    // The later of the two buffers is the one expected back.
    held = QImage();
    next = QImage();
    recolour(0x00ff00);
    const QImage again = s.stillImage();
    EXPECT_EQ(again.constBits(), buffer);
    EXPECT_EQ(again.pixel(110, 210), qRgb(0, 255, 0));
    EXPECT_EQ(again.pixel(0, 0) >> 24, 0xffu) << "opaque";

    XDestroyWindow(x.get(), window);
    XSync(x.get(), False);
}

TEST(Screen, ScaledDisplayCapturesInPixels)
{
    TestDisplay x;
    x.setString(XA_RESOURCE_MANAGER, "Xft.dpi:\t192\n");
    const Screen s = *Screen::mainScreen();
    EXPECT_EQ(s.frame(), QRectF(0, 0, 960, 540));
    EXPECT_EQ(s.captureScreen(1, {}).size(), QSize(1920, 1080));
    // The rectangle is in points and the image in pixels: 100x50 at scale 2 gives 200x100.
    EXPECT_EQ(s.captureScreen(0, {10, 10, 100, 50}).size(), QSize(200, 100));
    x.remove(XA_RESOURCE_MANAGER);
}

TEST(ScreenChangeMonitor, PostsWhenAMonitorChanges)
{
    ScreenChangeMonitor::start();
    ScreenChangeMonitor::start(); // idempotent: one notification per change, not two
    int posted = 0;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        ZRApplicationDidChangeScreenParametersNotification, nullptr, [&](const ZRNotification&) { ++posted; });

    // A monitor with another EDID appears on the output: the arrangement changed.
    TestDisplay x;
    // The display id is the RandR id of the monitor's first output, so it can be passed to the
    // output property calls below.
    const quint32 output = Screen::mainScreen()->displayId();
    const Atom edidAtom = x.atom(RR_PROPERTY_RANDR_EDID);
    const QByteArray edid = edidWithDescriptors({{0xFC, "ZARKON TEST"}});
    XRRChangeOutputProperty(x.get(), output, edidAtom, XA_INTEGER, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(edid.constData()), int(edid.size()));
    XSync(x.get(), False);
    // Waits for at least one rather than exactly one; a duplicate is caught by the exact count
    // further down.
    ASSERT_TRUE(TestSupport::waitFor([&] { return posted >= 1; }, 5000));
    EXPECT_EQ(Screen::mainScreen()->displayName(), std::optional<QString>(QStringLiteral("ZARKON TEST")));

    // Setting the same contents again changes nothing that callers see: no notification.
    XRRChangeOutputProperty(x.get(), output, edidAtom, XA_INTEGER, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(edid.constData()), int(edid.size()));
    XSync(x.get(), False);
    // The condition is never true, so the wait runs its full time. This gives a late or doubled
    // notification the chance to arrive before the count is checked.
    TestSupport::waitFor([] { return false; }, 400);
    EXPECT_EQ(posted, 1);

    // Removing the property is a second real change: it must raise the count to 2 and take the
    // name away again.
    XRRDeleteOutputProperty(x.get(), output, edidAtom);
    XSync(x.get(), False);
    ASSERT_TRUE(TestSupport::waitFor([&] { return posted >= 2; }, 5000));
    EXPECT_FALSE(Screen::mainScreen()->displayName().has_value());
    TestSupport::waitFor([] { return false; }, 300);
    EXPECT_EQ(posted, 2);
    // The observer holds a reference to the local counter, so it must be removed before the test
    // returns.
    ZRNotificationCenter::defaultCenter().removeObserver(token);
}

TEST(Screen, SharedConnectionRefusesOtherThreads)
{
    TestSupport::LogCapture log;
    // Starts with one element, so an empty list afterwards shows that the call returned nothing,
    // not that the variable was left untouched.
    QList<Screen> fromThread {Screen()};
    std::thread worker([&] { fromThread = Screen::screens(); });
    // Joining first makes the worker's write visible here, so the list needs no lock.
    worker.join();
    EXPECT_TRUE(fromThread.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("zr_error:")));
    EXPECT_EQ(Screen::screens().size(), 1); // the main thread still gets its answer
}
