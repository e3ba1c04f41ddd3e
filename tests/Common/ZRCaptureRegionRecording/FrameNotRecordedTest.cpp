// A recording of the region that the frame marks: the frame shows its outline on screen
// throughout, and not one of its pixels reaches the file.
#include "Common/ZRCaptureRegion/RegionWindowsFixture.h"
#include "Common/ZRRecordTypes.h"

#include <QFileInfo>
#include <QImage>

// Records a region whose frame window is showing, then checks both sides: a screenshot must show
// the outline just outside the region, and the edges of a decoded video frame must hold only the
// scene's colour. The first check matters because a frame that never appeared would pass the
// second one trivially.
TEST_F(RegionWindowsTest, ARecordingOfTheRegionHoldsNoneOfTheFramesPixels)
{
    ZRRecordController& c = makeController();
    const QString out = TestSupport::makeTempDir(QStringLiteral("frame-recording"));
    c.setExportDirectory(out);
    c.setVideoFrameRate(15);
    const QRectF region(200, 200, 400, 300);
    c.setCaptureRegion(mainScreen.displayId(), region);
    c.setRecordingSource(ZRRecordingSourceScreen);
    c.setCaptureCursor(false);
    c.setCaptureMouseClick(false);
    auto* frame = static_cast<ZRCaptureRegionWindowController*>(c.captureRegionWindowController());
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(WindowTest::windowOf(frame->window())); }));
    // Parks the pointer clear of the region, which spans x 200 to 600, so that it touches neither
    // the outline sample nor the picture.
    WindowTest::movePointer(QPoint(1800, 50));

    c.startRecord(nullptr, false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return c.recordingState() == ZRRecordingStateRecording; }, 10000));
    EXPECT_EQ(frame->displayMode(), 3);
    WindowTest::processEventsFor(300);
    // The outline is on screen just outside the captured area.
    const QRect capture = Screen::screenRectToXRect(region);
    const QImage screen = WindowTest::grabScreen();
    keepScreenshot(QStringLiteral("frame_while_recording"));
    // One pixel left of the capture, at half its height: with the capture starting at x 200, this
    // samples x 199. Anything within 30 of the scene colour would mean no outline there.
    EXPECT_FALSE(WindowTest::colorNear(WindowTest::pixelAt(screen, {capture.left() - 1, capture.center().y()}), kScene, 30));
    // With the 300 ms before, this gives about 1.5 s of video, some 22 frames at 15 per second, so
    // frame 8 used below exists.
    WindowTest::processEventsFor(1200);

    bool done = false;
    std::optional<QString> location;
    c.stopRecording([&](bool, const std::optional<QString>& where) {
        // Set before done, so the wait below cannot end with the path still unset.
        location = where;
        done = true;
    });
    ASSERT_TRUE(TestSupport::waitFor([&] { return done; }, 15000));
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(frame->displayMode(), 1);

    // A decoded frame from the middle: its border rows and columns are the scene's colour.
    const QString png = out + QStringLiteral("/frame.png");
    int exitCode = -1;
    TestSupport::runProgram(QStringLiteral("ffmpeg"),
                            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), *location,
                             QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,8)"), QStringLiteral("-frames:v"),
                             QStringLiteral("1"), QStringLiteral("-y"), png},
                            &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(400, 300));
    int off = 0;
    // Checks the outer two rows and columns on each side, where a frame overlapping the capture
    // would show first. Corner pixels count twice, which is harmless as the total must be 0.
    for (int x = 0; x < picture.width(); ++x)
        for (int y : {0, 1, picture.height() - 2, picture.height() - 1})
            off += !WindowTest::colorNear(picture.pixelColor(x, y), kScene, 12);
    for (int y = 0; y < picture.height(); ++y)
        for (int x : {0, 1, picture.width() - 2, picture.width() - 1})
            off += !WindowTest::colorNear(picture.pixelColor(x, y), kScene, 12);
    EXPECT_EQ(off, 0) << "pixels of the border that are not the scene";
}
