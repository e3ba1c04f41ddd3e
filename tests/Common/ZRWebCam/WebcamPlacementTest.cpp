// Where the webcam window opens over the capture region, with the windows as invisible
// stand-ins: the five positions, anything else, the stored frame and the position menu.
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/X11/Screen.h"

#include <gtest/gtest.h>

namespace {
class WebcamPlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZRWindowFactory::install(nullptr);
        settings = ZRSettings::sharedSettings();
        settings->setWebcamWindowFrame(QRectF());
        controller = std::make_unique<ZRRecordController>();
        controller->setCaptureRegion(Screen::mainScreen()->displayId(), QRectF(100, 100, 640, 480));
    }
    void TearDown() override
    {
        controller.reset();
        settings->setWebcamWindowFrame(QRectF());
    }
    ZRSettings* settings = nullptr;
    std::unique_ptr<ZRRecordController> controller;
};

TEST_F(WebcamPlacementTest, FivePositionsTouchTheRegionsEdgesAndAnyOtherCoversIt)
{
    const struct {
        qint64 position;
        QRectF frame;
    } cases[] = {
        {ZRWebcamPositionCenter, {260, 220, 320, 240}},
        {ZRWebcamPositionTopLeft, {100, 340, 320, 240}},
        {ZRWebcamPositionTopRight, {420, 340, 320, 240}},
        {ZRWebcamPositionBottomLeft, {100, 100, 320, 240}},
        {ZRWebcamPositionBottomRight, {420, 100, 320, 240}},
        {7, {100, 100, 640, 480}},
        {-1, {100, 100, 640, 480}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controller->webcamFrame(QSizeF(320, 240), c.position), c.frame) << "position " << c.position;
}

TEST_F(WebcamPlacementTest, StoredFrameWinsOverThePositionAndTheMenuMovesAnOpenWindow)
{
    // Nothing stored, position 0: centred.
    EXPECT_EQ(controller->webcamPosition(), 0);
    controller->startWebCam();
    ASSERT_NE(controller->webcamWindowController(), nullptr);
    EXPECT_EQ(controller->webcamWindowController()->frame(), QRectF(260, 220, 320, 240));
    EXPECT_TRUE(controller->recordingSource() & ZRRecordingSourceWebcam);
    // The menu moves the open window, keeping its size.
    controller->webcamWindowController()->setFrame(QRectF(0, 0, 200, 150));
    controller->setWebcamPosition(ZRWebcamPositionTopRight);
    EXPECT_EQ(controller->webcamWindowController()->frame(), QRectF(540, 430, 200, 150));
    controller->stopWebCam();
    EXPECT_EQ(controller->webcamWindowController(), nullptr);
    EXPECT_FALSE(controller->recordingSource() & ZRRecordingSourceWebcam);

    // Without a window the menu only records the position.
    controller->setWebcamPosition(ZRWebcamPositionBottomLeft);
    EXPECT_EQ(controller->webcamPosition(), ZRWebcamPositionBottomLeft);
    EXPECT_EQ(controller->webcamWindowController(), nullptr);
    controller->startWebCam();
    EXPECT_EQ(controller->webcamWindowController()->frame(), QRectF(100, 100, 320, 240));
    controller->stopWebCam();

    // Once moved, the window reopens where it was left, whatever the position says.
    settings->setWebcamWindowFrame(QRectF(900, 500, 400, 300));
    controller->setWebcamPosition(ZRWebcamPositionTopLeft);
    controller->startWebCam();
    EXPECT_EQ(controller->webcamWindowController()->frame(), QRectF(900, 500, 400, 300));
    controller->stopWebCam();
}
} // namespace
