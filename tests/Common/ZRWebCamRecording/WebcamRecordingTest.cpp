// The camera in recordings: recorded alone when the screen source is off, and on the screen at
// the webcam window's place when the screen is recorded with the window open. The files are
// real MP4s, read back with ffprobe and ffmpeg.
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Common/ZRWebCam/ZRWebCamViewController.h"
#include "Common/ZRWebCam/ZRWebcamWindowController.h"
#include "Platform/Capture/CaptureVideoPreviewLayer.h"
#include "Platform/Video/RecordedCameraProvider.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace {
const QColor kLeft(230, 30, 30);
const QColor kRight(30, 40, 230);
const QString kCameraId = QStringLiteral("zr-webcam-recording-test");

class WebcamRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTempDir(QStringLiteral("webcam-recording"));
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(kLeft);
        for (int y = 0; y < 480; ++y)
            for (int x = 320; x < 640; ++x)
                picture.setPixelColor(x, y, kRight);
        const QString file = folder + QStringLiteral("/frame.jpg");
        ASSERT_TRUE(picture.save(file, "JPEG", 95));
        camera = std::make_shared<RecordedCameraProvider>(kCameraId, QStringLiteral("Test Camera"), QSize(640, 480),
                                                          QStringList{file}, 30);
        CameraProvider::registerProvider(camera);
        scene = std::make_unique<WindowTest::OtherWindow>(Screen::mainScreen()->xGeometry().adjusted(0, 0, -1, -1),
                                                          QColor(200, 200, 200));
        scene->activate();
        WindowTest::movePointer(QPoint(5, 5));
        ZRWindowFactory::install(std::make_unique<ZRDesktopWindowFactory>());
        ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(false);
        ZRSettings::sharedSettings()->setWebcamWindowFrame(QRectF());
        controller = std::make_unique<ZRRecordController>();
        controller->setExportDirectory(folder + QStringLiteral("/out"));
        QDir().mkpath(folder + QStringLiteral("/out"));
        controller->setCaptureRegion(Screen::mainScreen()->displayId(), QRectF(100, 100, 640, 480));
        controller->setWebcamDeviceId(kCameraId);
    }
    void TearDown() override
    {
        controller.reset();
        WindowTest::processEventsFor(50);
        ZRWindowFactory::install(nullptr);
        CameraProvider::unregisterProvider(camera);
        ZRSettings::sharedSettings()->setWebcamWindowFrame(QRectF());
    }
    // Records about two seconds (`during` runs after the first); returns the file.
    QString record(const std::function<void()>& during = {})
    {
        bool started = false;
        controller->startRecord([&](bool success) { started = success; }, false);
        if (!WindowTest::waitUntil([&] { return started; }, 5000))
            return {};
        WindowTest::processEventsFor(1000);
        if (during)
            during();
        WindowTest::processEventsFor(1000);
        bool stopped = false;
        std::optional<QString> location;
        controller->stopRecording([&](bool, const std::optional<QString>& where) {
            stopped = true;
            location = where;
        });
        WindowTest::waitUntil([&] { return stopped; }, 15000);
        return location.value_or(QString());
    }
    // One picture from the middle of the recording.
    QImage frameOf(const QString& path) { return frameAt(path, QStringLiteral("1")); }
    QImage frameAt(const QString& path, const QString& seconds)
    {
        const QString png = folder + QStringLiteral("/frame.png");
        int code = -1;
        TestSupport::runProgram(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-ss"),
                                 seconds, QStringLiteral("-i"), path, QStringLiteral("-frames:v"),
                                 QStringLiteral("1"), png},
                                &code);
        EXPECT_EQ(code, 0);
        return QImage(png);
    }

    // Thin white lines on black, every 16 pixels across, as a 640 x 480 JPEG file.
    QString linesPicture()
    {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::black);
        for (int x = 4; x < 640; x += 16)
            for (int y = 0; y < 480; ++y)
                picture.setPixelColor(x, y, Qt::white);
        const QString file = folder + QStringLiteral("/lines.jpg");
        EXPECT_TRUE(picture.save(file, "JPEG", 95));
        return file;
    }
    // The lines of linesPicture() in a recorded frame, as bright and thin as the camera's own.
    void expectSharpLines(const QImage& frame, const std::string& label)
    {
        ASSERT_EQ(frame.size(), QSize(640, 480)) << label;
        // Brightness of the lines and of the black beside them, along the middle row.
        int line = 0, beside = 0, count = 0;
        for (int x = 4; x < 640; x += 16, ++count) {
            line += qGray(frame.pixel(x, 240));
            beside += (qGray(frame.pixel(x - 2, 240)) + qGray(frame.pixel(x + 2, 240))) / 2;
        }
        EXPECT_GT((line - beside) / count, 150) << label << ": lines " << line / count << ", beside " << beside / count;
    }

    // A webcam-only file: the test camera's picture, red left and blue right, fills it.
    void expectCameraPictureFills(const QString& path)
    {
        const QImage frame = frameOf(path);
        ASSERT_EQ(frame.size(), QSize(640, 480));
        EXPECT_TRUE(WindowTest::colorNear(frame.pixelColor(160, 240), kLeft, 40)) << frame.pixelColor(160, 240).name().toStdString();
        EXPECT_TRUE(WindowTest::colorNear(frame.pixelColor(480, 240), kRight, 40)) << frame.pixelColor(480, 240).name().toStdString();
    }

    QString folder;
    std::shared_ptr<RecordedCameraProvider> camera;
    std::unique_ptr<WindowTest::OtherWindow> scene;
    std::unique_ptr<ZRRecordController> controller;
};

TEST_F(WebcamRecordingTest, WithoutTheScreenTheCameraItselfIsRecorded)
{
    controller->setRecordingSource(ZRRecordingSourceWebcam);
    const QString path = record();
    ASSERT_FALSE(path.isEmpty());
    expectCameraPictureFills(path);

    // A camera that is not there: the start fails with the reason, and no file is left.
    controller->setWebcamDeviceId(QStringLiteral("no-such-camera"));
    QSignalSpy failures(controller.get(), &ZRRecordController::recordingFailed);
    bool result = true;
    bool called = false;
    controller->startRecord([&](bool success) { called = true; result = success; }, false);
    ASSERT_TRUE(WindowTest::waitUntil([&] { return called || failures.count() > 0; }, 5000));
    ASSERT_GE(failures.count(), 1);
    EXPECT_TRUE(failures.first().first().toString().contains(QStringLiteral("no camera"))) << failures.first().first().toString().toStdString();
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);
}

TEST_F(WebcamRecordingTest, TheWebcamWindowIsInAScreenRecordingAtItsPlace)
{
    controller->setRecordingSource(ZRRecordingSourceScreen);
    controller->startWebCam();
    ASSERT_NE(controller->webcamWindowController(), nullptr);
    // The window is centred on the region: (160, 120) from the region's top-left corner.
    EXPECT_EQ(controller->webcamWindowController()->frame(), QRectF(260, 220, 320, 240));
    WindowTest::processEventsFor(800);
    const QString path = record();
    ASSERT_FALSE(path.isEmpty());
    const QImage frame = frameOf(path);
    ASSERT_EQ(frame.size(), QSize(640, 480));
    EXPECT_TRUE(WindowTest::colorNear(frame.pixelColor(160 + 60, 120 + 180), kLeft, 40)) << frame.pixelColor(220, 300).name().toStdString();
    EXPECT_TRUE(WindowTest::colorNear(frame.pixelColor(160 + 260, 120 + 180), kRight, 40)) << frame.pixelColor(420, 300).name().toStdString();
    // Outside the window: the screen behind it.
    EXPECT_TRUE(WindowTest::colorNear(frame.pixelColor(40, 40), QColor(200, 200, 200), 30)) << frame.pixelColor(40, 40).name().toStdString();
}
} // namespace

namespace {
// A webcam-only recording whose camera cannot give pictures is refused with the reason, which
// is also in the log, and leaves no file behind.
struct UnusableCameraCase {
    const char* label;
    const char* suffix;     // of the camera's picture files
    bool heldElsewhere;     // another program holds the camera
    const char* reason;     // part of the failure reason
};

class UnusableCameraRecordingTest : public WebcamRecordingTest, public ::testing::WithParamInterface<UnusableCameraCase> {};

TEST_P(UnusableCameraRecordingTest, AWebcamOnlyRecordingFailsWithTheReason)
{
    const UnusableCameraCase& c = GetParam();
    QFile::copy(folder + QStringLiteral("/frame.jpg"), folder + QStringLiteral("/frame.") + QLatin1String(c.suffix));
    const QString lockFile = folder + QStringLiteral("/camera.lock");
    auto unusable = std::make_shared<RecordedCameraProvider>(QStringLiteral("zr-unusable-camera"), QStringLiteral("Odd Camera"),
                                                             QSize(640, 480),
                                                             QStringList{folder + QStringLiteral("/frame.") + QLatin1String(c.suffix)}, 30);
    unusable->setLockFile(lockFile);
    CameraProvider::registerProvider(unusable);
    QProcess other;
    if (c.heldElsewhere) {
        other.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>\"$0\"; flock 9; exec sleep 60"), lockFile});
        ASSERT_TRUE(other.waitForStarted());
        ASSERT_TRUE(WindowTest::waitUntil([&] { return unusable->isBusy(unusable->cameras().first()); }));
    }
    controller->setWebcamDeviceId(QStringLiteral("zr-unusable-camera"));
    controller->setRecordingSource(ZRRecordingSourceWebcam | ZRRecordingSourceAudio);
    TestSupport::LogCapture log;
    QSignalSpy failures(controller.get(), &ZRRecordController::recordingFailed);
    bool called = false, result = true;
    controller->startRecord([&](bool success) { called = true; result = success; }, false);
    const bool ended = WindowTest::waitUntil([&] { return called && failures.count() > 0; }, 5000);
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished();
    }
    CameraProvider::unregisterProvider(unusable);
    ASSERT_TRUE(ended) << c.label;
    EXPECT_FALSE(result);
    const QString reason = failures.first().first().toString();
    EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("Odd Camera"))) << reason.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String(c.reason))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(controller->recordingState(), ZRRecordingStateStopped);
    EXPECT_TRUE(QDir(folder + QStringLiteral("/out")).entryList(QDir::Files).isEmpty())
        << QDir(folder + QStringLiteral("/out")).entryList(QDir::Files).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableCameraRecordingTest,
                         ::testing::Values(UnusableCameraCase{"unknown format", "h264", false, "H264, which cannot be decoded"},
                                           UnusableCameraCase{"another four-character code", "gray", false, "GRAY, which cannot be decoded"},
                                           UnusableCameraCase{"held by another program", "jpg", true, "in use by another program"}),
                         [](const auto& info) { return std::string(info.param.suffix) + (info.param.heldElsewhere ? "_held" : ""); });

TEST_F(WebcamRecordingTest, ACameraThatStopsDeliveringLeavesItsLastPictureInTheRecording)
{
    // Blue, then red, then nothing: a camera that hangs after ten pictures, red being its last.
    QImage blue(640, 480, QImage::Format_RGB32);
    blue.fill(kRight);
    QImage red(640, 480, QImage::Format_RGB32);
    red.fill(kLeft);
    ASSERT_TRUE(blue.save(folder + QStringLiteral("/blue.jpg"), "JPEG", 95));
    ASSERT_TRUE(red.save(folder + QStringLiteral("/red.jpg"), "JPEG", 95));
    auto hanging = std::make_shared<RecordedCameraProvider>(QStringLiteral("zr-hanging-camera"), QStringLiteral("Hanging Camera"),
                                                            QSize(640, 480),
                                                            QStringList{folder + QStringLiteral("/blue.jpg"), folder + QStringLiteral("/red.jpg")}, 30);
    hanging->setStallAfter(10);
    CameraProvider::registerProvider(hanging);
    controller->setWebcamDeviceId(QStringLiteral("zr-hanging-camera"));
    controller->setRecordingSource(ZRRecordingSourceWebcam);
    TestSupport::LogCapture log;
    const QString path = record();
    CameraProvider::unregisterProvider(hanging);
    ASSERT_FALSE(path.isEmpty());
    // The recording runs its whole length, the last picture standing in after the camera hung.
    int code = -1;
    const double duration = TestSupport::runProgram(QStringLiteral("ffprobe"),
                                                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                     QStringLiteral("format=duration"), QStringLiteral("-of"),
                                                     QStringLiteral("default=nw=1:nk=1"), path},
                                                    &code)
                                .trimmed()
                                .toDouble();
    EXPECT_EQ(code, 0);
    EXPECT_GT(duration, 1.7) << duration;
    // Ten pictures came from the camera; the rest are its last one again, at its rate.
    const int frames = TestSupport::runProgram(QStringLiteral("ffprobe"),
                                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                                QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                                QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
                                                QStringLiteral("default=nw=1:nk=1"), path})
                           .trimmed()
                           .toInt();
    EXPECT_GT(frames, 25) << frames;
    const QImage frame = frameOf(path);
    ASSERT_EQ(frame.size(), QSize(640, 480));
    EXPECT_TRUE(WindowTest::colorNear(frame.pixelColor(320, 240), kLeft, 40)) << frame.pixelColor(320, 240).name().toStdString();
    // Said once.
    const QStringList lines = log.lines().filter(QStringLiteral("\"Hanging Camera\" stopped delivering pictures"));
    EXPECT_EQ(lines.size(), 1) << log.lines().join('\n').toStdString();
}

TEST_F(WebcamRecordingTest, ACameraThatHangsWhileOnlyItsWindowShowsStandsInWholeInARecordingStartedThen)
{
    // Thin white lines on black: the window alone has them decoded small (a line half as
    // bright, over twice the width). The camera hangs; a webcam-only recording started then
    // has the last picture whole, sharp lines and all, not the window's small one scaled up.
    auto hanging = std::make_shared<RecordedCameraProvider>(QStringLiteral("zr-hanging-window-camera"), QStringLiteral("Hanging Camera"),
                                                            QSize(640, 480), QStringList{linesPicture()}, 30);
    hanging->setStallAfter(10);
    hanging->setDecodeEachPicture(true);
    CameraProvider::registerProvider(hanging);
    controller->setWebcamDeviceId(QStringLiteral("zr-hanging-window-camera"));
    controller->setRecordingSource(ZRRecordingSourceScreen);
    TestSupport::LogCapture log;
    controller->startWebCam();
    auto* window = dynamic_cast<ZRWebcamWindowController*>(controller->webcamWindowController());
    ASSERT_NE(window, nullptr);
    CaptureVideoPreviewLayer* preview = window->webcamViewController()->previewLayer();
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !preview->currentImage().isNull(); }, 3000));
    ASSERT_TRUE(WindowTest::waitUntil([&] { return !log.lines().filter(QStringLiteral("stopped delivering pictures")).isEmpty(); }, 3000));
    controller->setRecordingSource(ZRRecordingSourceWebcam);
    const QString path = record();
    controller->stopWebCam();
    CameraProvider::unregisterProvider(hanging);
    ASSERT_FALSE(path.isEmpty());
    for (const QString& at : {QStringLiteral("0"), QStringLiteral("1")})
        expectSharpLines(frameAt(path, at), "at " + at.toStdString() + " s");
}

TEST_F(WebcamRecordingTest, TheWebcamWindowAndAWebcamOnlyRecordingShareTheCamera)
{
    // An exclusive camera, as a V4L2 one is: the window's picture and the recording read the
    // one stream, so the recording is not refused as busy by our own window.
    camera->setLockFile(folder + QStringLiteral("/camera.lock"));
    controller->setRecordingSource(ZRRecordingSourceScreen);
    controller->startWebCam();
    controller->setRecordingSource(ZRRecordingSourceWebcam);
    ASSERT_NE(controller->webcamWindowController(), nullptr);
    WindowTest::processEventsFor(500);
    const QString path = record();
    ASSERT_FALSE(path.isEmpty());
    expectCameraPictureFills(path);
    controller->stopWebCam();
}

TEST_F(WebcamRecordingTest, ARecordingBesideTheWebcamWindowHasTheCamerasWholePicturesFromItsFirst)
{
    // Thin white lines on black, every picture decoded as it comes, as a real camera's are:
    // the window alone has them decoded small (where a line is half as bright, over twice
    // the width), the recording has them whole from its first picture on.
    auto lines = std::make_shared<RecordedCameraProvider>(QStringLiteral("zr-webcam-lines-test"), QStringLiteral("Lines Camera"),
                                                          QSize(640, 480), QStringList{linesPicture()}, 30);
    lines->setDecodeEachPicture(true);
    CameraProvider::registerProvider(lines);
    controller->setWebcamDeviceId(QStringLiteral("zr-webcam-lines-test"));
    controller->setRecordingSource(ZRRecordingSourceScreen);
    controller->startWebCam();
    controller->setRecordingSource(ZRRecordingSourceWebcam);
    auto* window = dynamic_cast<ZRWebcamWindowController*>(controller->webcamWindowController());
    ASSERT_NE(window, nullptr);
    CaptureVideoPreviewLayer* preview = window->webcamViewController()->previewLayer();
    WindowTest::processEventsFor(500);
    ASSERT_FALSE(preview->currentImage().isNull());
    bool previewGoesOn = false;
    const QString path = record([&] {
        // The window's picture still moves while the recording runs.
        const qint64 key = preview->currentImage().cacheKey();
        previewGoesOn = WindowTest::waitUntil([&] { return preview->currentImage().cacheKey() != key; }, 1000);
    });
    controller->stopWebCam();
    CameraProvider::unregisterProvider(lines);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(previewGoesOn);
    for (const QString& at : {QStringLiteral("0"), QStringLiteral("1")})
        expectSharpLines(frameAt(path, at), "at " + at.toStdString() + " s");
}
} // namespace

namespace {
// A camera whose stream breaks off with an error after some pictures, as a V4L2 camera does
// when it is pulled out or its pictures stop decoding.
class BreakingCamera : public CameraProvider {
public:
    BreakingCamera(std::shared_ptr<CameraProvider> inner, int after) : m_inner(std::move(inner)), m_after(after) {}
    QList<CaptureDevice> cameras() override { return m_inner->cameras(); }
    std::unique_ptr<CameraStream> openStream(const CaptureDevice& camera, const QSize& size, QString* error) override
    {
        auto inner = m_inner->openStream(camera, size, error);
        return inner ? std::make_unique<Stream>(std::move(inner), m_after) : nullptr;
    }

private:
    class Stream : public CameraStream {
    public:
        Stream(std::unique_ptr<CameraStream> inner, int after) : m_inner(std::move(inner)), m_after(after) {}
        bool start(FrameHandler onFrame, ErrorHandler onError, QString* error) override
        {
            return m_inner->start([this, onFrame, onError](std::shared_ptr<const VideoFrame> frame, qint64 timeNs) {
                const int n = ++m_count;
                if (n < m_after)
                    onFrame(std::move(frame), timeNs);
                else if (n == m_after)
                    onError(QStringLiteral("the camera sends pictures that cannot be decoded"), false);
            }, onError, error);
        }
        void stop() override { m_inner->stop(); }

    private:
        std::unique_ptr<CameraStream> m_inner;
        int m_after;
        std::atomic<int> m_count{0};
    };
    std::shared_ptr<CameraProvider> m_inner;
    int m_after;
};

TEST_F(WebcamRecordingTest, AWebcamOnlyRecordingWhoseCameraFailsEndsAndKeepsWhatItHas)
{
    CameraProvider::unregisterProvider(camera);
    auto breaking = std::make_shared<BreakingCamera>(camera, 30);
    CameraProvider::registerProvider(breaking);
    controller->setRecordingSource(ZRRecordingSourceWebcam);
    QSignalSpy failures(controller.get(), &ZRRecordController::recordingFailed);
    bool started = false;
    controller->startRecord([&](bool success) { started = success; }, false);
    const bool ended = WindowTest::waitUntil([&] { return failures.count() > 0 && controller->recordingState() == ZRRecordingStateStopped; }, 8000);
    CameraProvider::unregisterProvider(breaking);
    EXPECT_TRUE(started);
    ASSERT_TRUE(ended);
    const QString reason = failures.first().first().toString();
    EXPECT_TRUE(reason.contains(QStringLiteral("\"Test Camera\" failed"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("cannot be decoded"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("recorded up to"))) << reason.toStdString();
    const QStringList files = QDir(folder + QStringLiteral("/out")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    // The pictures until the camera broke off are in a file that opens.
    int code = -1;
    const int frames = TestSupport::runProgram(QStringLiteral("ffprobe"),
                                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                                QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                                QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
                                                QStringLiteral("default=nw=1:nk=1"), folder + QStringLiteral("/out/") + files.first()},
                                               &code)
                           .trimmed()
                           .toInt();
    EXPECT_EQ(code, 0);
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 30);
}
} // namespace
