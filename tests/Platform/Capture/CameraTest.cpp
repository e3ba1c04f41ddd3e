// Camera pictures: decoding of recorded MJPEG and YUYV buffers, and cameras offered by a
// registered provider, listed, opened and run in a session.
#include "CaptureTestSupport.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/Capture/CaptureVideoDataOutput.h"
#include "Platform/Video/CameraFrameDecoder.h"
#include "Platform/Video/RecordedCameraProvider.h"
#include "TestSupport.h"

#include <QFile>
#include <set>
#include <gtest/gtest.h>

namespace {

QByteArray readData(const char* name)
{
    QFile file(QStringLiteral(ZARKON_TEST_DATA_DIR "/camera/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString dataPath(const char* name)
{
    return QStringLiteral(ZARKON_TEST_DATA_DIR "/camera/") + QLatin1String(name);
}

// The recorded pattern: red, green / blue, white quadrants.
void expectPattern(const VideoFrame& frame, int tolerance)
{
    ASSERT_EQ(frame.width, 64);
    ASSERT_EQ(frame.height, 48);
    struct Probe {
        int x, y;
        QRgb colour;
    } probes[] = {{16, 12, qRgb(255, 0, 0)}, {48, 12, qRgb(0, 255, 0)}, {16, 36, qRgb(0, 0, 255)}, {48, 36, qRgb(255, 255, 255)},
                  {2, 2, qRgb(255, 0, 0)},   {61, 45, qRgb(255, 255, 255)}};
    for (const auto& p : probes) {
        const QRgb got = pixelOf(frame, p.x, p.y);
        EXPECT_NEAR(qRed(got), qRed(p.colour), tolerance) << p.x << "," << p.y;
        EXPECT_NEAR(qGreen(got), qGreen(p.colour), tolerance) << p.x << "," << p.y;
        EXPECT_NEAR(qBlue(got), qBlue(p.colour), tolerance) << p.x << "," << p.y;
    }
}

TEST(CameraFrames, YUYVIsCopiedRowByRowWhateverTheLinePadding)
{
    const QByteArray raw = readData("pattern-64x48.yuyv");
    ASSERT_EQ(raw.size(), 64 * 48 * 2);
    for (const int padding : {0, 32}) {
        const int bytesPerLine = 128 + padding;
        QByteArray buffer;
        for (int y = 0; y < 48; ++y)
            buffer += raw.mid(y * 128, 128) + QByteArray(padding, '\x55');
        CameraFrameDecoder decoder;
        QString error;
        auto frame = decoder.decode(CameraFrameDecoder::Format::YUYV, 64, 48, padding ? bytesPerLine : 0,
                                    reinterpret_cast<const uint8_t*>(buffer.constData()), size_t(buffer.size()), &error);
        ASSERT_NE(frame, nullptr) << qPrintable(error);
        EXPECT_EQ(frame->format, PixelFormat::YUYV422);
        for (int y = 0; y < 48; ++y)
            ASSERT_EQ(std::memcmp(frame->planes[0] + size_t(y) * size_t(frame->strides[0]), raw.constData() + y * 128, 128), 0) << y;
        expectPattern(*frame, 3);
    }
}

TEST(CameraFrames, MJPEGDecodesToTheRecordedPicture)
{
    const QByteArray jpeg = readData("pattern-64x48.jpg");
    ASSERT_FALSE(jpeg.isEmpty());
    CameraFrameDecoder decoder;
    // The same decoder serves picture after picture.
    for (int i = 0; i < 3; ++i) {
        QString error;
        auto frame = decoder.decode(CameraFrameDecoder::Format::MJPEG, 0, 0, 0, reinterpret_cast<const uint8_t*>(jpeg.constData()),
                                    size_t(jpeg.size()), &error);
        ASSERT_NE(frame, nullptr) << qPrintable(error);
        EXPECT_EQ(frame->format, PixelFormat::YUVJ422P);
        expectPattern(*frame, 12);
    }
}

// The pattern at any size: the quadrants' colours at their middles and near the corners.
void expectPatternAt(const VideoFrame& frame, int tolerance, const std::string& label)
{
    const int w = frame.width, h = frame.height;
    struct Probe {
        int x, y;
        QRgb colour;
    } probes[] = {{w / 4, h / 4, qRgb(255, 0, 0)},         {3 * w / 4, h / 4, qRgb(0, 255, 0)},
                  {w / 4, 3 * h / 4, qRgb(0, 0, 255)},     {3 * w / 4, 3 * h / 4, qRgb(255, 255, 255)},
                  {0, 0, qRgb(255, 0, 0)},                 {w - 1, h - 1, qRgb(255, 255, 255)}};
    for (const auto& p : probes) {
        const QRgb got = pixelOf(frame, p.x, p.y);
        EXPECT_NEAR(qRed(got), qRed(p.colour), tolerance) << label << " at " << p.x << "," << p.y;
        EXPECT_NEAR(qGreen(got), qGreen(p.colour), tolerance) << label << " at " << p.x << "," << p.y;
        EXPECT_NEAR(qBlue(got), qBlue(p.colour), tolerance) << label << " at " << p.x << "," << p.y;
    }
}

TEST(CameraFrames, PicturesComeSmallerAtEachReductionInEveryLayout)
{
    // The recorded picture as cameras send it (4:2:2), and as others do: 4:2:0, and 4:4:4,
    // which only libavcodec decodes (into 4:2:2).
    const QString folder = TestSupport::makeTempDir(QStringLiteral("camera-layouts"));
    struct Layout {
        const char* pixelFormat;
        PixelFormat decoded;
    } layouts[] = {{"yuvj422p", PixelFormat::YUVJ422P}, {"yuvj420p", PixelFormat::YUVJ420P}, {"yuvj444p", PixelFormat::YUVJ422P}};
    for (const auto& layout : layouts) {
        const QString path = folder + QStringLiteral("/%1.jpg").arg(QLatin1String(layout.pixelFormat));
        int code = -1;
        TestSupport::runProgram(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                 QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("yuyv422"),
                                 QStringLiteral("-s"), QStringLiteral("64x48"), QStringLiteral("-i"), dataPath("pattern-64x48.yuyv"),
                                 QStringLiteral("-pix_fmt"), QLatin1String(layout.pixelFormat), QStringLiteral("-q:v"),
                                 QStringLiteral("2"), path},
                                &code);
        ASSERT_EQ(code, 0) << layout.pixelFormat;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray jpeg = file.readAll();
        CameraFrameDecoder decoder;
        // Up and down again, as consumers come and go.
        for (const int reduction : {0, 1, 2, 3, 1, 0}) {
            const std::string label = std::string(layout.pixelFormat) + " reduced by " + std::to_string(reduction);
            QString error;
            auto frame = decoder.decode(CameraFrameDecoder::Format::MJPEG, 64, 48, 0, reinterpret_cast<const uint8_t*>(jpeg.constData()),
                                        size_t(jpeg.size()), &error, reduction);
            ASSERT_NE(frame, nullptr) << label << ": " << qPrintable(error);
            EXPECT_EQ(frame->format, layout.decoded) << label;
            EXPECT_EQ(QSize(frame->width, frame->height), QSize(64 >> reduction, 48 >> reduction)) << label;
            // At an eighth a quadrant is 4 pixels wide, and the 4:4:4 picture's chroma, halved by
            // a filter, runs into its neighbour's.
            expectPatternAt(*frame, reduction == 3 ? 48 : 24, label);
        }
    }
    // YUYV: every other line and pixel pair per step.
    const QByteArray raw = readData("pattern-64x48.yuyv");
    CameraFrameDecoder decoder;
    for (const int reduction : {1, 2, 3}) {
        const std::string label = "YUYV reduced by " + std::to_string(reduction);
        auto frame = decoder.decode(CameraFrameDecoder::Format::YUYV, 64, 48, 0, reinterpret_cast<const uint8_t*>(raw.constData()),
                                    size_t(raw.size()), nullptr, reduction);
        ASSERT_NE(frame, nullptr) << label;
        EXPECT_EQ(QSize(frame->width, frame->height), QSize(64 >> reduction, 48 >> reduction)) << label;
        expectPatternAt(*frame, 8, label);
    }
}

TEST(CameraFrames, BadBuffersGiveNoFrameAndAnError)
{
    const QByteArray jpeg = readData("pattern-64x48.jpg");
    const QByteArray yuyv = readData("pattern-64x48.yuyv");
    const QByteArray garbage(500, '\x7f');
    struct Case {
        const char* label;
        CameraFrameDecoder::Format format;
        QByteArray data;
        int width, height, bytesPerLine;
    } cases[] = {
        {"short YUYV", CameraFrameDecoder::Format::YUYV, yuyv.left(yuyv.size() - 1), 64, 48, 0},
        {"YUYV lines narrower than the picture", CameraFrameDecoder::Format::YUYV, yuyv, 64, 48, 100},
        {"YUYV without a size", CameraFrameDecoder::Format::YUYV, yuyv, 0, 48, 0},
        {"empty", CameraFrameDecoder::Format::MJPEG, QByteArray(), 0, 0, 0},
        {"not a JPEG", CameraFrameDecoder::Format::MJPEG, garbage, 0, 0, 0},
        {"JPEG header only", CameraFrameDecoder::Format::MJPEG, jpeg.left(20), 0, 0, 0},
    };
    CameraFrameDecoder decoder;
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(decoder.decode(c.format, c.width, c.height, c.bytesPerLine, reinterpret_cast<const uint8_t*>(c.data.constData()),
                                 size_t(c.data.size()), &error),
                  nullptr)
            << c.label;
        EXPECT_FALSE(error.isEmpty()) << c.label;
    }
    // A good picture still decodes after the bad ones.
    EXPECT_NE(decoder.decode(CameraFrameDecoder::Format::MJPEG, 0, 0, 0, reinterpret_cast<const uint8_t*>(jpeg.constData()),
                             size_t(jpeg.size())),
              nullptr);
}

class RegisteredCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider = std::make_shared<RecordedCameraProvider>(QStringLiteral("test-camera-1"), QStringLiteral("Test Camera"), QSize(64, 48),
                                                            QStringList{dataPath("pattern-64x48.jpg"), dataPath("pattern-64x48.yuyv")}, 30);
        CameraProvider::registerProvider(provider);
    }
    void TearDown() override { CameraProvider::unregisterProvider(provider); }
    std::shared_ptr<RecordedCameraProvider> provider;
};

TEST_F(RegisteredCamera, IsListedFirstAndFoundByItsID)
{
    const auto cameras = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video);
    ASSERT_FALSE(cameras.isEmpty());
    EXPECT_EQ(cameras.first().uniqueID(), QStringLiteral("test-camera-1"));
    EXPECT_EQ(cameras.first().localizedName(), QStringLiteral("Test Camera"));
    EXPECT_EQ(cameras.first().activeFormatDimensions(), QSize(64, 48));
    EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Video)->uniqueID(), QStringLiteral("test-camera-1"));
    const auto found = CaptureDevice::deviceWithUniqueID(QStringLiteral("test-camera-1"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->mediaType(), CaptureMediaType::Video);
    EXPECT_TRUE(found->supportsSessionPreset(CaptureSessionPresetHigh));
    EXPECT_FALSE(found->supportsSessionPreset(CaptureSessionPreset640x480)); // not one of its sizes
    // Microphones are not cameras.
    for (const auto& camera : cameras)
        EXPECT_NE(camera.uniqueID(), QStringLiteral("sine"));

    CameraProvider::unregisterProvider(provider);
    EXPECT_FALSE(CaptureDevice::deviceWithUniqueID(QStringLiteral("test-camera-1")).has_value());
    QString error;
    EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(*found, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(RegisteredCamera, RunsInASessionWithAVideoOutput)
{
    const auto camera = CaptureDevice::deviceWithUniqueID(QStringLiteral("test-camera-1"));
    ASSERT_TRUE(camera.has_value());
    auto input = CaptureDeviceInput::deviceInputWithDevice(*camera);
    ASSERT_NE(input, nullptr);
    auto output = CaptureVideoDataOutput::create();
    SampleRecorder recorder;
    output->setSampleBufferDelegate(&recorder, &recorder.queue);
    CaptureSession session;
    ASSERT_TRUE(session.canSetSessionPreset(CaptureSessionPresetHigh));
    session.setSessionPreset(CaptureSessionPresetHigh);
    session.beginConfiguration();
    ASSERT_TRUE(session.canAddInput(input));
    session.addInput(input);
    EXPECT_FALSE(session.canAddInput(input)); // already there
    session.addOutput(output);
    session.commitConfiguration();
    const int64_t started = monotonicNs();
    session.startRunning();
    TestSupport::waitFor([] { return false; }, 1000);
    session.stopRunning();
    recorder.queue.drain();
    const auto samples = recorder.snapshot();
    EXPECT_NEAR(double(samples.size()), 30.0, 6.0);
    std::set<PixelFormat> formats;
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].width, 64);
        EXPECT_EQ(samples[i].height, 48);
        EXPECT_GE(samples[i].ptsNs, started);
        formats.insert(samples[i].format);
        if (i > 0) {
            EXPECT_GT(samples[i].ptsNs, samples[i - 1].ptsNs);
        }
    }
    // Both recorded pictures went round.
    EXPECT_EQ(formats, (std::set<PixelFormat>{PixelFormat::YUVJ422P, PixelFormat::YUYV422}));
}

TEST(CaptureSessionRules, OneInputPerMediaTypeAndKnownPresetsOnly)
{
    auto provider = std::make_shared<RecordedCameraProvider>(QStringLiteral("cam-a"), QStringLiteral("A"), QSize(64, 48),
                                                             QStringList{dataPath("pattern-64x48.jpg")});
    auto other = std::make_shared<RecordedCameraProvider>(QStringLiteral("cam-b"), QStringLiteral("B"), QSize(64, 48),
                                                          QStringList{dataPath("pattern-64x48.jpg")});
    CameraProvider::registerProvider(provider);
    CameraProvider::registerProvider(other);
    auto a = CaptureDeviceInput::deviceInputWithDevice(*CaptureDevice::deviceWithUniqueID(QStringLiteral("cam-a")));
    auto b = CaptureDeviceInput::deviceInputWithDevice(*CaptureDevice::deviceWithUniqueID(QStringLiteral("cam-b")));
    auto mic = CaptureDeviceInput::deviceInputWithDevice(*CaptureDevice::deviceWithUniqueID(QStringLiteral("sine")));
    ASSERT_TRUE(a && b && mic);
    CaptureSession session;
    EXPECT_FALSE(session.canAddInput(nullptr));
    session.addInput(a);
    EXPECT_FALSE(session.canAddInput(b)); // a second video input
    EXPECT_TRUE(session.canAddInput(mic));
    session.addInput(mic);
    EXPECT_EQ(session.inputs().size(), 2);
    session.removeInput(a);
    EXPECT_TRUE(session.canAddInput(b));
    auto output = CaptureVideoDataOutput::create();
    EXPECT_TRUE(session.canAddOutput(output));
    session.addOutput(output);
    EXPECT_FALSE(session.canAddOutput(output));
    {
        // An input or output belongs to one session at a time.
        CaptureSession second;
        EXPECT_FALSE(second.canAddInput(mic));
        EXPECT_FALSE(second.canAddOutput(output));
        session.removeOutput(output);
        EXPECT_TRUE(second.canAddOutput(output));
        second.addOutput(output);
    } // destroying a session releases what it held
    EXPECT_TRUE(session.canAddOutput(output));
    EXPECT_TRUE(session.outputs().isEmpty());

    for (const QString& preset : {CaptureSessionPresetHigh, CaptureSessionPreset1280x720, CaptureSessionPreset960x540,
                                  CaptureSessionPreset640x480})
        EXPECT_TRUE(session.canSetSessionPreset(preset)) << qPrintable(preset);
    session.setSessionPreset(CaptureSessionPreset640x480);
    EXPECT_FALSE(session.canSetSessionPreset(QStringLiteral("AVCaptureSessionPresetPhoto")));
    session.setSessionPreset(QStringLiteral("AVCaptureSessionPresetPhoto"));
    EXPECT_EQ(session.sessionPreset(), CaptureSessionPreset640x480);
    CameraProvider::unregisterProvider(provider);
    CameraProvider::unregisterProvider(other);
}

TEST(CaptureSessionRules, InputReplacedWhileRunningKeepsFramesFlowing)
{
    auto provider = std::make_shared<RecordedCameraProvider>(QStringLiteral("cam-c"), QStringLiteral("C"), QSize(64, 48),
                                                             QStringList{dataPath("pattern-64x48.yuyv")}, 50);
    CameraProvider::registerProvider(provider);
    auto first = CaptureDeviceInput::deviceInputWithDevice(*CaptureDevice::deviceWithUniqueID(QStringLiteral("cam-c")));
    auto second = CaptureDeviceInput::deviceInputWithDevice(*CaptureDevice::deviceWithUniqueID(QStringLiteral("cam-c")));
    ASSERT_TRUE(first && second);
    CaptureSession session;
    auto output = CaptureVideoDataOutput::create();
    SampleRecorder recorder;
    output->setSampleBufferDelegate(&recorder, &recorder.queue);
    session.addInput(first);
    session.addOutput(output);
    session.startRunning();
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder.count() >= 5; }, 2000));
    session.beginConfiguration();
    session.removeInput(first);
    session.addInput(second);
    session.commitConfiguration();
    recorder.queue.drain();
    recorder.clear();
    EXPECT_TRUE(TestSupport::waitFor([&] { return recorder.count() >= 5; }, 2000));
    session.stopRunning();
    CameraProvider::unregisterProvider(provider);
}

} // namespace
