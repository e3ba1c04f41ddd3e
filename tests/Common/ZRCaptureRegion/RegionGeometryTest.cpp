// The arithmetic of the overlay, the frame and the report, case by case.
#include "Common/ZRCaptureRegion/ZRCaptureRegionGeometry.h"
#include "Common/ZRCaptureRegion/ZRRegionSelectionGeometry.h"

#include <gtest/gtest.h>

namespace Sel = ZRRegionSelectionGeometry;
namespace Frame = ZRCaptureRegionGeometry;

namespace {
void PrintRect(const QRectF& r, std::ostream* os) { *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")"; }
} // namespace
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRectF& r, std::ostream* os) { PrintRect(r, os); }
QT_END_NAMESPACE

TEST(SelectionGeometry, DragRectanglesAndWhatARelease)
{
    // Press at (300, 200), drag to (100, 50): origin at the smaller corner.
    EXPECT_EQ(Sel::spannedRect({300, 200}, {100, 50}), QRectF(100, 50, 200, 150));

    struct Case {
        const char* what;
        bool highlight;
        QRectF selection;
        bool dragging;
        QPointF down, up;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        {"click on a window reports its clipped bounds", true, {0, 0, 500, 300}, false, {10, 10}, {10, 10}, QRectF(0, 0, 500, 300)},
        {"drag reports press-to-release", false, {100, 50, 200, 150}, true, {300, 200}, {100, 50}, QRectF(100, 50, 200, 150)},
        {"release point counts, not the last drag", false, {100, 50, 200, 150}, true, {300, 200}, {90, 40}, QRectF(90, 40, 210, 160)},
        {"back at the start: zero width reports nothing", false, {300, 50, 0, 150}, true, {300, 200}, {320, 50}, std::nullopt},
        {"zero height reports nothing", false, {100, 200, 200, 0}, true, {300, 200}, {100, 210}, std::nullopt},
        {"a click on no window reports nothing", false, {0, 0, 0, 0}, false, {5, 5}, {5, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Sel::releaseResult(c.highlight, c.selection, c.dragging, c.down, c.up), c.expected);
    }
}

TEST(SelectionGeometry, CoordinateLabelsStayOnTheDisplay)
{
    const QSizeF view(1440, 900);
    const QSizeF xText(30, 11), yText(28, 11);
    struct Case {
        const char* what;
        QPointF p;
        QRectF xLine, yLine;
        bool rightAligned;
    };
    const Case cases[] = {
        {"right of and below the pointer", {700, 400}, {708, 381, 30, 13}, {708, 370, 30, 11}, false},
        {"near the right edge: left of the pointer, right-aligned", {1420, 400}, {1382, 381, 30, 13}, {1382, 370, 30, 11}, true},
        {"near the bottom edge: above the pointer", {700, 15}, {708, 34, 30, 13}, {708, 23, 30, 11}, false},
        {"in the bottom-right corner: both", {1430, 3}, {1392, 22, 30, 13}, {1392, 11, 30, 11}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto layout = Sel::locationLayout(c.p, view, xText, yText);
        EXPECT_EQ(layout.xLine, c.xLine);
        EXPECT_EQ(layout.yLine, c.yLine);
        EXPECT_EQ(layout.rightAligned, c.rightAligned);
    }
    // y counts from the top of the display, both rounded up.
    EXPECT_EQ(Sel::xLocationText({100.2, 0}), QStringLiteral("X: 101"));
    EXPECT_EQ(Sel::yLocationText({0, 199.5}, 900), QStringLiteral("Y: 701"));
}

TEST(SelectionGeometry, SizeLabel)
{
    // One positive side is enough; an empty selection has none.
    EXPECT_TRUE(Sel::showsSizeLabel(QRectF(10, 10, 0, 120)));
    EXPECT_EQ(Sel::sizeText(QSizeF(0, 120)), QStringLiteral("0 X 120"));
    EXPECT_FALSE(Sel::showsSizeLabel(QRectF(10, 10, 0, 0)));
    EXPECT_EQ(Sel::sizeText(QSizeF(300.2, 99.1)), QStringLiteral("301 X 100"));
    // Inside the selection's top-left corner.
    EXPECT_EQ(Sel::selectionSizeLabelRect(QRectF(100, 50, 200, 150), QSizeF(50, 14)), QRectF(102, 184, 54, 14));
}

TEST(SelectionGeometry, WindowBoundsInViewCoordinates)
{
    const double mainHeight = 900;
    // Main display: x as it is, y from the bottom.
    EXPECT_EQ(Sel::windowRectInView({100, 100, 400, 300}, {0, 0, 1440, 900}, mainHeight), QRectF(100, 500, 400, 300));
    // A display right of the main one, top edges level.
    EXPECT_EQ(Sel::windowRectInView({1500, 0, 200, 100}, {1440, 0, 1920, 900}, mainHeight), QRectF(60, 800, 200, 100));
    // A taller display whose bottom is level with the main one's: its view is 1200 high.
    EXPECT_EQ(Sel::windowRectInView({1500, -300, 200, 100}, {1440, 0, 1920, 1200}, mainHeight),
              QRectF(60, 1100, 200, 100));
    EXPECT_EQ(Sel::viewToScreen({10, 20}, {1440, 0, 1920, 1200}), QPointF(1450, 20));
    EXPECT_EQ(Sel::screenToView({1450, 20}, {1440, 0, 1920, 1200}), QPointF(10, 20));
}

TEST(SelectionGeometry, ReportsBecomeGlobalAndWholeRectangles)
{
    struct Case {
        const char* what;
        QRectF view, display;
        double mainHeight;
        QRectF global, capture;
    };
    const Case cases[] = {
        {"1440 x 900 main display", {100.4, 200.6, 300.2, 99.1}, {0, 0, 1440, 900}, 900,
         {100.4, 699.4, 300.2, 99.1}, {100, 200, 301, 100}},
        {"second display at (1440, 0)", {10, 20, 30, 40}, {1440, 0, 1280, 800}, 900, {1450, 880, 30, 40}, {10, 20, 30, 40}},
        {"0.4 wide rounds up to 1", {10, 10, 0.4, 50}, {0, 0, 1440, 900}, 900, {10, 890, 0.4, 50}, {10, 10, 1, 50}},
        {"0 wide stays 0", {10, 10, 0, 50}, {0, 0, 1440, 900}, 900, {10, 890, 0, 50}, {10, 10, 0, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRectF global = Sel::globalRect(c.view, c.display, c.mainHeight);
        EXPECT_NEAR(global.x(), c.global.x(), 1e-9);
        EXPECT_NEAR(global.y(), c.global.y(), 1e-9);
        EXPECT_EQ(global.size(), c.global.size());
        EXPECT_EQ(Sel::captureRect(c.view), c.capture);
    }
}

TEST(FrameGeometry, ResizeKeepsTheTopEdgeAndTheMinimum)
{
    const QRectF start(200, 300, 412, 312); // top edge at 612
    struct Case {
        QPointF delta;
        QRectF expected;
    };
    const Case cases[] = {
        {{100, -50}, {200, 250, 512, 362}},
        {{-150, 150}, {200, 450, 262, 162}},
        {{-400, 250}, {200, 480, 132, 132}},
        // The height goes negative first and is taken as 0: the minimal frame follows the pointer up.
        {{-1000, 1000}, {200, 300 + 868, 132, 132}},
        {{0, 0}, {200, 300, 412, 312}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta.x() << ", " << c.delta.y());
        EXPECT_EQ(Frame::resizedFrame(start, c.delta), c.expected);
    }
    // A maximum shrinks from the top, keeping the top edge too.
    EXPECT_EQ(Frame::resizedFrame(start, {0, -100}, Frame::kMinimumFrameSize, QSizeF(1000, 400)), QRectF(200, 212, 412, 400));
    // The centre handle moves and keeps the size.
    EXPECT_EQ(Frame::movedFrame(start, {30, 40}), QRectF(230, 340, 412, 312));
}

TEST(FrameGeometry, HandlesLabelsAndModes)
{
    const QSizeF view(412, 312);
    EXPECT_EQ(Frame::resizeRect(view), QRectF(392, 4, 16, 16));
    EXPECT_EQ(Frame::dragRect(view, QSizeF(48, 48)), QRectF(182, 132, 48, 48));
    EXPECT_EQ(Frame::outlineRect(view), QRectF(5, 5, 402, 302));
    // The label shows the capture area (view less 12) inside the outline's top-left corner.
    EXPECT_EQ(Frame::resizeLabelSize(view), QSizeF(400, 300));
    EXPECT_EQ(Frame::resizeLabelRect(view, QSizeF(60, 14)), QRectF(7, 291, 64, 14));

    struct Case {
        qint64 mode;
        bool outline, corners, centre, resize, pointer;
        qint64 begin, end;
    };
    const Case cases[] = {
        {0, false, false, false, false, false, 0, 0}, {1, true, true, true, true, true, 3, 1},
        {2, true, true, false, true, true, 4, 2},     {3, true, false, false, false, false, 3, 1},
        {4, false, false, false, false, false, 4, 2}, {7, false, false, false, false, false, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        const auto m = Frame::marksFor(c.mode);
        EXPECT_EQ(m.outline, c.outline);
        EXPECT_EQ(m.corners, c.corners);
        EXPECT_EQ(m.centreHandle, c.centre);
        EXPECT_EQ(m.resizeHandle, c.resize);
        EXPECT_EQ(m.pointerFeedback, c.pointer);
        EXPECT_EQ(Frame::beginCaptureMode(c.mode), c.begin);
        EXPECT_EQ(Frame::endCaptureMode(c.mode), c.end);
        // Capturing modes take no clicks at all.
        EXPECT_EQ(Frame::inputRects(c.mode, view, {16, 16}, {48, 48}).isEmpty(), !c.pointer);
    }
}

TEST(FrameGeometry, RegionInsideAWindowFrameAndItsDisplay)
{
    EXPECT_EQ(Frame::regionForWindowFrame({94, 94, 652, 492}), QRectF(100, 100, 640, 480));
    // 5 wide: no inset on that axis. 10 wide: shrunk past 0, taken as 0.
    EXPECT_EQ(Frame::regionForWindowFrame({10, 10, 5, 300}), QRectF(10, 16, 5, 288));
    EXPECT_EQ(Frame::regionForWindowFrame({10, 10, 10, 300}), QRectF(16, 16, 0, 288));

    const QList<QRectF> displays = {{0, 0, 1440, 900}, {1440, 0, 1280, 800}};
    EXPECT_EQ(Frame::displayHolding({100, 100, 400, 300}, displays), 0);
    EXPECT_EQ(Frame::displayHolding({1300, 100, 400, 300}, displays), 1); // mostly on the second
    EXPECT_EQ(Frame::displayHolding({5000, 5000, 10, 10}, displays), std::nullopt);

    // The panel sits centred under the frame, not below the visible area.
    EXPECT_EQ(Frame::panelFrameUnder({94, 394, 652, 492}, {0, 0, 300, 60}, 30.0), QRectF(270, 334, 300, 60));
    EXPECT_EQ(Frame::panelFrameUnder({94, 40, 652, 492}, {0, 0, 300, 60}, 30.0), QRectF(270, 30, 300, 60));
}

TEST(FrameGeometry, AFrameDraggedAwayKeepsItsHandleOnADisplay)
{
    const QList<QRectF> displays = {{0, 0, 1440, 900}, {1440, 100, 1280, 800}};
    const QSizeF handle(48, 48);
    // Halfway off the screen is allowed while the centre handle is on a display.
    EXPECT_EQ(Frame::keptReachable({-150, 100, 412, 312}, handle, displays), QRectF(-150, 100, 412, 312));
    // Spanning two displays is allowed too.
    EXPECT_EQ(Frame::keptReachable({1300, 200, 412, 312}, handle, displays), QRectF(1300, 200, 412, 312));
    // Off to the left: shifted just enough that the handle is back on the main display.
    EXPECT_EQ(Frame::keptReachable({-600, 100, 412, 312}, handle, displays), QRectF(-182, 100, 412, 312));
    // Into the dead corner below the second display: up onto it (the nearest).
    EXPECT_EQ(Frame::keptReachable({1800, -200, 412, 312}, handle, displays), QRectF(1800, -32, 412, 312));
}
