// Measures the countdown on the current X display: the ring turning for a few seconds (frames
// painted per second, CPU of the whole process as a share of one core), then three countdowns
// that start a screen recording, each timed from the window's close to the capture of the
// recording's first frame.
#include "Common/ZRAVRecordController.h"
#include "Common/ZRCountdownRingView.h"
#include "Common/ZRCountdownWindow.h"
#include "Common/ZRCountdownWindowContrller.h"
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRRecordService/ScreenRecordService.h"
#include "Common/ZRRecordService/ZRAssetWriter.h"
#include "Common/ZRSettings.h"
#include "Platform/X11/Screen.h"
#include "common/BenchClock.h"
#include "common/BenchEventLoop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {
using zrbench::nowNs;
using zrbench::runFor;

// Checks the condition between short runs of the event loop, so callbacks and window events keep
// arriving while it waits. The time limit is only looked at between runs, which lets a wait
// overshoot by about one 2 ms slice.
bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        runFor(2);
    // Asked once more after the loop, so a condition that came true in the last slice still counts
    // as met.
    return done();
}

// Notes when a window hides.
class HideWatch : public QObject {
public:
    // Zero means not hidden yet, which is also what the wait in main tests.
    qint64 hiddenAtNs = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the first hide is kept; a later one must not move the moment the recording is timed
        // from.
        if (event->type() == QEvent::Hide && !hiddenAtNs)
            hiddenAtNs = nowNs();
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto screen = Screen::mainScreen();
    if (!screen) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }

    // 1. The ring alone, as the countdown shows it, for 5 s.
    {
        ZRCountdownWindow window([](const XKeyEventInfo&) {});
        QRectF frame = screen->frame();
        frame.setHeight(frame.height() + 1);
        window.setFrame(frame);
        window.show();
        // Gives the window time to appear before the ring starts, so that mapping it is not
        // counted in the animation's figures.
        runFor(500);
        window.ringView()->startRotation();
        const qint64 frames0 = window.ringView()->paintedFrames();
        // This clock adds up the CPU time of all threads, so the share printed below can exceed
        // 100 %. For example, 0.25 s of CPU over 5 s of wall time is 5 %.
        const qint64 cpu0 = nowNs(CLOCK_PROCESS_CPUTIME_ID);
        const qint64 wall0 = nowNs();
        runFor(5000);
        const double wall = double(nowNs() - wall0) / 1e9;
        const double cpu = double(nowNs(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / 1e9;
        const double fps = double(window.ringView()->paintedFrames() - frames0) / wall;
        std::printf("ring animation %dx%d: %.1f frames/s painted, CPU %.1f %% of one core\n", screen->xGeometry().width(),
                    screen->xGeometry().height(), fps, 100.0 * cpu / wall);
        window.closeWindow();
    }

    // 2. Countdown close -> first captured frame of the recording.
    ZRWindowFactory::install(std::make_unique<ZRDesktopWindowFactory>());
    // Each run is timed from the close of the countdown, so it has to be switched on whatever the
    // stored setting says.
    ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(true);
    ZRSettings::sharedSettings()->setPlaySound(false);
    // Declared before the controller and so destroyed after it: the folder is removed only once
    // the controller that exports into it is gone.
    QTemporaryDir folder;
    ZRRecordController controller;
    controller.setExportDirectory(folder.path());
    controller.setRecordingSource(ZRRecordingSourceScreen);
    controller.setCaptureRegion(screen->displayId(), QRectF());
    for (int run = 0; run < 3; ++run) {
        controller.startRecord(nullptr);
        // The cast gives null both when there is no countdown controller and when it is of another
        // type; either way there is nothing to time.
        auto* countdown = dynamic_cast<ZRCountdownWindowContrller*>(controller.countdownWindowController());
        if (!countdown || !countdown->window()) {
            std::fprintf(stderr, "no countdown window\n");
            return 1;
        }
        // A new watch per run, because one that has already noted a time ignores later hides.
        HideWatch watch;
        countdown->window()->installEventFilter(&watch);
        ZRAssetWriter* writer = controller.avRecordController()->screenRecordService()->assetWriter();
        if (!runUntil([&] { return watch.hiddenAtNs != 0; }, 5000)) {
            std::fprintf(stderr, "countdown did not close\n");
            return 1;
        }
        const qint64 closedAt = watch.hiddenAtNs;
        // The counters may still hold the previous recording's values in the second and third run.
        // A start at or after the close shows that they belong to this one.
        runUntil([&] {
            const auto c = writer->counters();
            return c.firstVideoCaptureNs != 0 && c.startedAtNs >= closedAt;
        }, 5000);
        // Read again after the wait, which may also have ended by its time limit. Both printed
        // times count from the close: a capture 85,000,000 ns after it shows as 85.0 ms.
        const auto c = writer->counters();
        std::printf("run %d: first frame captured %.1f ms after the countdown closed (written to the encoder at %.1f ms)\n",
                    run + 1, double(c.firstVideoCaptureNs - closedAt) / 1e6, double(c.firstVideoAppendedAtNs - closedAt) / 1e6);
        bool stopped = false;
        controller.stopRecording([&](bool, const std::optional<QString>&) { stopped = true; });
        // The stop reports its end through the callback, so the event loop has to keep running
        // until then; the next run must not start on a recording that is still being finished.
        runUntil([&] { return stopped; }, 15000);
        runFor(300);
    }
    // Drops the factory while the QApplication still exists instead of leaving it to the end of
    // the process.
    ZRWindowFactory::install(nullptr);
    return 0;
}
