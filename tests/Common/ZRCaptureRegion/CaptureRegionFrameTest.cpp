// The capture-region frame as a person meets it: where it shows, that it never takes the
// focus, dragging and resizing it with the pointer, and what it paints and where it takes
// clicks in each display mode, read back from the X server.
#include "Common/ZRCaptureRegion/ZRCaptureRegionWindow.h"
#include "RegionWindowsFixture.h"

#include <X11/keysym.h>

namespace {
// The cast is unchecked, so the controller handed out here must really be a
// ZRCaptureRegionWindowController; with another implementation of the interface the window lookup
// would be undefined.
unsigned long frameWindowOf(ZRRecordController& controller)
{
    auto* frame = static_cast<ZRCaptureRegionWindowController*>(controller.captureRegionWindowController());
    return WindowTest::windowOf(frame->window());
}

qint64 area(const QList<QRect>& rects)
{
    // Widths are widened before multiplying so that large areas do not overflow int. Overlapping
    // rectangles would count twice, so the list must hold separate ones.
    qint64 total = 0;
    for (const QRect& r : rects)
        total += qint64(r.width()) * r.height();
    return total;
}
} // namespace

TEST_F(RegionWindowsTest, FrameShowsTheStoredRegionAboveOthersOnEveryDesktopWithoutTakingTheFocus)
{
    // The region is stored before the controller exists, so launch() has to find it in the
    // settings. The first rectangle is the window frame, the second the capture area 6 in from it
    // on each side: 94 + 6 = 100 and 652 - 12 = 640.
    ZRSettings::sharedSettings()->setCaptureRegion(
        {mainScreen.displayId(), 2, QRectF(94, 94, 652, 492), QRectF(100, 100, 640, 480)});
    ZRRecordController& c = makeController();
    c.launch();
    const unsigned long frame = frameWindowOf(c);
    // Mapping and moving a window is asynchronous in X, so the test polls for each before it reads
    // anything else.
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(frame); }));
    const QRect expected = xRect(QRectF(94, 94, 652, 492));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(frame) == expected; }))
        << "at " << WindowTest::windowGeometry(frame).x() << "," << WindowTest::windowGeometry(frame).y();
    EXPECT_EQ(c.screenCaptureRect(), QRectF(100, 100, 640, 480));
    if (WindowTest::windowManagerRunning()) {
        const QStringList state = WindowTest::netWmState(frame);
        // On every desktop: the sticky state, or (managers without it) desktop 0xFFFFFFFF.
        const QList<long> desktop = WindowTest::cardinalProperty(frame, "_NET_WM_DESKTOP");
        // The list holds long, which may be 64 bits wide; the cast keeps the low 32, so an
        // all-ones desktop matches even if it arrives as -1.
        EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_STICKY"))
                    || (!desktop.isEmpty() && quint32(desktop.first()) == 0xFFFFFFFFu))
            << state.join(' ').toStdString();
        EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << state.join(' ').toStdString();
    }
    EXPECT_TRUE(WindowTest::isStackedAbove(frame, scene->id()));
    WindowTest::processEventsFor(100);
    keepScreenshot(QStringLiteral("frame_region"));

    // What shows: the outline just outside the capture area, the scene itself inside it
    // up to its very edge, and the scene in the margin outside the outline.
    const QImage shot = WindowTest::grabScreen();
    const QRect capture = xRect(QRectF(100, 100, 640, 480));
    const int midY = capture.center().y(), midX = capture.center().x() + 100;
    // The window starts 6 before the capture area, and the outline pixel is the sixth, directly
    // beside it. The loose tolerance of 30 makes sure that the colour clearly differs from the
    // scene.
    EXPECT_FALSE(WindowTest::colorNear(WindowTest::pixelAt(shot, {capture.left() - 1, midY}), kScene, 30));
    EXPECT_FALSE(WindowTest::colorNear(WindowTest::pixelAt(shot, {midX, capture.top() - 1}), kScene, 30));
    // QRect::right() and bottom() give the last pixel inside, so the first four points touch the
    // capture area's edges from within. The fifth, 4 to the left, is past the outline yet still
    // inside the window. Tolerance 2 leaves no room for a visible tint.
    for (const QPoint p : {QPoint(capture.left(), midY), QPoint(capture.right(), midY), QPoint(midX, capture.top()),
                           QPoint(midX, capture.bottom()), QPoint(capture.left() - 4, midY)})
        EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(shot, p), kScene, 2)) << p.x() << "," << p.y();

    // A click on the outline leaves the other application active and is not its click.
    const unsigned long active = WindowTest::activeWindow();
    const int pressesBefore = scene->buttonPresses();
    WindowTest::click(QPoint(capture.left() - 1, midY));
    // An event that must not come cannot be waited for, so a fixed time is allowed for it to show
    // up.
    WindowTest::processEventsFor(100);
    EXPECT_EQ(WindowTest::activeWindow(), active);
    EXPECT_EQ(scene->buttonPresses(), pressesBefore);
    // A click inside the capture area goes through to the application beneath.
    WindowTest::click(QPoint(capture.center().x() + 120, capture.center().y() + 80));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return scene->buttonPresses() > pressesBefore; }));
}

TEST_F(RegionWindowsTest, DraggingTheCentreHandleMovesAndTheCornerHandleResizes)
{
    ZRRecordController& c = makeController();
    c.setCaptureRegion(mainScreen.displayId(), QRectF(100, 100, 640, 480));
    const unsigned long frame = frameWindowOf(c);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(frame); }));
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(frame) == xRect(QRectF(94, 94, 652, 492)); }));
    WindowTest::processEventsFor(100);

    // The centre handle, dragged by (+30, -40) pixels: (+30, +40) in screen space.
    QRect window = WindowTest::windowGeometry(frame);
    WindowTest::drag(window.center(), window.center() + QPoint(30, -40));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(frame) == window.translated(30, -40); }));
    // 94 + 30 = 124 and 94 + 40 = 134 for the window. The capture area stays 6 inside it, at (130,
    // 140), and the settings hold that too.
    EXPECT_EQ(c.captureRegionWindowController()->frame(), QRectF(124, 134, 652, 492));
    EXPECT_EQ(c.screenCaptureRect(), QRectF(130, 140, 640, 480));
    EXPECT_EQ(ZRSettings::sharedSettings()->captureRegion().captureRegionFrame, QRectF(130, 140, 640, 480));
    EXPECT_TRUE(c.floatingPanelController()->isVisible()); // back under the frame after the drag

    // The resize handle (12 in from the bottom-right corner), dragged by (+100, +50) pixels:
    // the top edge stays.
    window = WindowTest::windowGeometry(frame);
    // bottomRight() is the last pixel inside the window, so 11 back from it is 12 in from the
    // outer edge.
    const QPoint handle = window.bottomRight() - QPoint(11, 11);
    WindowTest::movePointer(handle);
    WindowTest::processEventsFor(30);
    WindowTest::pressButton();
    // Ten steps of (10, 5) add up to (100, 50). The drag is spelled out because the screen has to
    // be grabbed while the button is still down.
    for (int i = 1; i <= 10; ++i) {
        WindowTest::movePointer(handle + QPoint(10 * i, 5 * i));
        WindowTest::processEventsFor(10);
    }
    WindowTest::processEventsFor(60);
    // While resizing the label shows the capture area's size inside the outline's corner.
    const QImage during = WindowTest::grabScreen(QRect(window.topLeft() + QPoint(6, 6), QSize(80, 20)));
    WindowTest::releaseButton();
    WindowTest::processEventsFor(60);
    // Near-white pixels stand for the label's text; the same count on the same spot must be 0
    // after the release.
    EXPECT_GT(WindowTest::countPixels(during, Qt::white, 60), 5);
    EXPECT_TRUE(WindowTest::waitUntil([&] {
        return WindowTest::windowGeometry(frame) == QRect(window.topLeft(), window.size() + QSize(100, 50));
    }));
    // The top edge was at 140 + 480 = 620. With the height grown to 530 the bottom must drop to 90
    // to keep it there, since y counts from below.
    EXPECT_EQ(c.screenCaptureRect(), QRectF(130, 90, 740, 530));
    EXPECT_EQ(c.screenRecordPreset()->outputSize(), QSizeF(740, 530));
    const QImage after = WindowTest::grabScreen(QRect(window.topLeft() + QPoint(6, 6), QSize(80, 20)));
    EXPECT_EQ(WindowTest::countPixels(after, Qt::white, 60), 0) << "the size label stays after the release";

    // Shrunk past the minimum: 132 x 132, the top edge still in place.
    window = WindowTest::windowGeometry(frame);
    // The pointer moves by (-700, -500), which would leave 752 - 700 = 52 by 542 - 500 = 42; both
    // are raised to the minimum of 132.
    WindowTest::drag(window.bottomRight() - QPoint(11, 11), window.bottomRight() - QPoint(711, 511));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(frame) == QRect(window.topLeft(), QSize(132, 132)); }))
        << WindowTest::windowGeometry(frame).width() << "x" << WindowTest::windowGeometry(frame).height();
    EXPECT_EQ(c.screenCaptureRect().size(), QSizeF(120, 120));
    keepScreenshot(QStringLiteral("frame_minimal"));
}

TEST_F(RegionWindowsTest, WhileCapturingTheFrameShowsOnlyItsOutlineOrNothingAndLetsEveryClickThrough)
{
    ZRRecordController& c = makeController();
    c.setCaptureRegion(mainScreen.displayId(), QRectF(100, 100, 640, 480));
    ZRCaptureRegionWindowInterface* controllerOfFrame = c.captureRegionWindowController();
    const unsigned long frame = frameWindowOf(c);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(frame); }));
    const bool composited = WindowTest::compositorRunning();
    const QRect window = xRect(controllerOfFrame->frame());
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(frame) == window; }));
    const qint64 whole = qint64(window.width()) * window.height();
    using WindowTest::ShapeKind;

    // Mode 1: the outline band and the handles take the pointer, the interior does not.
    WindowTest::processEventsFor(50);
    QList<QRect> input = WindowTest::shapeRectangles(frame, ShapeKind::Input);
    EXPECT_GT(area(input), 0);
    // For a 652 x 492 window the limit is a quarter of 320784, or 80196; a solid input shape would
    // exceed it, a band with small handles does not.
    EXPECT_LT(area(input), whole / 4);
    const QRegion inputRegion = [&] { QRegion r; for (const QRect& q : input) r += q; return r; }();
    // Shape rectangles are relative to the window, and so are these points: (326, 246) in the
    // centre, (640, 480) on the resize handle and (163, 123) in the open interior.
    EXPECT_TRUE(inputRegion.contains(QPoint(window.width() / 2, window.height() / 2))) << "the centre handle";
    EXPECT_TRUE(inputRegion.contains(QPoint(window.width() - 12, window.height() - 12))) << "the resize handle";
    EXPECT_FALSE(inputRegion.contains(QPoint(window.width() / 4, window.height() / 4)));
    const qint64 bounding1 = area(WindowTest::shapeRectangles(frame, ShapeKind::Bounding));
    if (composited) {
        // With a compositor transparency is left to alpha and the shape stays whole; without one
        // the window is cut down to what it paints.
        EXPECT_EQ(bounding1, whole);
    } else {
        EXPECT_LT(bounding1, whole / 4);
    }

    // Mode 3: outline only, no clicks taken.
    controllerOfFrame->beginCapture();
    // beginCapture() takes mode 1 to 3, and endCapture() takes it back; from mode 2 the capturing
    // mode is 4.
    EXPECT_EQ(controllerOfFrame->displayMode(), 3);
    WindowTest::processEventsFor(50);
    EXPECT_EQ(area(WindowTest::shapeRectangles(frame, ShapeKind::Input)), 0);
    if (!composited) { // the outline with its two dark pixels outside, nothing else
        // The area is a ring between a rectangle 3 in from the window and one 6 in: 646 * 486 -
        // 640 * 480 = 6756 pixels for this size, a band 3 wide.
        EXPECT_EQ(area(WindowTest::shapeRectangles(frame, ShapeKind::Bounding)),
                  qint64(window.width() - 6) * (window.height() - 6) - qint64(window.width() - 12) * (window.height() - 12));
    }
    keepScreenshot(QStringLiteral("frame_capturing"));
    const QImage shot = WindowTest::grabScreen();
    EXPECT_FALSE(WindowTest::colorNear(WindowTest::pixelAt(shot, {window.left() + 5, window.center().y()}), kScene, 30));
    EXPECT_TRUE(WindowTest::colorNear(WindowTest::pixelAt(shot, window.center()), kScene, 2)) << "no centre handle";
    const int presses = scene->buttonPresses();
    // The same pixel takes the pointer in mode 1, so a press reaching the scene shows that the
    // input shape was emptied.
    WindowTest::click(QPoint(window.left() + 5, window.center().y()));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return scene->buttonPresses() > presses; })) << "the outline lets clicks through";
    c.captureRegionWindowController()->endCapture();
    EXPECT_EQ(controllerOfFrame->displayMode(), 1);

    // Mode 4 (the whole display while capturing): nothing drawn, nothing taken.
    c.setCaptureRegion(mainScreen.displayId(), QRectF());
    EXPECT_EQ(controllerOfFrame->displayMode(), 2);
    controllerOfFrame->beginCapture();
    EXPECT_EQ(controllerOfFrame->displayMode(), 4);
    WindowTest::processEventsFor(50);
    EXPECT_EQ(area(WindowTest::shapeRectangles(frame, ShapeKind::Input)), 0);
    if (!composited) {
        EXPECT_EQ(area(WindowTest::shapeRectangles(frame, ShapeKind::Bounding)), 0);
    }
    const int pressesBefore = scene->buttonPresses();
    WindowTest::click(QPoint(mainScreen.xGeometry().left() + 5, 300));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return scene->buttonPresses() > pressesBefore; }));
}

TEST_F(RegionWindowsTest, AFrameDraggedOffEveryDisplayKeepsItsHandleOnOne)
{
    // Two displays that leave the top-right quarter of the X screen on no display.
    const QRect root = mainScreen.xGeometry();
    const int halfW = root.width() / 2, halfH = root.height() / 2;
    // Screen space has y up and X pixels have y down, so the lower display starts at (halfW, 0) in
    // one and (halfW, halfH) in the other. With a 1600 x 900 root it is (800, 0) against (800,
    // 450).
    const Screen left(1, QString(), QRectF(0, 0, halfW, root.height()), QRectF(0, 0, halfW, root.height()), 1.0,
                      QRect(0, 0, halfW, root.height()));
    const Screen lower(2, QString(), QRectF(halfW, 0, halfW, halfH), QRectF(halfW, 0, halfW, halfH), 1.0,
                       QRect(halfW, halfH, halfW, halfH));
    // The order matters: the screens are replaced and the presets reloaded first, so the
    // controller is made with the two test displays already in place.
    Screen::setScreensForTesting(QList<Screen>{left, lower});
    ScreenRecordPresetMgr::defaultManager()->reload();
    ZRRecordController& c = makeController();
    c.setCaptureRegion(1, QRectF(200, 200, 300, 200));
    const unsigned long frame = frameWindowOf(c);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(frame); }));
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(frame) == xRect(c.captureRegionWindowController()->frame()); }));
    WindowTest::processEventsFor(50);

    // Into the empty quarter: the centre handle ends on the nearest display, wholly.
    const QRect start = WindowTest::windowGeometry(frame);
    // The goal is in X pixels: three quarters across and one eighth down lies well inside the
    // empty top-right quarter.
    WindowTest::drag(start.center(), QPoint(root.width() * 3 / 4, root.height() / 8), 20);
    WindowTest::processEventsFor(50);
    const QRectF moved = c.captureRegionWindowController()->frame();
    // The 60 x 60 square around the frame's centre stands for the handle. It must fit in one
    // display whole; being split between the two would fail.
    const QRectF handle(moved.center() - QPointF(30, 30), QSizeF(60, 60));
    EXPECT_TRUE(left.frame().contains(handle) || lower.frame().contains(handle))
        << moved.x() << "," << moved.y();
    EXPECT_EQ(WindowTest::windowGeometry(frame), xRect(moved));
}

TEST_F(RegionWindowsTest, TheFrameFollowsACompositorThatStartsOrStops)
{
    ZRRecordController& c = makeController();
    c.setCaptureRegion(mainScreen.displayId(), QRectF(100, 100, 640, 480));
    const unsigned long frame = frameWindowOf(c);
    const QRect window = xRect(c.captureRegionWindowController()->frame());
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(frame) == window; }));
    const qint64 whole = qint64(window.width()) * window.height();
    auto bounding = [&] { return area(WindowTest::shapeRectangles(frame, WindowTest::ShapeKind::Bounding)); };
    const bool composited = WindowTest::compositorRunning();
    // Translucent with a compositor: all window; without: only the painted parts.
    auto shapedFor = [&](bool compositing) { return compositing ? bounding() == whole : bounding() < whole / 4; };
    ASSERT_TRUE(WindowTest::waitUntil([&] { return shapedFor(composited); }));

    // Whichever state the test starts in, it switches to the other and then back, so both
    // directions are tried and a passing run leaves the environment as it was.
    ASSERT_TRUE(composited ? WindowTest::stopCompositor() : WindowTest::startCompositor());
    EXPECT_TRUE(WindowTest::waitUntil([&] { return shapedFor(!composited); })) << bounding();
    ASSERT_TRUE(composited ? WindowTest::startCompositor() : WindowTest::stopCompositor());
    EXPECT_TRUE(WindowTest::waitUntil([&] { return shapedFor(composited); })) << bounding();
}

namespace {
// What the frame's controller tells its delegate, in order.
struct FrameEvents : ZRCaptureRegionWindowControllerDelegate {
    void windowWillMove(ZRCaptureRegionWindowInterface*) override { log << QStringLiteral("will"); }
    void windowDidMove(ZRCaptureRegionWindowInterface*) override { log << QStringLiteral("move"); }
    void windowDidResize(ZRCaptureRegionWindowInterface*) override { log << QStringLiteral("resize"); }
    void windowDidFinishMove(ZRCaptureRegionWindowInterface*) override { log << QStringLiteral("finish"); }
    // The log with runs of one entry shown once.
    QString summary() const
    {
        // "will move move finish" becomes "will move finish". Adjacent repeats are dropped, since
        // the number of move events in a drag is not fixed.
        QStringList out;
        for (const QString& entry : log)
            if (out.isEmpty() || out.last() != entry)
                out << entry;
        return out.join(QLatin1Char(' '));
    }
    QStringList log;
};
} // namespace

TEST_F(RegionWindowsTest, EveryPressEndsWithAFinishAndOnlyMovementAnnouncesAMove)
{
    // events is declared before the controller that is given its address, so it is destroyed after
    // it.
    FrameEvents events;
    ZRCaptureRegionWindowController frame(&events);
    frame.setDisplayMode(1);
    frame.setFrame(QRectF(200, 200, 412, 312));
    frame.showWindow();
    const unsigned long x = WindowTest::windowOf(frame.window());
    const QRect window = xRect(frame.frame());
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(x) == window; }));
    WindowTest::processEventsFor(50);

    struct Case {
        const char* what;
        QPoint from, to;
        QString expected;
    };
    // The centre is taken once. The second case shifts the frame by (30, 20), so the third has to
    // press at that new centre and the cases depend on their order.
    const QPoint handle = window.center();
    const Case cases[] = {
        {"a click without movement", handle, handle, QStringLiteral("finish")},
        {"a move of the centre handle", handle, handle + QPoint(30, 20), QStringLiteral("will move finish")},
        {"a drag that comes back", handle + QPoint(30, 20), handle + QPoint(30, 20), QStringLiteral("finish")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.log.clear();
        if (c.from == c.to)
            WindowTest::click(c.from);
        else
            WindowTest::drag(c.from, c.to);
        EXPECT_TRUE(WindowTest::waitUntil([&] { return events.log.endsWith(QStringLiteral("finish")); }));
        EXPECT_EQ(events.summary(), c.expected);
    }
    // Away and back within one press: the will-move once, a finish at the end.
    events.log.clear();
    const QPoint at = xRect(frame.frame()).center();
    WindowTest::movePointer(at);
    WindowTest::processEventsFor(20);
    WindowTest::pressButton();
    WindowTest::movePointer(at + QPoint(40, 0));
    // Without a pause the two motions could be merged into one with no net movement, and nothing
    // would be announced.
    WindowTest::processEventsFor(30);
    WindowTest::movePointer(at);
    WindowTest::processEventsFor(30);
    WindowTest::releaseButton();
    EXPECT_TRUE(WindowTest::waitUntil([&] { return events.log.endsWith(QStringLiteral("finish")); }));
    EXPECT_EQ(events.log.count(QStringLiteral("will")), 1);
    EXPECT_EQ(events.log.count(QStringLiteral("finish")), 1);

    // A resize in full-screen mode turns the frame into an editable region with its centre handle.
    frame.setDisplayMode(2);
    events.log.clear();
    const QRect now = xRect(frame.frame());
    WindowTest::drag(now.bottomRight() - QPoint(11, 11), now.bottomRight() - QPoint(11, 11) + QPoint(60, 40));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return events.log.endsWith(QStringLiteral("finish")); }));
    // The bottom edge moves, so the origin (bottom-left) moves with every resize step too.
    EXPECT_EQ(events.log.first(), QStringLiteral("will"));
    EXPECT_TRUE(events.log.contains(QStringLiteral("resize")));
    EXPECT_EQ(events.log.count(QStringLiteral("finish")), 1);
    EXPECT_EQ(frame.displayMode(), 1);
    // 412 + 60 = 472 and 312 + 40 = 352; the drag goes down and to the right, which enlarges both
    // sides.
    EXPECT_EQ(frame.frame().size(), QSizeF(472, 352));
    // This leaves time for the repaint in mode 1, since the centre handle is not drawn in mode 2.
    WindowTest::processEventsFor(80);
    const QImage shot = WindowTest::grabScreen(xRect(frame.frame()));
    EXPECT_FALSE(WindowTest::colorNear(WindowTest::pixelAt(shot, {shot.width() / 2, shot.height() / 2}), kScene, 30))
        << "the centre handle is drawn";
}
