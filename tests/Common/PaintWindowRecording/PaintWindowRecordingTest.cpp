// A recording made while drawing over the capture region holds the drawing at its place and
// in its colour (with and without a compositor), and the stop closes the annotation window.
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRPaintWindowController.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/X11/Screen.h"
#include "PaintWindowTestSupport.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace WindowTest;
using PaintTest::PaintWindowFactory;

namespace {
// The probes expect this colour wherever nothing was drawn. It has to stay far from the red of the
// strokes: its red channel is 20 against 255, well beyond the tolerance of 50 used at the end.
const QColor kScene(20, 40, 120);

TEST(PaintWindowRecording, ArrowAndRectangleDrawnWhileRecordingAreInTheFile)
{
    ASSERT_TRUE(PaintWindowFactory::install());
    const auto main = Screen::mainScreen();
    ASSERT_TRUE(main.has_value());
    const QRectF region(200, 200, 400, 300); // bottom-left space of the display
    // The region counts from the screen's own corner, so it is first moved to the screen's place
    // on the display and then turned into X's top-left rectangle. The window and pointer positions
    // below use that one.
    const QRect capture = Screen::screenRectToXRect(region.translated(main->frame().topLeft()));
    // Reaches 60 pixels past the capture on each side, 520 by 420 for a 400 by 300 region, so the
    // whole recorded picture has a known background.
    OtherWindow scene(capture.adjusted(-60, -60, 60, 60), kScene);
    ASSERT_TRUE(scene.activate());

    ZRSettings::sharedSettings()->setDrawingColorIndex(0);
    ZRSettings::sharedSettings()->setDrawingSizeIndex(3);
    ZRRecordController c;
    const QString out = TestSupport::makeTempDir(QStringLiteral("paint-recording"));
    c.setExportDirectory(out);
    c.setVideoFrameRate(15);
    c.setCaptureRegion(main->displayId(), region);
    c.setRecordingSource(ZRRecordingSourceScreen);
    c.setCaptureCursor(false);
    c.setCaptureMouseClick(false);
    c.startRecord(nullptr, false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return c.recordingState() == ZRRecordingStateRecording; }, 10000));

    c.beginPainting();
    auto* paint = dynamic_cast<ZRPaintWindowController*>(c.paintWindowController());
    ASSERT_NE(paint, nullptr);
    ASSERT_TRUE(waitUntil([&] { return isViewable(windowOf(paint->window())); }));
    processEventsFor(700);
    // The drags and the probes share offsets from the capture's corner, which works only if the
    // annotation window covers exactly that rectangle.
    EXPECT_EQ(frameGeometry(windowOf(paint->window())), capture);

    const QPoint o = capture.topLeft();
    c.setPaintingTool(3);
    // This stroke runs from x 40 to 300 at y 70, so its middle is (170, 70), the arrow shaft
    // probe.
    drag(o + QPoint(40, 70), o + QPoint(300, 70), 12);
    c.setPaintingTool(0);
    // Corners (100, 120) and (320, 260) put the left side at x 100, the bottom at y 260 and the
    // centre at (210, 190), where the outline must leave the scene visible.
    drag(o + QPoint(100, 120), o + QPoint(320, 260), 12);
    // The picture checked later comes from the last 0.4 seconds of the recording, so the finished
    // drawing has to stay on screen well beyond that before the stop.
    processEventsFor(1500);
    if (const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR"); !shots.isEmpty())
        saveScreenshot(shots + QStringLiteral("/paint-recording%1.png").arg(compositorRunning() ? "-composited" : ""));

    bool done = false;
    std::optional<QString> location;
    c.stopRecording([&](bool, const std::optional<QString>& where) {
        // Filled before the flag is set, because the wait below ends on the flag and the path is
        // read right after it.
        location = where;
        done = true;
    });
    ASSERT_TRUE(TestSupport::waitFor([&] { return done; }, 15000));
    ASSERT_TRUE(location.has_value());
    // The stop closed the annotation window.
    processEventsFor(200);
    EXPECT_FALSE(paint->isVisible());
    EXPECT_FALSE(isViewable(windowOf(paint->window())));

    const QString png = out + QStringLiteral("/last.png");
    int exitCode = -1;
    // Seeks to 0.4 seconds before the end and writes one frame, when both shapes are long
    // complete.
    TestSupport::runProgram(QStringLiteral("ffmpeg"),
                            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-sseof"), QStringLiteral("-0.4"),
                             QStringLiteral("-i"), *location, QStringLiteral("-frames:v"), QStringLiteral("1"),
                             QStringLiteral("-y"), png},
                            &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QImage picture(png);
    ASSERT_EQ(picture.size(), QSize(400, 300));
    struct Probe {
        QPoint at;
        QColor colour;
        const char* what;
    };
    const Probe probes[] = {
        {{170, 70}, Qt::red, "arrow shaft"},
        {{100, 190}, Qt::red, "rectangle's left side"},
        {{210, 260}, Qt::red, "rectangle's bottom"},
        {{210, 190}, kScene, "inside the rectangle"},
        {{170, 30}, kScene, "above the arrow"},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(colorNear(picture.pixelColor(p.at), p.colour, 50))
            << p.what << ": " << picture.pixelColor(p.at).name().toStdString();
    c.endPainting();
}
} // namespace
