// The live preview widget on a session with a recorded camera: picture, gravity, mirroring,
// detaching.
#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureVideoPreviewLayer.h"
#include "Platform/Video/RecordedCameraProvider.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

QString pattern()
{
    return QStringLiteral(ZARKON_TEST_DATA_DIR "/camera/pattern-64x48.yuyv");
}

struct PreviewFixture {
    std::shared_ptr<RecordedCameraProvider> provider;
    CaptureSession session;
    std::shared_ptr<CaptureDeviceInput> input;

    explicit PreviewFixture(const QString& picture = pattern())
        : provider(std::make_shared<RecordedCameraProvider>(QStringLiteral("preview-cam"), QStringLiteral("Preview"), QSize(64, 48),
                                                            QStringList{picture}, 30))
    {
        provider->setDecodeEachPicture(true);
        CameraProvider::registerProvider(provider);
        input = CaptureDeviceInput::deviceInputWithDevice(*CaptureDevice::deviceWithUniqueID(QStringLiteral("preview-cam")));
        session.addInput(input);
    }
    ~PreviewFixture()
    {
        session.stopRunning();
        CameraProvider::unregisterProvider(provider);
    }
};

bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST(CaptureVideoPreview, ShowsTheCameraWithGravityAndMirroring)
{
    PreviewFixture f;
    ASSERT_NE(f.input, nullptr);
    CaptureVideoPreviewLayer preview(&f.session);
    EXPECT_EQ(f.session.outputs().size(), 1);
    preview.resize(256, 96); // twice as wide as the picture's aspect
    preview.setBackgroundColor(Qt::black);
    f.session.startRunning();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !preview.currentImage().isNull(); }, 3000));
    EXPECT_EQ(preview.currentImage().size(), QSize(64, 48));

    struct Case {
        CaptureVideoPreviewLayer::VideoGravity gravity;
        bool mirrored;
        QPoint probe;
        QRgb expected;
    } cases[] = {
        // Aspect: the 128x96 picture sits in the middle, black bars of 64 on each side.
        {CaptureVideoPreviewLayer::VideoGravity::ResizeAspect, false, QPoint(10, 48), qRgb(0, 0, 0)},
        {CaptureVideoPreviewLayer::VideoGravity::ResizeAspect, false, QPoint(80, 20), qRgb(255, 0, 0)},
        {CaptureVideoPreviewLayer::VideoGravity::ResizeAspect, false, QPoint(176, 20), qRgb(0, 255, 0)},
        // Fill: 256x192 picture, cropped top and bottom; no bars.
        {CaptureVideoPreviewLayer::VideoGravity::ResizeAspectFill, false, QPoint(10, 40), qRgb(255, 0, 0)},
        {CaptureVideoPreviewLayer::VideoGravity::ResizeAspectFill, false, QPoint(240, 60), qRgb(255, 255, 255)},
        // Stretch: every corner is its quadrant.
        {CaptureVideoPreviewLayer::VideoGravity::Resize, false, QPoint(10, 90), qRgb(0, 0, 255)},
        // Mirrored: left and right swap.
        {CaptureVideoPreviewLayer::VideoGravity::Resize, true, QPoint(10, 10), qRgb(0, 255, 0)},
        {CaptureVideoPreviewLayer::VideoGravity::Resize, true, QPoint(245, 90), qRgb(0, 0, 255)},
    };
    for (const auto& c : cases) {
        preview.setVideoGravity(c.gravity);
        preview.connection()->setVideoMirrored(c.mirrored);
        const QImage shot = preview.grab().toImage();
        EXPECT_TRUE(near(shot.pixel(c.probe), c.expected))
            << int(c.gravity) << " mirrored=" << c.mirrored << " at " << c.probe.x() << "," << c.probe.y() << " got "
            << std::hex << shot.pixel(c.probe);
    }
    EXPECT_TRUE(preview.connection()->automaticallyAdjustsVideoMirroring());
    preview.connection()->setAutomaticallyAdjustsVideoMirroring(false);
    EXPECT_FALSE(preview.connection()->automaticallyAdjustsVideoMirroring());

    // Detached: the session loses the preview's output and the picture goes blank.
    preview.setSession(nullptr);
    EXPECT_TRUE(f.session.outputs().isEmpty());
    EXPECT_TRUE(preview.currentImage().isNull());
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_TRUE(preview.currentImage().isNull());
}

TEST(CaptureVideoPreview, AspectFillShowsTheMiddleOfThePictureAtTheWidgetsSize)
{
    // The pattern's middle band (wide widget) or middle column (tall one), from YUYV and from
    // MJPEG pictures; the camera decodes the MJPEG one at a quarter for the small widget.
    struct Probe {
        QPoint at;
        QRgb colour;
    };
    struct Case {
        const char* picture;
        QSize widget;
        std::vector<Probe> probes;
    } cases[] = {
        {"pattern-64x48.yuyv", QSize(48, 12), {{{12, 2}, qRgb(255, 0, 0)}, {{36, 2}, qRgb(0, 255, 0)}, {{12, 9}, qRgb(0, 0, 255)}, {{36, 9}, qRgb(255, 255, 255)}}},
        {"pattern-64x48.jpg", QSize(48, 12), {{{12, 2}, qRgb(255, 0, 0)}, {{36, 2}, qRgb(0, 255, 0)}, {{12, 9}, qRgb(0, 0, 255)}, {{36, 9}, qRgb(255, 255, 255)}}},
        {"pattern-64x48.jpg", QSize(12, 48), {{{2, 10}, qRgb(255, 0, 0)}, {{9, 10}, qRgb(0, 255, 0)}, {{2, 38}, qRgb(0, 0, 255)}, {{9, 38}, qRgb(255, 255, 255)}}},
        {"pattern-64x48.jpg", QSize(16, 12), {{{4, 3}, qRgb(255, 0, 0)}, {{12, 3}, qRgb(0, 255, 0)}, {{4, 9}, qRgb(0, 0, 255)}, {{12, 9}, qRgb(255, 255, 255)}}},
    };
    for (const auto& c : cases) {
        PreviewFixture f(QStringLiteral(ZARKON_TEST_DATA_DIR "/camera/") + QLatin1String(c.picture));
        ASSERT_NE(f.input, nullptr);
        CaptureVideoPreviewLayer preview(&f.session);
        preview.setVideoGravity(CaptureVideoPreviewLayer::VideoGravity::ResizeAspectFill);
        preview.resize(c.widget);
        preview.show();
        f.session.startRunning();
        ASSERT_TRUE(TestSupport::waitFor([&] { return preview.currentImage().size() == c.widget; }, 3000))
            << c.picture << " " << preview.currentImage().width() << "x" << preview.currentImage().height();
        const QImage image = preview.currentImage();
        for (const auto& p : c.probes)
            EXPECT_TRUE(near(image.pixel(p.at), p.colour, 40))
                << c.picture << " in " << c.widget.width() << "x" << c.widget.height() << " at " << p.at.x() << "," << p.at.y()
                << " got " << std::hex << image.pixel(p.at);
        f.session.stopRunning();
    }
}

TEST(CaptureVideoPreview, AHiddenPreviewHasNoPictureDecoded)
{
    PreviewFixture f(QStringLiteral(ZARKON_TEST_DATA_DIR "/camera/pattern-64x48.jpg"));
    ASSERT_NE(f.input, nullptr);
    CaptureVideoPreviewLayer preview(&f.session);
    preview.resize(64, 48);
    preview.show();
    f.session.startRunning();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !preview.currentImage().isNull(); }, 3000));
    preview.hide();
    TestSupport::waitFor([] { return false; }, 100);
    const int64_t decoded = f.provider->decodedPictureCount();
    TestSupport::waitFor([] { return false; }, 600);
    EXPECT_EQ(f.provider->decodedPictureCount(), decoded);
    // Shown again: pictures again.
    preview.show();
    const qint64 key = preview.currentImage().cacheKey();
    EXPECT_TRUE(TestSupport::waitFor([&] { return preview.currentImage().cacheKey() != key; }, 3000));
    EXPECT_GT(f.provider->decodedPictureCount(), decoded);
}

TEST(CaptureVideoPreview, DestroyedWhileRunningLeavesTheSessionClean)
{
    PreviewFixture f;
    ASSERT_NE(f.input, nullptr);
    f.session.startRunning();
    for (int i = 0; i < 3; ++i) {
        auto preview = std::make_unique<CaptureVideoPreviewLayer>(&f.session);
        TestSupport::waitFor([&] { return !preview->currentImage().isNull(); }, 2000);
        preview.reset();
        EXPECT_TRUE(f.session.outputs().isEmpty());
        TestSupport::waitFor([] { return false; }, 50); // queued hand-overs find no widget
    }
}

} // namespace
