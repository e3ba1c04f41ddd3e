// The capture engine on the test X server and PulseAudio: the screen record service's session,
// presets and frame rates, a webcam recording from a recorded camera, the dispatcher's rules and
// still captures, the capture session's notifications and the webcam preview service.
#include "Common/ScreenRecordPreset.h"
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/ZRAVRecordController.h"
#include "Common/ZRRecordService/PacedMicrophone.h"
#include "Common/ZRRecordService/RecordingProbe.h"
#include "Common/ZRRecordService/ScreenRecordService.h"
#include "Common/ZRRecordService/WebcamCaptureService.h"
#include "Common/ZRRecordService/ZRCaptureSession.h"
#include "Common/ZRRecordTypes.h"
#include "Common/ZRVideoDeviceController.h"
#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureScreenInput.h"
#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Video/RecordedCameraProvider.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

namespace {

// Four coloured quarters over the whole 1920 x 1080 display.
class Pattern : public QWidget {
public:
    // The window bypasses the window manager and has no frame, so nothing can shift or decorate
    // it. The pixel checks rely on widget coordinates being display coordinates.
    Pattern()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(0, 0, 1920, 1080);
        show();
        (void)QTest::qWaitForWindowExposed(this);
        // A condition that is never true makes waitFor a plain pause. The expose event comes
        // before the painted colours are sure to be on the display, hence the extra 150 ms.
        TestSupport::waitFor([] { return false; }, 150);
    }
    // Painting and the expected pixels both use this function, so they cannot drift apart.
    // Coordinates count from the top left: (100, 680) has y >= 540 and x < 960 and gives the blue
    // quarter.
    static QRgb colorAt(int x, int y)
    {
        if (y < 540)
            return x < 960 ? qRgb(220, 40, 40) : qRgb(40, 200, 60);
        return x < 960 ? qRgb(40, 60, 220) : qRgb(240, 240, 240);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Each quarter is filled with the colour of its own top-left corner, which holds for the
        // whole quarter because colorAt changes only at x = 960 and y = 540.
        for (int x : {0, 960})
            for (int y : {0, 540})
                p.fillRect(x, y, 960, 540, QColor(colorAt(x, y)));
    }
};

quint32 mainDisplay() { return Screen::mainScreen()->displayId(); }

std::shared_ptr<ScreenRecordPreset> preset(qint64 type, const QString& capturePreset, QSizeF size)
{
    return std::make_shared<ScreenRecordPreset>(mainDisplay(), "test", ScreenRecordPresetType(type), capturePreset, size);
}

// The called flag separates "no callback yet" from a callback that reports failure, which success
// = false alone could not show.
struct StopResult {
    bool called = false;
    bool success = false;
    std::optional<QString> location;
};

TEST(ScreenRecordServiceTest, SessionHoldsTheSourcesOnlyWhileRecording)
{
    // Declared before the service, so it is destroyed after it and the source outlives a recording
    // cut short by a failed ASSERT.
    PacedMicrophone microphone;
    ASSERT_FALSE(microphone.sourceName().isEmpty());
    ScreenRecordService service;
    // The spy is attached before the configure calls, so the final count of 2 also shows that
    // configuring does not change the state.
    QSignalSpy stateChanges(&service, &ScreenRecordService::stateChanged);
    service.configureAudioRecord(microphone.sourceName(), 1.0, 44100);
    service.configureScreenRecord(mainDisplay(), ScreenRecordPresetMgr::fullScreenRecordPresets(mainDisplay()).first(), 30,
                                  4000, true, false, QRectF());
    ZRCaptureSession* session = service.captureSession();
    // Two inputs prove that the second configure call adds to the session and leaves the audio
    // input of the first in place.
    EXPECT_EQ(session->inputs().size(), 2);
    EXPECT_TRUE(session->inputs().contains(service.audioDeviceInput()));
    EXPECT_TRUE(session->inputs().contains(service.captureScreenInput()));
    EXPECT_EQ(session->outputs().size(), 2);
    EXPECT_TRUE(service.configurationProblems().isEmpty());

    const QString path = TestSupport::makeTempDir("service") + "/movie.mp4";
    service.startRecording(ZRRecordModeVideoAndAudio, path);
    EXPECT_EQ(service.state(), ZRRecordingStateRecording);
    service.startRecording(ZRRecordModeVideoAndAudio, path);  // running: ignored
    // The figure below needs firstVideoAppendedAtNs, which has a meaning only once a frame has
    // been appended.
    TestSupport::waitFor([&] { return service.assetWriter()->counters().videoAppended > 0; }, 3000);
    TestSupport::waitFor([] { return false; }, 1000);
    // A copy taken while the recording is still running. The times are in nanoseconds, so dividing
    // by 1e6 gives milliseconds.
    const auto counters = service.assetWriter()->counters();
    std::cout << "[ figure ] start to first frame in the encoder: "
              << (counters.firstVideoAppendedAtNs - counters.startedAtNs) / 1e6 << " ms" << std::endl;

    auto result = std::make_shared<StopResult>();
    const int64_t stopAt = MediaTime::monotonicNow().nanoseconds();
    int64_t finishedAt = 0;
    service.stopRecording([result, &finishedAt](bool success, const std::optional<QString>& location) {
        finishedAt = MediaTime::monotonicNow().nanoseconds();
        *result = {true, success, location};
    });
    EXPECT_EQ(service.state(), ZRRecordingStateRecording) << "stopped only when the file is finished";
    ASSERT_TRUE(TestSupport::waitFor([result] { return result->called; }, 10000));
    std::cout << "[ figure ] stop to finished file: " << (finishedAt - stopAt) / 1e6 << " ms" << std::endl;
    EXPECT_TRUE(result->success);
    // The optional is compared as a whole, so a missing location fails the check without being
    // dereferenced.
    EXPECT_EQ(result->location, path);
    EXPECT_EQ(service.state(), ZRRecordingStateStopped);
    // Finishing also releases the configuration. A further recording on this service has to be
    // configured again first.
    EXPECT_TRUE(session->inputs().isEmpty());
    EXPECT_TRUE(session->outputs().isEmpty());
    EXPECT_FALSE(service.captureScreenInput());
    // State 0 is recording and 2 is stopped. A third change would mean that the repeated start was
    // not ignored.
    EXPECT_EQ(stateChanges.count(), 2) << "0 at the start, 2 at the end";
    const QJsonObject probe = RecordingProbe::probe(path);
    EXPECT_EQ(RecordingProbe::streamCount(probe), 2);
}

TEST(ScreenRecordServiceTest, PresetDecidesCropAndEncodedSize)
{
    struct Case {
        const char* name;
        qint64 type;
        QSizeF outputSize;
        QRectF crop;
        QRectF expectedCrop;   // null: the whole display
        QSizeF expectedSize;
    };
    const QRectF crop(100, 100, 1280, 720);
    // The encoded size is the preset's output size, or the cropped area's when the preset has
    // none: {0, 0} with a 640 x 360 rectangle gives 640 x 360. The crop rectangle counts for the
    // region presets alone, and a zero rectangle means no crop.
    const Case cases[] = {
        {"fixed 720P region", ScreenRecordPresetTypeFixRegion, {1280, 720}, crop, crop, {1280, 720}},
        {"full screen ignores the rectangle", ScreenRecordPresetTypeFullScreen, {1280, 720}, crop, QRectF(), {1280, 720}},
        {"zero rectangle with a region preset", ScreenRecordPresetTypeFixRegion, {1280, 720}, QRectF(0, 0, 0, 0), QRectF(), {1280, 720}},
        {"custom region without a size encodes what it captures", ScreenRecordPresetTypeCustomRegion, {0, 0},
         QRectF(10, 20, 640, 360), QRectF(10, 20, 640, 360), {640, 360}},
    };
    ScreenRecordService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One service runs through all cases. That works because discardConfiguration at the end
        // of each pass empties the session, so no input or crop leaks into the next case.
        service.configureScreenRecord(mainDisplay(), preset(c.type, CaptureSessionPreset1280x720, c.outputSize), 30, 2000,
                                      true, true, c.crop);
        // An ASSERT and not an EXPECT, because the following lines dereference the input.
        ASSERT_TRUE(service.captureScreenInput());
        EXPECT_EQ(service.captureScreenInput()->cropRect(), c.expectedCrop);
        EXPECT_EQ(service.assetWriter()->videoSize(), c.expectedSize);
        EXPECT_TRUE(service.captureScreenInput()->capturesMouseClicks());
        EXPECT_EQ(service.captureSession()->sessionPreset(), CaptureSessionPreset1280x720);
        service.discardConfiguration();
        EXPECT_TRUE(service.captureSession()->inputs().isEmpty());
        EXPECT_TRUE(service.captureSession()->outputs().isEmpty());
    }
    // Without a preset the whole display is encoded at its own size.
    service.configureScreenRecord(mainDisplay(), nullptr, 30, 2000, false, false, crop);
    // The 1280 x 720 rectangle was passed in here too, but with no preset to ask for a region it
    // is dropped.
    EXPECT_EQ(service.captureScreenInput()->cropRect(), QRectF());
    EXPECT_EQ(service.assetWriter()->videoSize(), QSizeF(1920, 1080));
    EXPECT_FALSE(service.captureScreenInput()->capturesCursor());
    service.discardConfiguration();
}

TEST(ScreenRecordServiceTest, FrameRateBecomesAWholeMinimumFrameDuration)
{
    // The duration is value over timescale in seconds, and the reported rate is its inverse. For
    // 29.97 it is 1001/30000 s, about 33.37 ms, reported as 30000/1001 = 29.97003. For 12.5 it is
    // 1000/12500 = 0.08 s.
    struct Case { double requested; MediaTime duration; float reported; };
    // The configuration keeps a fractional rate exact; the bare setter truncates (below).
    const Case cases[] = {
        {30.0, MediaTime::make(1, 30), 30.0f},
        {29.97, MediaTime::make(1001, 30000), 30000.0f / 1001},
        {59.94, MediaTime::make(1001, 60000), 60000.0f / 1001},
        {12.5, MediaTime::make(1000, 12500), 12.5f},
        {60.0, MediaTime::make(1, 60), 60.0f},
    };
    ScreenRecordService service;
    // Before any configuration there is no input to ask, so the getter answers 0 and the setter on
    // the next line must do nothing.
    EXPECT_EQ(service.maximumScreenInputFramerate(), 0.0f) << "no screen input";
    service.setMaximumScreenInputFramerate(30);  // nothing to apply it to
    for (const Case& c : cases) {
        service.configureScreenRecord(mainDisplay(), nullptr, c.requested, 2000, true, false, QRectF());
        EXPECT_EQ(service.captureScreenInput()->minFrameDuration(), c.duration) << c.requested;
        EXPECT_FLOAT_EQ(service.maximumScreenInputFramerate(), c.reported);
        service.discardConfiguration();
    }
    service.configureScreenRecord(mainDisplay(), nullptr, 30, 2000, true, false, QRectF());
    // The setter replaces the configured 1/30. It cuts 29.97 down to 29 before forming the
    // duration, so the rate read back is 29 and not 29.97.
    service.setMaximumScreenInputFramerate(29.97f);
    EXPECT_EQ(service.captureScreenInput()->minFrameDuration(), MediaTime::make(1, 29));
    EXPECT_FLOAT_EQ(service.maximumScreenInputFramerate(), 29.0f);
    service.discardConfiguration();
}

TEST(ScreenRecordServiceTest, ControlOutsideItsStatesIsIgnored)
{
    // Nothing is configured or started, so all three calls meet a stopped service and must leave
    // it as it is.
    ScreenRecordService service;
    bool called = false;
    service.stopRecording([&called](bool, const std::optional<QString>&) { called = true; });
    service.pauseRecording();
    service.resumeRecording();
    // A callback could arrive late, so the check for its absence has to wait a little. Without the
    // pause it would pass even if one were on its way.
    TestSupport::waitFor([] { return false; }, 200);
    EXPECT_FALSE(called) << "a stop while stopped never calls back";
    EXPECT_EQ(service.state(), ZRRecordingStateStopped);
}

TEST(ScreenRecordServiceTest, SecondStopWhileFinishingGetsTheSameResult)
{
    ScreenRecordService service;
    service.configureScreenRecord(mainDisplay(), nullptr, 30, 2000, true, false, QRectF());
    const QString path = TestSupport::makeTempDir("service") + "/twice.mp4";
    service.startRecording(ZRRecordModeVideoOnly, path);
    TestSupport::waitFor([] { return false; }, 700);
    QList<StopResult> results;
    // The same handler goes to both stops, so each call that is answered adds one entry to the
    // list.
    auto handler = [&results](bool success, const std::optional<QString>& location) { results.append({true, success, location}); };
    service.stopRecording(handler);
    // The first stop has returned but the file is still being finished. A pause taken here would
    // disturb the finish that both callers wait for.
    service.pauseRecording();  // finishing: ignored
    service.stopRecording(handler);
    ASSERT_TRUE(TestSupport::waitFor([&] { return results.size() == 2; }, 10000));
    // The list already has two entries. The extra 200 ms would let a surplus third callback show
    // up before the size is checked again.
    TestSupport::waitFor([] { return false; }, 200);
    ASSERT_EQ(results.size(), 2) << "one file, finished once, both callers told";
    for (const StopResult& r : results) {
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.location, path);
    }
    EXPECT_EQ(service.state(), ZRRecordingStateStopped);
}

TEST(ScreenRecordServiceTest, WebcamIsEncodedAtTheCamerasOwnSize)
{
    const QString folder = TestSupport::makeTempDir("camera");
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        QImage image(640, 480, QImage::Format_RGB32);
        // Hues 0, 100 and 200 give three clearly different pictures, so the played-back frames are
        // not all alike.
        image.fill(QColor::fromHsv(i * 100, 200, 200));
        files << QStringLiteral("%1/frame%2.jpg").arg(folder).arg(i);
        ASSERT_TRUE(image.save(files.last(), "JPEG"));
    }
    auto camera = std::make_shared<RecordedCameraProvider>("zr-test-camera", "Test Camera", QSize(640, 480), files, 30);
    // Registration is global to the process, so the camera must be taken out again once the
    // recording is over or other tests would see it.
    CameraProvider::registerProvider(camera);

    ScreenRecordService service;
    // Set to a different value on purpose: the check after configureWebcamRecord then shows that
    // the call itself selects the high preset.
    service.captureSession()->setSessionPreset(CaptureSessionPreset640x480);
    service.configureWebcamRecord("zr-test-camera", 30, 2000);
    EXPECT_EQ(service.captureSession()->sessionPreset(), CaptureSessionPresetHigh);
    ASSERT_TRUE(service.videoDeviceInput());
    // No size is passed to configureWebcamRecord, so 640 x 480 can come only from the camera.
    EXPECT_EQ(service.assetWriter()->videoSize(), QSizeF(640, 480));
    const QString path = TestSupport::makeTempDir("webcam") + "/camera.mp4";
    service.startRecording(ZRRecordModeVideoOnly, path);
    TestSupport::waitFor([] { return false; }, 1500);
    // The handler holds its own reference to the result, so its memory stays valid even if the
    // ASSERT below leaves the test before the callback runs.
    auto result = std::make_shared<StopResult>();
    service.stopRecording([result](bool success, const std::optional<QString>& location) { *result = {true, success, location}; });
    ASSERT_TRUE(TestSupport::waitFor([result] { return result->called; }, 10000));
    // Done after the stop has called back, because until then the recording may still be drawing
    // frames from this camera.
    CameraProvider::unregisterProvider(camera);
    ASSERT_TRUE(result->success);
    // The size is read back from the finished file, which checks the encoder's output and not just
    // what the writer was told.
    const QJsonObject v = RecordingProbe::stream(RecordingProbe::probe(path), "video");
    EXPECT_EQ(v.value("width").toInt(), 640);
    EXPECT_EQ(v.value("height").toInt(), 480);

    // An unknown camera: no input, no output, and the start is refused with the reason.
    service.configureWebcamRecord("no-such-camera", 30, 2000);
    // The same service is used again after its stop, and the earlier camera's input must not
    // survive the failed configuration.
    EXPECT_FALSE(service.videoDeviceInput());
    EXPECT_TRUE(service.captureSession()->outputs().isEmpty());
    EXPECT_TRUE(service.configurationProblems().join(' ').contains("no camera named"));
    service.discardConfiguration();
}

TEST(AVRecordControllerTest, MissingMicrophoneRefusesTheStart)
{
    ZRAVRecordController controller;
    QSignalSpy failures(&controller, &ZRAVRecordController::recordingFailed);
    controller.configureAudioRecord("no-such-microphone", 1.0, 44100);
    // The screen part is valid. One missing source is enough to refuse the whole recording, and
    // the screen input must then be released as well.
    controller.configureScreenRecord(ScreenRecordPresetMgr::fullScreenRecordPresets(mainDisplay()).first(), 30, 2000, true, false);
    controller.startRecording(ZRRecordingSourceScreen | ZRRecordingSourceAudio, TestSupport::makeTempDir("av") + "/x.mp4");
    // There is no wait after startRecording, so the failure has to be signalled before that call
    // returns.
    ASSERT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures.first().first().toString().contains("no microphone named \"no-such-microphone\""));
    EXPECT_EQ(controller.recordingState(), ZRRecordingStateStopped);
    EXPECT_TRUE(controller.screenRecordService()->captureSession()->inputs().isEmpty()) << "nothing stays configured";
    EXPECT_TRUE(controller.screenRecordService()->captureSession()->outputs().isEmpty());

    // A refused start leaves the controller stopped, so a stop has no recording to finish and its
    // handler is not called.
    bool called = false;
    controller.stopRecording([&called](bool, const std::optional<QString>&) { called = true; });
    controller.pauseRecording();
    EXPECT_EQ(controller.recordingState(), ZRRecordingStateStopped);
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_FALSE(called);
}

TEST(AVRecordControllerTest, SettingsTheWriterRefusesFailTheStart)
{
    // A track the file could not carry would leave a movie without its picture or sound.
    const struct {
        const char* name;
        double fps;
        int sampleRate;
        qint64 sources;
        const char* reason;
    } cases[] = {
        {"half a frame per second truncates to 0", 0.5, 44100, ZRRecordingSourceScreen, "frame rate of 0"},
        {"the same with the microphone", 0.9, 44100, ZRRecordingSourceScreen | ZRRecordingSourceAudio, "frame rate of 0"},
        {"a sample rate AAC does not have", 30, 12345, ZRRecordingSourceAudio, "12345 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZRAVRecordController controller;
        QSignalSpy failures(&controller, &ZRAVRecordController::recordingFailed);
        // The source bits decide what is configured here and, further down, whether the file is an
        // .mp4 with a picture or an .m4a with sound alone.
        if (c.sources & ZRRecordingSourceAudio)
            controller.configureAudioRecord("sine", 1.0, c.sampleRate);
        if (c.sources & ZRRecordingSourceScreen)
            controller.configureScreenRecord(nullptr, c.fps, 2000, true, false);
        const QString folder = TestSupport::makeTempDir("refused");
        const QString path = folder + (c.sources & ZRRecordingSourceScreen ? "/x.mp4" : "/x.m4a");
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement. The file exists before the start, so the folder check below shows that
        // a refusal deletes it.
        QFile(path).open(QIODevice::WriteOnly);  // the name's reservation, as the controller makes it
        controller.startRecording(c.sources, path);
        ASSERT_EQ(failures.count(), 1);
        EXPECT_TRUE(failures.first().first().toString().contains(c.reason)) << failures.first().first().toString().toStdString();
        EXPECT_EQ(controller.recordingState(), ZRRecordingStateStopped);
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // be noticed.
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "the reservation goes too";
    }
}

TEST(AVRecordControllerTest, FileThatCannotBeWrittenEndsTheRecording)
{
    ZRAVRecordController controller;
    QSignalSpy failures(&controller, &ZRAVRecordController::recordingFailed);
    controller.configureScreenRecord(nullptr, 30, 2000, true, false);
    controller.startRecording(ZRRecordingSourceScreen, QStringLiteral("/nonexistent-folder/x.mp4"));
    // Unlike a bad configuration, an unwritable path does not refuse the start. The state is
    // recording at first and the failure arrives later, which is why the next lines wait.
    EXPECT_EQ(controller.recordingState(), ZRRecordingStateRecording);
    ASSERT_TRUE(TestSupport::waitFor([&] { return failures.count() > 0; }, 3000));
    // The failure signal and the stopped state are waited for separately, since the recording may
    // still be winding down when the signal comes.
    ASSERT_TRUE(TestSupport::waitFor([&] { return controller.recordingState() == ZRRecordingStateStopped; }, 5000))
        << "the failed recording ends by itself";
    // Checked again after the end: winding down a failed recording must not report the failure a
    // second time.
    EXPECT_EQ(failures.count(), 1);
    EXPECT_TRUE(controller.screenRecordService()->captureSession()->inputs().isEmpty());
}

TEST(AVRecordControllerTest, PauseAndResumeFollowTheService)
{
    PacedMicrophone microphone;
    ZRAVRecordController controller;
    QList<qint64> states;
    // The state is read at the moment of each signal, so the list keeps the exact order, including
    // short states a later check would miss.
    QObject::connect(&controller, &ZRAVRecordController::recordingStateChanged, &controller,
                     [&] { states << controller.recordingState(); });
    controller.configureAudioRecord(microphone.sourceName(), 1.0, 44100);
    const QString path = TestSupport::makeTempDir("av") + "/voice.m4a";
    controller.startRecording(ZRRecordingSourceAudio, path);
    TestSupport::waitFor([] { return false; }, 500);
    controller.pauseRecording();
    // The second pause meets a paused recording. It must add no entry, or the list below would
    // hold a second 1.
    controller.pauseRecording();
    EXPECT_EQ(controller.screenRecordService()->state(), ZRRecordingStatePaused);
    controller.resumeRecording();
    TestSupport::waitFor([] { return false; }, 500);
    auto result = std::make_shared<StopResult>();
    bool onMain = false;
    controller.stopRecording([result, &onMain](bool success, const std::optional<QString>& location) {
        onMain = isMainThread();
        *result = {true, success, location};
    });
    ASSERT_TRUE(TestSupport::waitFor([result] { return result->called; }, 10000));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(result->success);
    // 0 is recording, 1 paused and 2 stopped: start, pause, resume, stop.
    EXPECT_EQ(states, (QList<qint64>{0, 1, 0, 2}));
    const QJsonObject probe = RecordingProbe::probe(path);
    EXPECT_EQ(RecordingProbe::stream(probe, "audio").value("codec_name").toString(), "aac");
    // Two stretches of 500 ms are recorded, so about 1.0 s is expected. The 0.2 s margin covers
    // timer and start-up delays.
    EXPECT_NEAR(RecordingProbe::formatDuration(probe), 1.0, 0.2);
}

TEST(AVRecordControllerTest, StillCaptures)
{
    // Has to stay alive for the whole test, as the captured pixels are compared with its colours.
    Pattern pattern;
    ZRAVRecordController controller;
    const QString folder = TestSupport::makeTempDir("still");
    // Returns whether the callback came and what it delivered. {true, no path} is a reported
    // failure, while {false, no path} means that nothing called back within waitMs.
    auto capture = [&](bool fullScreen, const QString& path, int waitMs = 5000) {
        // Both values are shared with the block, so a callback that comes after the wait has given
        // up still writes to valid memory.
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto location = std::make_shared<std::optional<QString>>();
        auto block = [done, location](const std::optional<QString>& result) {
            *location = result;
            // Stored after the location, so whoever sees the flag set also sees the finished path,
            // even if the block runs on another thread.
            done->store(true);
        };
        fullScreen ? controller.captureFullScreen(path, block) : controller.captureScreen(path, block);
        TestSupport::waitFor([done] { return done->load(); }, waitMs);
        return std::make_pair(done->load(), *location);
    };

    // (100, 100, 400, 300) in bottom-left display coordinates: top-left corner at (100, 680).
    controller.updateCaptureRegion(mainDisplay(), QRectF(100, 100, 400, 300));
    const auto [regionDone, regionPath] = capture(false, folder + "/region.png");
    ASSERT_TRUE(regionDone && regionPath);
    const QImage region(*regionPath);
    ASSERT_EQ(region.size(), QSize(400, 300));
    // The top edge is 1080 - 100 - 300 = 680, in the blue quarter. Without the vertical flip the
    // capture would begin at y = 100 and show red. The last pixel is (100 + 399, 680 + 299) =
    // (499, 979).
    EXPECT_EQ(region.pixel(0, 0), Pattern::colorAt(100, 680));
    EXPECT_EQ(region.pixel(399, 299), Pattern::colorAt(499, 979));

    // A small region across the centre of the display. If the full-screen capture used it, the
    // image would be 120 x 80.
    controller.updateCaptureRegion(mainDisplay(), QRectF(900, 500, 120, 80));
    const auto [fullDone, fullPath] = capture(true, folder + "/full.png");
    ASSERT_TRUE(fullDone && fullPath);
    const QImage full(*fullPath);
    ASSERT_EQ(full.size(), QSize(1920, 1080)) << "the whole display, whatever the region";
    EXPECT_EQ(full.pixel(1919, 0), Pattern::colorAt(1919, 0));
    EXPECT_EQ(full.pixel(0, 1079), Pattern::colorAt(0, 1079));

    const auto [failedDone, failedPath] = capture(false, "/nonexistent-folder/x.png");
    EXPECT_TRUE(failedDone) << "a PNG that cannot be written still calls back";
    EXPECT_FALSE(failedPath.has_value());

    controller.setDisplayId(0x7fff0001);
    // No callback is expected, so this wait runs to its end. 300 ms replaces the default 5 s to
    // keep the test short.
    const auto [goneDone, gonePath] = capture(false, folder + "/gone.png", 300);
    EXPECT_FALSE(goneDone) << "a display that has gone away: no image, no callback";
    EXPECT_FALSE(QFileInfo::exists(folder + "/gone.png"));
}

TEST(CaptureSessionTest, LogsStartAndStopAndForwardsNotifications)
{
    TestSupport::LogCapture log;
    // Held by pointer so that the first session can be destroyed halfway through while the second
    // lives on.
    auto first = std::make_unique<ZRCaptureSession>();
    auto second = std::make_unique<ZRCaptureSession>();
    QStringList firstSeen, secondSeen;
    bool onMain = true;
    first->setNotificationBlock([&](const ZRNotification& n) {
        firstSeen << n.name;
        // Combined with &&, so a single delivery off the main thread leaves the flag false for
        // good.
        onMain = onMain && isMainThread();
    });
    second->setNotificationBlock([&](const ZRNotification& n) { secondSeen << n.name; });

    first->startRunning();
    first->stopRunning();
    TestSupport::waitFor([&] { return firstSeen.size() >= 2; }, 2000);
    EXPECT_EQ(firstSeen, (QStringList{ZRCaptureSessionDidStartRunningNotification, ZRCaptureSessionDidStopRunningNotification}));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(secondSeen.isEmpty()) << "another session's start is not this one's";
    // One line each, because the second session is never started and so has nothing to log.
    EXPECT_EQ(log.lines().count("did start running"), 1);
    EXPECT_EQ(log.lines().count("did stop running"), 1);

    // The address of this int merely serves as the sender's identity. It belongs to neither
    // session, so both must accept device notifications whoever sends them.
    int device = 0;
    ZRNotificationCenter::defaultCenter().post(ZRCaptureDeviceWasDisconnectedNotification, &device, {{"uniqueID", "x"}});
    // Checked directly after the post without waiting, so the delivery has to happen within post
    // itself.
    EXPECT_EQ(firstSeen.count(ZRCaptureDeviceWasDisconnectedNotification), 1);
    EXPECT_EQ(secondSeen.count(ZRCaptureDeviceWasDisconnectedNotification), 1) << "every live session hears of it";

    EXPECT_EQ(first->captureObserverArray().size(), 4);
    // Taken before the reset, after which the pointer is null. The cast to the base class matters
    // because a base may lie at another address than the derived object, and the sender is given
    // as the base. The value is used as an identity and not dereferenced.
    const void* gone = static_cast<const CaptureSession*>(first.get());
    first.reset();
    ZRNotificationCenter::defaultCenter().post(ZRCaptureSessionRuntimeErrorNotification, gone);
    ZRNotificationCenter::defaultCenter().post(ZRCaptureDeviceWasDisconnectedNotification, &device);
    // The three are start, stop and the first disconnect. An observer left behind would add to
    // them or call into a destroyed session.
    EXPECT_EQ(firstSeen.size(), 3) << "a destroyed session has no observer left";
    EXPECT_EQ(secondSeen.count(ZRCaptureDeviceWasDisconnectedNotification), 2);
}

TEST(WebcamCaptureServiceTest, SwitchesCamerasInPlace)
{
    // The camera has no frame files. This test deals with choosing a device and its input, so no
    // pictures are needed.
    auto camera = std::make_shared<RecordedCameraProvider>("zr-preview-camera", "Preview Camera", QSize(320, 240),
                                                           QStringList{}, 30);
    CameraProvider::registerProvider(camera);
    ZRVideoDeviceController controller;
    QSignalSpy names(&controller, &ZRVideoDeviceController::deviceNameChanged);
    EXPECT_FALSE(controller.videoMirrored());

    controller.setCamDevice("zr-preview-camera");
    EXPECT_EQ(controller.deviceName(), "Preview Camera");
    // Kept for the comparison below: the same object after the second call shows that the input
    // was not removed and built again.
    const auto input = controller.captureService()->videoDeviceInput();
    ASSERT_TRUE(input);
    EXPECT_TRUE(controller.captureSession()->inputs().contains(input));
    EXPECT_EQ(controller.captureSession()->sessionPreset(), CaptureSessionPresetHigh);

    controller.setCamDevice("zr-preview-camera");
    EXPECT_EQ(controller.captureService()->videoDeviceInput(), input) << "the same camera changes nothing";
    // Counts the change from no name to "Preview Camera". Choosing the same camera again must not
    // signal.
    EXPECT_EQ(names.count(), 1);

    controller.setCamDevice("no-such-camera");
    EXPECT_FALSE(controller.captureService()->videoDeviceInput());
    EXPECT_TRUE(controller.captureSession()->inputs().isEmpty());
    EXPECT_TRUE(controller.deviceName().isEmpty());
    // The requested id is kept although no such camera exists, while the old input and name are
    // cleared. The selection and the working device are thus separate things.
    EXPECT_EQ(controller.captureService()->deviceUniqueId(), "no-such-camera");
    CameraProvider::unregisterProvider(camera);
}

} // namespace
