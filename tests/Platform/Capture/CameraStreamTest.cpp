// One stream per camera: two captures of an exclusive camera share it, our own open stream does
// not count as busy, the last capture lets the camera go, a hung camera has its last picture
// stand in; the formats the decoder knows; and, where the machine has one, a real V4L2 camera.
#include "CaptureTestSupport.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/CapturePictureNeed.h"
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

TEST(CameraPictureSizes, TheLargestReductionThatStillGivesEveryoneEnough)
{
    auto small = [](int w, int h) { return CapturePictureNeed{false, QSize(w, h), true}; };
    struct Case {
        QSize camera;
        CapturePictureNeed need;
        int reduction;
    } cases[] = {
        {QSize(1280, 720), small(320, 240), 1},  // an aspect-filled 320 x 240 window needs 240 lines
        {QSize(1280, 720), small(640, 360), 1},
        {QSize(1280, 720), small(641, 360), 0},
        {QSize(1280, 720), small(320, 180), 2},
        {QSize(1280, 720), small(160, 90), 3},
        {QSize(1280, 720), small(10, 10), 3},    // never below an eighth
        {QSize(1280, 720), small(0, 0), 3},
        {QSize(1281, 721), small(641, 361), 1},  // the decoder rounds up
        {QSize(1280, 720), CapturePictureNeed{}, 0},  // a recording: whole
        {QSize(1280, 720), small(160, 90).combinedWith(CapturePictureNeed{}), 0},
        {QSize(1280, 720), small(160, 90).combinedWith(small(320, 240)), 1},
        {QSize(), small(10, 10), 0},             // size unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraStreamHub::reductionFor(c.camera, c.need), c.reduction)
            << c.camera.width() << "x" << c.camera.height() << " for " << c.need.minimumSize.width() << "x"
            << c.need.minimumSize.height() << (c.need.fullSize ? " whole" : "");
}

// Subscribers that say what they need: a small preview, and one that needs every picture
// whole (a recording) joining it and leaving again.
class PictureNeeds : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        provider = std::make_shared<RecordedCameraProvider>(QStringLiteral("test-needs-camera"), QStringLiteral("Needs Camera"),
                                                            QSize(64, 48), QStringList{dataPath("pattern-64x48.jpg")}, 30);
        provider->setDecodeEachPicture(GetParam());
        CameraProvider::registerProvider(provider);
        camera = provider->cameras().first();
    }
    void TearDown() override { CameraProvider::unregisterProvider(provider); }

    std::shared_ptr<RecordedCameraProvider> provider;
    CaptureDevice camera;
};

QSize sizeOf(const std::shared_ptr<const VideoFrame>& frame) { return QSize(frame->width, frame->height); }

TEST_P(PictureNeeds, APreviewGetsSmallPicturesAndARecordingWholeOnesFromItsFirst)
{
    std::atomic<bool> previewWants{true};
    auto previewNeed = [&] { return CapturePictureNeed{false, QSize(16, 12), previewWants.load()}; };
    Received preview, recording;
    QString error;
    auto a = CameraStreamHub::subscribe(camera, {}, preview.handler(), [](const QString&, bool) {}, &error, previewNeed);
    ASSERT_NE(a, nullptr) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitFor([&] { return preview.count() >= 5; }, 3000));
    {
        std::lock_guard lock(preview.mutex);
        for (const auto& frame : preview.frames)
            EXPECT_EQ(sizeOf(frame), QSize(16, 12));
    }
    // A recording joins: whole pictures from its very first, and the preview gets those too.
    auto b = CameraStreamHub::subscribe(camera, {}, recording.handler(), [](const QString&, bool) {}, &error);
    ASSERT_NE(b, nullptr) << error.toStdString();
    const size_t previewBefore = preview.count();
    ASSERT_TRUE(TestSupport::waitFor([&] { return recording.count() >= 10; }, 3000));
    {
        std::lock_guard lock(recording.mutex);
        for (size_t i = 0; i < recording.frames.size(); ++i)
            EXPECT_EQ(sizeOf(recording.frames[i]), QSize(64, 48)) << i;
    }
    {
        std::lock_guard lock(preview.mutex);
        EXPECT_EQ(sizeOf(preview.frames.back()), QSize(64, 48));
        EXPECT_GT(preview.frames.size(), previewBefore);
    }
    // It leaves: small again.
    b.reset();
    const size_t afterLeaving = preview.count();
    ASSERT_TRUE(TestSupport::waitFor([&] { return preview.count() >= afterLeaving + 3; }, 3000));
    {
        std::lock_guard lock(preview.mutex);
        EXPECT_EQ(sizeOf(preview.frames.back()), QSize(16, 12));
    }
}

TEST_P(PictureNeeds, PicturesNobodyWouldTakeAreNotDecodedAndTheCameraIsNotTakenForHung)
{
    std::atomic<bool> wants{true};
    auto need = [&] { return CapturePictureNeed{false, QSize(16, 12), wants.load()}; };
    TestSupport::LogCapture log;
    Received received;
    QString error;
    auto subscription = CameraStreamHub::subscribe(camera, {}, received.handler(), [](const QString&, bool) {}, &error, need);
    ASSERT_NE(subscription, nullptr) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitFor([&] { return received.count() >= 3; }, 3000));
    wants = false;
    TestSupport::waitFor([] { return false; }, 100);
    const size_t shown = received.count();
    const int64_t decoded = provider->decodedPictureCount();
    // Longer than the camera may be silent before its last picture stands in.
    TestSupport::waitFor([] { return false; }, int(CameraStreamHub::kStallNs / 1'000'000) + 500);
    EXPECT_EQ(received.count(), shown);
    EXPECT_EQ(provider->decodedPictureCount(), decoded);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("stopped delivering")).isEmpty()) << log.lines().join('\n').toStdString();
    wants = true;
    EXPECT_TRUE(TestSupport::waitFor([&] { return received.count() >= shown + 3; }, 3000));
}

// A camera whose stream keeps none of its pictures for decoding again.
class ForgetfulCamera : public CameraProvider {
public:
    explicit ForgetfulCamera(std::shared_ptr<CameraProvider> inner) : m_inner(std::move(inner)) {}
    QList<CaptureDevice> cameras() override { return m_inner->cameras(); }
    std::unique_ptr<CameraStream> openStream(const CaptureDevice& camera, const QSize& size, QString* error) override
    {
        auto inner = m_inner->openStream(camera, size, error);
        return inner ? std::make_unique<Stream>(std::move(inner)) : nullptr;
    }

private:
    class Stream : public CameraStream {
    public:
        explicit Stream(std::unique_ptr<CameraStream> inner) : m_inner(std::move(inner)) {}
        bool start(FrameHandler onFrame, ErrorHandler onError, QString* error) override
        {
            return m_inner->start(std::move(onFrame), std::move(onError), error);
        }
        void stop() override { m_inner->stop(); }
        void setDecodingHandler(DecodingHandler decoding) override { m_inner->setDecodingHandler(std::move(decoding)); }

    private:
        std::unique_ptr<CameraStream> m_inner;
    };
    std::shared_ptr<CameraProvider> m_inner;
};

TEST_P(PictureNeeds, ACameraThatHangsWhileOnlyAPreviewWatchesStandsInWholeForARecording)
{
    // The camera hangs while only a small preview takes its pictures, so its last one was
    // decoded small; a recording that starts then gets that picture at the camera's size:
    // decoded again whole by a stream that kept it, scaled up from the small one by one that
    // did not.
    auto forgetfulInner = std::make_shared<RecordedCameraProvider>(QStringLiteral("test-forgetful-camera"), QStringLiteral("Forgetful Camera"),
                                                                   QSize(64, 48), QStringList{dataPath("pattern-64x48.jpg")}, 30);
    forgetfulInner->setDecodeEachPicture(GetParam());
    forgetfulInner->setStallAfter(5);
    auto forgetful = std::make_shared<ForgetfulCamera>(forgetfulInner);
    CameraProvider::registerProvider(forgetful);
    provider->setStallAfter(5);
    for (const CaptureDevice& hanging : {camera, forgetful->cameras().first()}) {
        const std::string label = hanging.uniqueID().toStdString();
        auto previewNeed = [] { return CapturePictureNeed{false, QSize(16, 12), true}; };
        Received preview, recording;
        QString error;
        auto a = CameraStreamHub::subscribe(hanging, {}, preview.handler(), [](const QString&, bool) {}, &error, previewNeed);
        ASSERT_NE(a, nullptr) << label << ": " << error.toStdString();
        // Five real pictures, then stand-ins.
        ASSERT_TRUE(TestSupport::waitFor([&] { return preview.count() >= 8; }, 4000)) << label;
        auto b = CameraStreamHub::subscribe(hanging, {}, recording.handler(), [](const QString&, bool) {}, &error);
        ASSERT_NE(b, nullptr) << label << ": " << error.toStdString();
        ASSERT_TRUE(TestSupport::waitFor([&] { return recording.count() >= 5; }, 2000)) << label;
        b.reset();
        a.reset();
        std::lock_guard lock(recording.mutex);
        for (size_t i = 0; i < recording.frames.size(); ++i) {
            ASSERT_EQ(sizeOf(recording.frames[i]), QSize(64, 48)) << label << " " << i;
            EXPECT_EQ(recording.frames[i], recording.frames[0]) << label << " " << i; // made once
        }
        // The picture itself, quadrant by quadrant (away from the edges, which scaling blurs).
        const VideoFrame& whole = *recording.frames[0];
        const struct {
            int x, y;
            QRgb colour;
        } probes[] = {{16, 12, qRgb(255, 0, 0)}, {48, 12, qRgb(0, 255, 0)}, {16, 36, qRgb(0, 0, 255)}, {48, 36, qRgb(255, 255, 255)}};
        for (const auto& p : probes) {
            const QRgb got = pixelOf(whole, p.x, p.y);
            EXPECT_NEAR(qRed(got), qRed(p.colour), 40) << label << " at " << p.x << "," << p.y;
            EXPECT_NEAR(qGreen(got), qGreen(p.colour), 40) << label << " at " << p.x << "," << p.y;
            EXPECT_NEAR(qBlue(got), qBlue(p.colour), 40) << label << " at " << p.x << "," << p.y;
        }
        // The preview went on with its small picture all along.
        std::lock_guard previewLock(preview.mutex);
        for (const auto& frame : preview.frames)
            EXPECT_EQ(sizeOf(frame), QSize(16, 12)) << label;
    }
    CameraProvider::unregisterProvider(forgetful);
}

INSTANTIATE_TEST_SUITE_P(DecodedEachTimeOrOnce, PictureNeeds, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "EachPicture" : "Once"; });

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
