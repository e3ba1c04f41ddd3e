// Input and bounding shapes: what takes the pointer and what is a window at all.
#include "TestWindows.h"
#include "WindowTestSupport.h"

#include "Platform/X11/XWindowLevels.h"
#include "Platform/X11/XWindowShape.h"
#include "Platform/X11/XWindowTraits.h"

#include <gtest/gtest.h>

using namespace WindowTest;

namespace {
QRegion outlineBand(const QRect& bounds, int width)
{
    return QRegion(bounds) - QRegion(bounds.adjusted(width, width, -width, -width));
}
} // namespace

// A frame that takes the pointer only on its band: a click inside lands in the window
// beneath, a click on the band in ours; an empty input region lets everything through.
TEST(WindowShapeTest, InputRegionLetsClicksThrough)
{
    OtherWindow beneath(QRect(0, 0, 800, 600), Qt::darkGreen);
    ASSERT_TRUE(beneath.activate());
    ColourWindow frame(Qt::red, QRect(100, 100, 400, 300));
    XWindowTraits::makeNonActivating(&frame);
    XWindowLevels::setLevel(&frame, 102);
    XWindowShape::setInputRegion(&frame, outlineBand(QRect(0, 0, 400, 300), 10));
    ASSERT_TRUE(showAndWait(frame));
    const unsigned long id = windowOf(&frame);
    EXPECT_EQ(QRegion(QRect(0, 0, 400, 300)) - QRegion(QRect(10, 10, 380, 280)),
              [&] {
                  QRegion r;
                  for (const QRect& rect : shapeRectangles(id, ShapeKind::Input))
                      r += rect;
                  return r;
              }());

    ASSERT_TRUE(waitForInputShape(id));
    click(QPoint(300, 250)); // inside: the other application's
    ASSERT_TRUE(waitUntil([&] { return beneath.buttonPresses() == 1; }));
    click(QPoint(104, 250)); // on the band: ours
    ASSERT_TRUE(waitUntil([&] { return frame.presses == 1; }));
    EXPECT_EQ(beneath.buttonPresses(), 1);

    XWindowShape::setInputRegion(&frame, QRegion());
    EXPECT_TRUE(shapeRectangles(id, ShapeKind::Input).isEmpty());
    ASSERT_TRUE(waitForInputShape(id));
    click(QPoint(104, 250));
    ASSERT_TRUE(waitUntil([&] { return beneath.buttonPresses() == 2; }));
    EXPECT_EQ(frame.presses, 1);

    XWindowShape::resetInputRegion(&frame);
    ASSERT_TRUE(waitForInputShape(id));
    click(QPoint(300, 250));
    ASSERT_TRUE(waitUntil([&] { return frame.presses == 2; }));
    EXPECT_EQ(beneath.buttonPresses(), 2);
}

// Without a compositor the see-through parts are no window at all: the bounding region
// leaves the desktop beneath visible inside the band, also after hide and show.
TEST(WindowShapeTest, BoundingRegionShowsWhatIsBeneath)
{
    OtherWindow beneath(QRect(0, 0, 800, 600), Qt::darkGreen);
    ColourWindow frame(Qt::red, QRect(100, 100, 400, 300));
    XWindowTraits::makeNonActivating(&frame);
    XWindowLevels::setLevel(&frame, 102);
    XWindowShape::setBoundingRegion(&frame, outlineBand(QRect(0, 0, 400, 300), 10));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(showAndWait(frame));
        const unsigned long id = windowOf(&frame);
        QRegion bounding;
        for (const QRect& rect : shapeRectangles(id, ShapeKind::Bounding))
            bounding += rect;
        EXPECT_EQ(bounding, outlineBand(QRect(0, 0, 400, 300), 10));
        ASSERT_TRUE(waitUntil([] { return colorNear(pixelAt(grabScreen(), QPoint(105, 250)), Qt::red); }));
        const QImage screen = grabScreen();
        EXPECT_TRUE(colorNear(pixelAt(screen, QPoint(300, 250)), Qt::darkGreen));
        EXPECT_EQ(countPixels(screen, Qt::red, 8, QRect(100, 100, 400, 300)), 400 * 300 - 380 * 280);
        frame.hide();
        processEventsFor(100);
    }
    ASSERT_TRUE(showAndWait(frame));
    XWindowShape::resetBoundingRegion(&frame);
    EXPECT_TRUE(waitUntil([] { return colorNear(pixelAt(grabScreen(), QPoint(300, 250)), Qt::red); }));
}
