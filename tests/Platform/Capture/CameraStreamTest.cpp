// One stream per camera: two captures of an exclusive camera share it, our own open stream does
// not count as busy, the last capture lets the camera go, a hung camera has its last picture
// stand in; the formats the decoder knows; and, where the machine has one, a real V4L2 camera.
#include "CaptureTestSupport.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/Video/CameraFrameDecoder.h"
#include "Platform/Video/CameraStreamHub.h"
#include "Platform/Video/RecordedCameraProvider.h"
#include "Platform/Video/V4L2CameraProvider.h"
#include "TestSupport.h"

#include <QDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

QString dataPath(const char* name) { return QStringLiteral(ZARKON_TEST_DATA_DIR "/camera/") + QLatin1String(name); }

struct FourccCase {
    const char* code;
    std::optional<CameraFrameDecoder::Format> format;
};

TEST(CameraFormats, OnlyMJPEGAndYUYVAreDecoded)
{
    const FourccCase cases[] = {{"MJPG", CameraFrameDecoder::Format::MJPEG},
                                {"YUYV", CameraFrameDecoder::Format::YUYV},
                                {"H264", std::nullopt},
                                {"GREY", std::nullopt},
                                {"NV12", std::nullopt},
                                {"JPEG", std::nullopt}};
    for (const auto& c : cases) {
        const uint32_t code = CameraFrameDecoder::fourcc(c.code[0], c.code[1], c.code[2], c.code[3]);
        EXPECT_EQ(CameraFrameDecoder::formatForFourcc(code), c.format) << c.code;
        EXPECT_EQ(CameraFrameDecoder::fourccName(code), QLatin1String(c.code));
    }
    EXPECT_EQ(CameraFrameDecoder::fourccName(0x01020304), QStringLiteral("????"));
    const QString error = CameraFrameDecoder::unknownFormatError(QStringLiteral("Desk Camera"), CameraFrameDecoder::fourcc('H', '2', '6', '4'));
    EXPECT_TRUE(error.contains(QStringLiteral("\"Desk Camera\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("H264"))) << error.toStdString();
}

// Pictures a subscription received.
struct Received {
    std::mutex mutex;
    std::vector<std::shared_ptr<const VideoFrame>> frames;
    std::vector<qint64> timesNs;
    CameraStream::FrameHandler handler()
    {
        return [this](std::shared_ptr<const VideoFrame> frame, qint64 timeNs) {
            std::lock_guard lock(mutex);
            frames.push_back(std::move(frame));
            timesNs.push_back(timeNs);
        };
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

class ExclusiveCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        lockFile = TestSupport::makeTempDir(QStringLiteral("camera-lock")) + QStringLiteral("/camera.lock");
        provider = std::make_shared<RecordedCameraProvider>(QStringLiteral("test-exclusive-camera"), QStringLiteral("Exclusive Camera"),
                                                            QSize(64, 48), QStringList{dataPath("pattern-64x48.jpg")}, 30);
        provider->setLockFile(lockFile);
        CameraProvider::registerProvider(provider);
        camera = provider->cameras().first();
    }
    void TearDown() override { CameraProvider::unregisterProvider(provider); }

    QString lockFile;
    std::shared_ptr<RecordedCameraProvider> provider;
    CaptureDevice camera;
};

TEST_F(ExclusiveCamera, TwoCapturesShareOneStreamAndTheLastLetsTheCameraGo)
{
    // Exclusive indeed: a second opener of the device itself is refused while one holds it.
    QString error;
    auto direct = provider->openStream(camera, {}, &error);
    ASSERT_NE(direct, nullptr) << error.toStdString();
    EXPECT_EQ(provider->openStream(camera, {}, &error), nullptr);
    EXPECT_EQ(error, CameraProvider::inUseError(QStringLiteral("Exclusive Camera")));
    EXPECT_TRUE(provider->isBusy(camera));
    EXPECT_TRUE(camera.isInUseByAnotherApplication()); // not through our hub: someone else's
    direct.reset();
    EXPECT_FALSE(camera.isInUseByAnotherApplication());

    Received first, second;
    auto a = CameraStreamHub::subscribe(camera, {}, first.handler(), [](const QString&, bool) {}, &error);
    ASSERT_NE(a, nullptr) << error.toStdString();
    auto b = CameraStreamHub::subscribe(camera, {}, second.handler(), [](const QString&, bool) {}, &error);
    ASSERT_NE(b, nullptr) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitFor([&] { return first.count() >= 5 && second.count() >= 5; }, 3000));
    // Held, but by us: available to us.
    EXPECT_TRUE(CameraStreamHub::isOpen(camera.uniqueID()));
    EXPECT_TRUE(provider->isBusy(camera));
    EXPECT_FALSE(camera.isInUseByAnotherApplication());
    a.reset();
    const size_t after = second.count();
    EXPECT_TRUE(TestSupport::waitFor([&] { return second.count() > after + 3; }, 2000));
    const size_t firstAfterReset = first.count();
    b.reset();
    EXPECT_FALSE(CameraStreamHub::isOpen(camera.uniqueID()));
    // Let go at once, and no picture after the subscriptions ended.
    EXPECT_FALSE(provider->isBusy(camera));
    EXPECT_NE(provider->openStream(camera, {}, &error), nullptr) << error.toStdString();
    EXPECT_EQ(first.count(), firstAfterReset);
}

TEST_F(ExclusiveCamera, AHungCameraHasItsLastPictureStandInAtItsRateAndSaysSoOnce)
{
    provider->setStallAfter(5);
    TestSupport::LogCapture log;
    Received received;
    QString error;
    int errors = 0;
    auto subscription = CameraStreamHub::subscribe(camera, {}, received.handler(), [&](const QString&, bool) { ++errors; }, &error);
    ASSERT_NE(subscription, nullptr) << error.toStdString();
    TestSupport::waitFor([] { return false; }, 2000);
    subscription.reset();
    std::lock_guard lock(received.mutex);
    // Five pictures, a second of silence, then the fifth again at 30 a second for the rest.
    ASSERT_GT(received.frames.size(), 5u + 15u);
    EXPECT_LT(received.frames.size(), 5u + 40u);
    for (size_t i = 5; i < received.frames.size(); ++i)
        EXPECT_EQ(received.frames[i], received.frames[4]) << i;
    const double silenceS = double(received.timesNs[5] - received.timesNs[4]) / 1e9;
    EXPECT_GT(silenceS, 0.95);
    EXPECT_LT(silenceS, 1.3);
    for (size_t i = 6; i < received.timesNs.size(); ++i) {
        const double gapMs = double(received.timesNs[i] - received.timesNs[i - 1]) / 1e6;
        EXPECT_GT(gapMs, 20.0) << i;
        EXPECT_LT(gapMs, 60.0) << i;
    }
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(log.lines().filter(QStringLiteral("\"Exclusive Camera\" stopped delivering pictures")).size(), 1)
        << log.lines().join('\n').toStdString();
}

// A camera the kernel offers. None exists on machines without video devices (no /dev/video*,
// no loadable v4l2loopback); the test then says so and skips. Everything else about cameras is
// tested with the recorded camera above, which never skips.
TEST(RealV4L2Camera, StreamsSharesOurStreamAndIsFreeForOthersAfter)
{
    V4L2CameraProvider v4l2;
    const QList<CaptureDevice> cameras = v4l2.cameras();
    if (cameras.isEmpty())
        GTEST_SKIP() << "no V4L2 camera here (" << (QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty()
                                                       ? "no /dev/video* node"
                                                       : "no /dev/video* node captures MJPEG or YUYV")
                     << "); this test runs where one exists, e.g. with v4l2loopback fed by ffmpeg";
    const CaptureDevice camera = cameras.first();
    if (v4l2.isBusy(camera))
        GTEST_SKIP() << camera.devicePath().toStdString() << " is held by another program";
    Received received;
    QString error;
    auto subscription = CameraStreamHub::subscribe(camera, {}, received.handler(), [](const QString&, bool) {}, &error);
    ASSERT_NE(subscription, nullptr) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitFor([&] { return received.count() >= 10; }, 5000)) << received.count();
    {
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(QSize(received.frames.back()->width, received.frames.back()->height), camera.activeFormatDimensions());
    }
    // Ours: not busy to us, and a second capture joins our stream.
    EXPECT_FALSE(camera.isInUseByAnotherApplication());
    Received joined;
    auto second = CameraStreamHub::subscribe(camera, {}, joined.handler(), [](const QString&, bool) {}, &error);
    ASSERT_NE(second, nullptr) << error.toStdString();
    EXPECT_TRUE(TestSupport::waitFor([&] { return joined.count() >= 5; }, 3000));
    second.reset();
    subscription.reset();
    // Released at once: the device opens and streams again straight away.
    EXPECT_FALSE(v4l2.isBusy(camera));
    auto again = v4l2.openStream(camera, {}, &error);
    ASSERT_NE(again, nullptr) << error.toStdString();
    std::atomic<int> frames{0};
    ASSERT_TRUE(again->start([&](std::shared_ptr<const VideoFrame>, qint64) { ++frames; }, [](const QString&, bool) {}, &error));
    EXPECT_TRUE(TestSupport::waitFor([&] { return frames.load() >= 3; }, 5000));
    again->stop();
}
} // namespace
