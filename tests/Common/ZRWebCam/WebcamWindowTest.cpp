// The webcam window as a person uses it: turned on through the recording controller with a
// test camera (recorded pictures in a loop), placed over the capture region, its title strip
// under the pointer, dragged by its picture, mirrored and closed with its own buttons, and a
// camera that is not there. Results are read from the X server.
#include "Common/CoreUI/ZRBackgroundView.h"
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRRecordService/ZRCaptureSession.h"
#include "Common/ZRSettings.h"
#include "Common/ZRVideoDeviceController.h"
#include "Common/ZRWebCam/ZRWebCamViewController.h"
#include "Common/ZRWebCam/ZRWebcamWindow.h"
#include "Common/ZRWebCam/ZRWebcamWindowController.h"
#include "Platform/Capture/CaptureVideoPreviewLayer.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/Video/CameraStreamHub.h"
#include "Platform/Video/RecordedCameraProvider.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>
#include <atomic>


namespace {
const QColor kScene(200, 200, 200);
const QColor kLeft(230, 30, 30);   // the camera's left half
const QColor kRight(30, 40, 230);  // its right half
const QString kCameraId = QStringLiteral("zr-webcam-window-test");
const QString kCameraName = QStringLiteral("Test Camera");

// A camera that can be unplugged: its stream stops delivering and reports the loss, as a
// V4L2 camera pulled out does.
class UnpluggableCamera : public CameraProvider {
public:
    UnpluggableCamera(std::shared_ptr<CameraProvider> inner) : m_inner(std::move(inner)) {}
    QList<CaptureDevice> cameras() override { return m_inner->cameras(); }
    std::unique_ptr<CameraStream> openStream(const CaptureDevice& camera, const QSize& size, QString* error) override
    {
        auto stream = std::make_unique<Stream>(m_inner->openStream(camera, size, error), m_plugged);
        m_stream = stream.get();
        return stream;
    }
    void unplug()
    {
        m_plugged->store(false);
        if (m_stream)
            m_stream->lost();
    }

private:
    class Stream : public CameraStream {
    public:
        Stream(std::unique_ptr<CameraStream> inner, std::shared_ptr<std::atomic<bool>> plugged)
            : m_inner(std::move(inner)), m_plugged(std::move(plugged)) {}
        bool start(FrameHandler onFrame, ErrorHandler onError, QString* error) override
        {
            m_onError = onError;
            auto plugged = m_plugged;
            return m_inner && m_inner->start([plugged, onFrame](std::shared_ptr<const VideoFrame> frame, qint64 time) {
                if (plugged->load())
                    onFrame(std::move(frame), time);
            }, onError, error);
        }
        void stop() override { if (m_inner) m_inner->stop(); }
        void lost() { if (m_onError) m_onError(QStringLiteral("the camera was unplugged"), true); }

    private:
        std::unique_ptr<CameraStream> m_inner;
        std::shared_ptr<std::atomic<bool>> m_plugged;
        ErrorHandler m_onError;
    };
    std::shared_ptr<CameraProvider> m_inner;
    std::shared_ptr<std::atomic<bool>> m_plugged = std::make_shared<std::atomic<bool>>(true);
    Stream* m_stream = nullptr;
};

struct MoveCounter : ZRWebcamWindowControllerDelegate {
    int moves = 0, shows = 0, closes = 0;
    void webcamWindowDidMove(ZRWebcamWindowInterface*) override { ++moves; }
    void webcamWindowDidShown(ZRWebcamWindowInterface*) override { ++shows; }
    void webcamWindowDidClosed(ZRWebcamWindowInterface*) override { ++closes; }
};

class WebcamWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto main = Screen::mainScreen();
        ASSERT_TRUE(main.has_value());
        mainScreen = *main;
        // Pictures of the camera: red left half, blue right half, so mirroring shows.
        const QString folder = TestSupport::makeTempDir(QStringLiteral("camera"));
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(kLeft);
        for (int y = 0; y < 480; ++y)
            for (int x = 320; x < 640; ++x)
                picture.setPixelColor(x, y, kRight);
        const QString file = folder + QStringLiteral("/frame.jpg");
        ASSERT_TRUE(picture.save(file, "JPEG", 95));
        camera = std::make_shared<RecordedCameraProvider>(kCameraId, kCameraName, QSize(640, 480), QStringList{file}, 30);
        CameraProvider::registerProvider(camera);

        scene = std::make_unique<WindowTest::OtherWindow>(mainScreen.xGeometry().adjusted(0, 0, -1, -1), kScene);
        scene->activate();
        WindowTest::waitUntil([&] { return WindowTest::activeWindow() == scene->id(); });
        WindowTest::movePointer(QPoint(5, 5));
        ZRWindowFactory::install(std::make_unique<ZRDesktopWindowFactory>());
        settings = ZRSettings::sharedSettings();
        settings->setWebcamWindowFrame(QRectF());
        settings->setWebcamVideoMirrored(false);
    }
    void TearDown() override
    {
        controller.reset();
        WindowTest::processEventsFor(50);
        scene.reset();
        ZRWindowFactory::install(nullptr);
        CameraProvider::unregisterProvider(camera);
        settings->setWebcamWindowFrame(QRectF());
    }
    ZRRecordController& makeController(const QString& cameraId = kCameraId)
    {
        controller = std::make_unique<ZRRecordController>();
        controller->setCaptureRegion(mainScreen.displayId(), QRectF(100, 100, 640, 480));
        controller->setWebcamDeviceId(cameraId);
        return *controller;
    }
    ZRWebcamWindowController* webcam() const
    {
        return controller ? dynamic_cast<ZRWebcamWindowController*>(controller->webcamWindowController()) : nullptr;
    }
    unsigned long webcamWindow() const { return WindowTest::windowOf(webcam()->window()); }
    QRect webcamXRect() const { return WindowTest::windowGeometry(webcamWindow()); }
    // The middle of the picture's left and right quarters, below the title strip.
    QColor leftOfPicture() const
    {
        const QRect r = webcamXRect();
        return WindowTest::pixelAt(WindowTest::grabScreen(), QPoint(r.x() + r.width() / 4, r.y() + r.height() * 2 / 3));
    }
    QColor rightOfPicture() const
    {
        const QRect r = webcamXRect();
        return WindowTest::pixelAt(WindowTest::grabScreen(), QPoint(r.x() + r.width() * 3 / 4, r.y() + r.height() * 2 / 3));
    }
    bool showsPicture(bool mirrored) const
    {
        return WindowTest::colorNear(leftOfPicture(), mirrored ? kRight : kLeft, 40)
            && WindowTest::colorNear(rightOfPicture(), mirrored ? kLeft : kRight, 40);
    }
    // The title strip shows: the top of the picture is darkened to a fifth.
    bool titleStripShown() const
    {
        const QRect r = webcamXRect();
        // Red or blue (mirrored) at a fifth of their strength.
        const QColor top = WindowTest::pixelAt(WindowTest::grabScreen(), QPoint(r.x() + r.width() / 4 + 20, r.y() + 4));
        return WindowTest::colorNear(top, WindowTest::blend(kLeft, Qt::black, 0.8), 20)
            || WindowTest::colorNear(top, WindowTest::blend(kRight, Qt::black, 0.8), 20);
    }
    // The pointer comes over the picture as a hand does: a few steps from outside.
    void hoverPicture() const
    {
        const QRect r = webcamXRect();
        const QPoint outside = r.bottomRight() + QPoint(60, 60);
        WindowTest::movePointer(outside);
        WindowTest::processEventsFor(30);
        for (int i = 1; i <= 4; ++i) {
            WindowTest::movePointer(outside + (r.center() - outside) * i / 4);
            WindowTest::processEventsFor(15);
        }
    }
    static void keepScreenshot(const QString& name)
    {
        const QString dir = QStringLiteral(ZARKON_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        const QString suffix = WindowTest::compositorRunning() ? QStringLiteral("_composited") : QString();
        WindowTest::saveScreenshot(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png"));
    }

    Screen mainScreen;
    std::shared_ptr<RecordedCameraProvider> camera;
    std::unique_ptr<WindowTest::OtherWindow> scene;
    std::unique_ptr<ZRRecordController> controller;
    ZRSettings* settings = nullptr;
};

TEST_F(WebcamWindowTest, OpensOverTheRegionWithTheLivePictureAndNeverTakesTheFocus)
{
    ZRRecordController& c = makeController();
    c.setRecordingSource(ZRRecordingSourceScreen);
    c.startWebCam();
    ASSERT_NE(webcam(), nullptr);
    EXPECT_TRUE(c.recordingSource() & ZRRecordingSourceWebcam);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()); }));
    // Centred on the region (100, 100, 640, 480) at 320 x 240: (260, 220) in screen space.
    EXPECT_EQ(webcam()->frame(), QRectF(260, 220, 320, 240));
    EXPECT_EQ(webcamXRect(), Screen::screenRectToXRect(QRectF(260, 220, 320, 240)));
    // Above other windows, on every desktop, borderless, and the other application stays active.
    const unsigned long window = webcamWindow();
    EXPECT_TRUE(WindowTest::netWmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    // On every desktop: the sticky state, or (openbox) desktop 0xFFFFFFFF.
    const QList<long> desktop = WindowTest::cardinalProperty(window, "_NET_WM_DESKTOP");
    EXPECT_TRUE(WindowTest::netWmState(window).contains(QStringLiteral("_NET_WM_STATE_STICKY"))
                || (!desktop.isEmpty() && quint32(desktop.first()) == 0xFFFFFFFFu));
    EXPECT_EQ(WindowTest::frameGeometry(window), webcamXRect());
    EXPECT_TRUE(WindowTest::isStackedAbove(window, scene->id()));
    EXPECT_EQ(WindowTest::activeWindow(), scene->id());
    EXPECT_TRUE(webcam()->videoDeviceController()->captureSession()->isRunning());
    // The camera's picture, unmirrored, corners rounded off.
    ASSERT_TRUE(WindowTest::waitUntil([&] { return showsPicture(false); }, 3000));
    const QRect r = webcamXRect();
    EXPECT_FALSE(WindowTest::colorNear(WindowTest::pixelAt(WindowTest::grabScreen(), r.topLeft()), kLeft, 40));
    EXPECT_FALSE(titleStripShown());
    keepScreenshot(QStringLiteral("webcam-window"));

    // A click on the picture leaves the other application active.
    WindowTest::click(r.center() + QPoint(0, 40));
    WindowTest::processEventsFor(150);
    EXPECT_EQ(WindowTest::activeWindow(), scene->id());
}

TEST_F(WebcamWindowTest, TitleStripFollowsThePointerAndMirrorFlipsThePicture)
{
    ZRRecordController& c = makeController();
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()) && showsPicture(false); }, 3000));
    const QRect r = webcamXRect();
    ZRWebCamViewController* content = webcam()->webcamViewController();
    EXPECT_EQ(content->titleField()->text(), kCameraName);

    // In: the strip; out: gone.
    hoverPicture();
    const bool shown = WindowTest::waitUntil([&] { return titleStripShown(); }, 2000);
    keepScreenshot(QStringLiteral("webcam-title-strip"));
    ASSERT_TRUE(shown) << WindowTest::pixelAt(WindowTest::grabScreen(), QPoint(r.x() + r.width() / 4 + 20, r.y() + 4)).name().toStdString()
                       << " strip visible " << content->titleView()->isVisible();
    WindowTest::movePointer(r.bottomRight() + QPoint(60, 60));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return !titleStripShown(); }, 2000));

    // Mirror: the picture flips and the setting says so; again: back, and the setting false.
    const QToolButton* mirror = content->mirrorButn();
    const QPoint mirrorCentre = r.topLeft() + mirror->mapTo(webcam()->window(), mirror->rect().center());
    for (bool expected : {true, false}) {
        hoverPicture();
        ASSERT_TRUE(WindowTest::waitUntil([&] { return titleStripShown(); }, 2000));
        WindowTest::click(mirrorCentre);
        WindowTest::movePointer(r.bottomRight() + QPoint(60, 60));
        EXPECT_TRUE(WindowTest::waitUntil([&] { return showsPicture(expected); }, 2000)) << "mirrored " << expected;
        EXPECT_EQ(settings->webcamVideoMirrored(), expected);
        EXPECT_EQ(webcam()->videoDeviceController()->videoMirrored(), expected);
        if (expected)
            keepScreenshot(QStringLiteral("webcam-mirrored"));
    }
    EXPECT_EQ(WindowTest::activeWindow(), scene->id());
}

TEST_F(WebcamWindowTest, DraggingThePictureMovesTheWindowAndEachMoveIsReported)
{
    ZRWebcamWindowController standalone;
    MoveCounter counter;
    standalone.setDelegate(&counter);
    standalone.setDeivceId(kCameraId);
    standalone.setFrame(QRectF(300, 300, 320, 240));
    standalone.showWindow();
    const unsigned long window = WindowTest::windowOf(standalone.window());
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(window); }));
    EXPECT_EQ(counter.shows, 1);
    const QRect before = WindowTest::windowGeometry(window);
    const int movesBefore = counter.moves;
    WindowTest::drag(before.center(), before.center() + QPoint(120, -70), 12);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(window).topLeft() == before.topLeft() + QPoint(120, -70); }));
    EXPECT_EQ(WindowTest::windowGeometry(window).size(), before.size());
    EXPECT_GE(counter.moves - movesBefore, 6);
    EXPECT_EQ(standalone.frame(), Screen::xRectToScreenRect(WindowTest::windowGeometry(window)));

    // Its lower right edge resizes it.
    const QRect moved = WindowTest::windowGeometry(window);
    WindowTest::drag(moved.bottomRight() - QPoint(2, 2), moved.bottomRight() + QPoint(80, 60), 10);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::windowGeometry(window).size() == moved.size() + QSize(82, 62); }));
    EXPECT_EQ(WindowTest::windowGeometry(window).topLeft(), moved.topLeft());

    // Dropped almost off the display: brought back so that part of it stays reachable.
    const QRect resized = WindowTest::windowGeometry(window);
    const QPoint grip = resized.center();
    const QPoint offScreen(mainScreen.xGeometry().right() + 5, grip.y());
    WindowTest::drag(grip, offScreen, 12);
    ASSERT_TRUE(WindowTest::waitUntil([&] {
        const QRect onScreen = WindowTest::windowGeometry(window).intersected(mainScreen.xGeometry());
        return onScreen.width() >= 40 && onScreen.height() >= 40;
    }));

    // Through the recording controller, each move lands in the settings.
    ZRRecordController& c = makeController();
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()); }));
    const QRect start = webcamXRect();
    WindowTest::drag(start.center(), start.center() + QPoint(-50, 40), 10);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return webcamXRect().topLeft() == start.topLeft() + QPoint(-50, 40); }));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return settings->webcamWindowFrame() == webcam()->frame(); }));
    EXPECT_EQ(settings->webcamWindowFrame(), QRectF(210, 180, 320, 240));
}

TEST_F(WebcamWindowTest, CloseButtonStopsTheCameraAndClearsTheWebcamBit)
{
    ZRRecordController& c = makeController();
    c.setRecordingSource(ZRRecordingSourceScreen);
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()) && showsPicture(false); }, 3000));
    ZRCaptureSession* session = webcam()->videoDeviceController()->captureSession();
    ASSERT_TRUE(session->isRunning());
    bool sessionStopped = false;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        ZRCaptureSessionDidStopRunningNotification, session, [&](const ZRNotification&) { sessionStopped = true; });
    const unsigned long window = webcamWindow();
    const QRect r = webcamXRect();
    const QToolButton* close = webcam()->webcamViewController()->closeButn();
    const QPoint closeCentre = r.topLeft() + close->mapTo(webcam()->window(), close->rect().center());
    hoverPicture();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return titleStripShown(); }, 2000));
    WindowTest::click(closeCentre);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return c.webcamWindowController() == nullptr; }));
    EXPECT_TRUE(sessionStopped);
    EXPECT_FALSE(WindowTest::isViewable(window));
    EXPECT_EQ(c.recordingSource(), ZRRecordingSourceScreen);
    ZRNotificationCenter::defaultCenter().removeObserver(token);

    // Opened again: where it was, running again.
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return webcam() && WindowTest::isViewable(webcamWindow()); }));
    EXPECT_EQ(webcam()->frame(), QRectF(260, 220, 320, 240));
    EXPECT_TRUE(webcam()->videoDeviceController()->captureSession()->isRunning());
    c.stopWebCam();
    EXPECT_EQ(c.webcamWindowController(), nullptr);
    EXPECT_EQ(c.recordingSource(), ZRRecordingSourceScreen);
}

TEST_F(WebcamWindowTest, CameraThatIsNotThereLeavesAnEmptyTitleAndABlackPicture)
{
    ZRRecordController& c = makeController(QStringLiteral("no-such-camera"));
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()); }));
    WindowTest::processEventsFor(400);
    EXPECT_TRUE(webcam()->webcamViewController()->titleField()->text().isEmpty());
    EXPECT_TRUE(WindowTest::colorNear(leftOfPicture(), Qt::black, 10));
    EXPECT_TRUE(WindowTest::colorNear(rightOfPicture(), Qt::black, 10));

    // A camera that goes away while shown: the name goes and the picture turns black.
    c.stopWebCam();
    WindowTest::processEventsFor(50);
    CameraProvider::unregisterProvider(camera);
    auto pluggable = std::make_shared<UnpluggableCamera>(camera);
    CameraProvider::registerProvider(pluggable);
    c.setWebcamDeviceId(kCameraId);
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()) && showsPicture(false); }, 3000));
    EXPECT_EQ(webcam()->webcamViewController()->titleField()->text(), kCameraName);
    pluggable->unplug();
    EXPECT_TRUE(WindowTest::waitUntil([&] { return WindowTest::colorNear(leftOfPicture(), Qt::black, 10); }, 2000));
    EXPECT_TRUE(webcam()->webcamViewController()->titleField()->text().isEmpty());
    // Gone for the tests after this one too, which list a camera of the same id.
    c.stopWebCam();
    CameraProvider::unregisterProvider(pluggable);
}

TEST_F(WebcamWindowTest, ACameraThatHangsLeavesItsLastPictureShownAndSaysSoOnce)
{
    camera->setStallAfter(15);
    TestSupport::LogCapture log;
    ZRRecordController& c = makeController();
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()) && showsPicture(false); }, 3000));
    // Well past the hang: the picture stays, the name too; no error, one line in the log.
    WindowTest::processEventsFor(2000);
    EXPECT_TRUE(showsPicture(false));
    EXPECT_EQ(webcam()->webcamViewController()->titleField()->text(), kCameraName);
    EXPECT_EQ(log.lines().filter(QStringLiteral("stopped delivering pictures")).size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("zr_error")).isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(WebcamWindowTest, AMinimisedWindowHasNoPicturesDecodedUntilItIsBackOnScreen)
{
    TestSupport::LogCapture log;
    ZRRecordController& c = makeController();
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()) && showsPicture(false); }, 3000));
    // Minimised as a task bar does it (the window manager unmaps it): nobody sees a picture,
    // so none is decoded; the camera is not taken for hung either.
    const QString id = QString::number(webcamWindow());
    TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !WindowTest::isViewable(webcamWindow()); }, 3000));
    WindowTest::processEventsFor(200);
    const int64_t decoded = camera->decodedPictureCount();
    WindowTest::processEventsFor(int(CameraStreamHub::kStallNs / 1'000'000) + 300);
    EXPECT_EQ(camera->decodedPictureCount(), decoded);
    // Back on screen (activated, as a task bar brings it back): pictures again.
    TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), id});
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()); }, 3000));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return camera->decodedPictureCount() > decoded + 5; }, 3000));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return showsPicture(false); }, 3000));

    // A window manager that keeps a minimised window mapped (compositing ones do, for their
    // previews) only marks it iconic: no pictures either.
    WindowTest::markMinimised(webcamWindow(), true);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return webcam()->window()->isMinimized(); }, 3000));
    WindowTest::processEventsFor(200);
    const int64_t iconic = camera->decodedPictureCount();
    WindowTest::processEventsFor(600);
    EXPECT_EQ(camera->decodedPictureCount(), iconic);
    WindowTest::markMinimised(webcamWindow(), false);
    EXPECT_TRUE(WindowTest::waitUntil([&] { return camera->decodedPictureCount() > iconic + 5; }, 3000));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("stopped delivering")).isEmpty()) << log.lines().join('\n').toStdString();
    c.stopWebCam();
}

TEST_F(WebcamWindowTest, TheWindowTravelsWithTheCaptureRegionFrame)
{
    ZRRecordController& c = makeController();
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()); }));
    ZRCaptureRegionWindowInterface* frame = c.captureRegionWindowController();
    const QRectF frameBefore = settings->captureRegion().windowFrame;
    frame->setFrame(frameBefore.translated(30, -20));
    c.windowDidMove(frame);
    EXPECT_EQ(webcam()->frame(), QRectF(290, 200, 320, 240));
    EXPECT_TRUE(WindowTest::waitUntil([&] { return webcamXRect() == Screen::screenRectToXRect(QRectF(290, 200, 320, 240)); }));
    EXPECT_EQ(settings->webcamWindowFrame(), QRectF(290, 200, 320, 240));
}
} // namespace

namespace {
TEST_F(WebcamWindowTest, ParkedBelowWhileAnotherApplicationIsActiveAndBackAboveAfter)
{
    ZRRecordController& c = makeController();
    c.launch();
    c.startWebCam();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return WindowTest::isViewable(webcamWindow()); }));
    const unsigned long window = webcamWindow();
    // What the desktop announces when the recorder loses and regains the front.
    ZRNotificationCenter::defaultCenter().post(ZRApplicationDidResignActiveNotification);
    EXPECT_TRUE(WindowTest::waitUntil([&] {
        const QStringList state = WindowTest::netWmState(window);
        return state.contains(QStringLiteral("_NET_WM_STATE_BELOW")) && !state.contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
    })) << WindowTest::netWmState(window).join(' ').toStdString();
    ZRNotificationCenter::defaultCenter().post(ZRApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(WindowTest::waitUntil([&] {
        const QStringList state = WindowTest::netWmState(window);
        return state.contains(QStringLiteral("_NET_WM_STATE_ABOVE")) && !state.contains(QStringLiteral("_NET_WM_STATE_BELOW"));
    })) << WindowTest::netWmState(window).join(' ').toStdString();
    EXPECT_TRUE(WindowTest::isStackedAbove(window, scene->id()));
    c.finish();
    EXPECT_EQ(c.webcamWindowController(), nullptr);
    EXPECT_FALSE(c.recordingSource() & ZRRecordingSourceWebcam);
}
} // namespace
