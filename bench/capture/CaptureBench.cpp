// Measures the capture layer on the current X display and PulseAudio server.
#include "Platform/Capture/CaptureAudioDataOutput.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureScreenInput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureVideoDataOutput.h"
#include "Platform/Capture/ScreenGrabber.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SerialQueue.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/X11/Screen.h"
#include "common/BenchClock.h"

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {
using zrbench::nowNs;

// Picks an existing value rather than interpolating: the rank p * (n - 1) is cut down to a whole
// index. For 10 values, p = 0.95 gives 8.55 and so index 8, the second largest; p = 1 gives the
// maximum. An empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

// Runs the grabber alone, without a session, and takes the cost of a grab as the time from the
// frame's timestamp to the callback that receives it.
void grabCost(const QRect& rect, bool cursor)
{
    ScreenGrabber grabber;
    grabber.setCapturesCursor(cursor);
    std::mutex mutex;
    std::vector<double> costs;
    ScreenGrabber::Settings settings;
    settings.pixelRect = rect;
    // Integer division: 16,666,666 ns between frames.
    settings.frameIntervalNs = 1'000'000'000 / 60;
    QString error;
    grabber.start(settings, [&](std::shared_ptr<const VideoFrame>, int64_t ptsNs, int64_t) {
        // The clock is read before the lock is taken, so waiting for the mutex does not count as
        // grab time.
        const double ms = double(nowNs() - ptsNs) / 1e6;
        std::lock_guard lock(mutex);
        costs.push_back(ms);
    }, [](const QString&) {}, &error);
    // The condition never holds, so this simply keeps the main loop running for the full 3 s.
    runMainLoopUntil([] { return false; }, 3000);
    const bool shm = grabber.usesSharedMemory();
    // The costs are read below without the mutex, so the grabber has to be stopped before that.
    grabber.stop();
    std::printf("grab %dx%d cursor=%d shm=%d: median %.2f ms, p95 %.2f ms, max %.2f ms over %zu grabs\n", rect.width(),
                rect.height(), cursor, shm, percentile(costs, 0.5), percentile(costs, 0.95),
                percentile(costs, 1.0), costs.size());
}

// Receives the samples in deliveredRate. Its fields are atomic because the main thread reads and
// resets them while deliveries go on.
struct Counter : CaptureDataOutputDelegate {
    std::atomic<int> frames{0};
    std::atomic<int64_t> worstLateNs{0};
    void captureOutput(CaptureOutput*, std::shared_ptr<const SampleBuffer> sample, CaptureConnection*) override
    {
        ++frames;
        // The sample's age on arrival: its timestamp and nowNs() are compared directly, so both
        // have to be on the same clock.
        const int64_t late = nowNs() - sample->presentationTimeStamp().nanoseconds();
        if (late > worstLateNs.load())
            worstLateNs.store(late);
    }
};

// Runs a whole session, from screen input to delegate, and counts what arrives in about 5 s.
void deliveredRate(quint32 displayId, int fps)
{
    CaptureSession session;
    auto input = CaptureScreenInput::screenInputWithDisplayID(displayId);
    // A duration of 1/fps seconds, which caps the rate: 1/60 s for 60 frames per second.
    input->setMinFrameDuration(MediaTime::make(1, fps));
    input->setCapturesCursor(true);
    input->setCapturesMouseClicks(true);
    auto output = CaptureVideoDataOutput::create();
    SerialQueue queue("zr.capture");
    Counter counter;
    output->setSampleBufferDelegate(&counter, &queue);
    session.addInput(input);
    session.addOutput(output);
    session.startRunning();
    runMainLoopUntil([] { return false; }, 500); // settle
    const int before = counter.frames.load();
    // The start of the session may deliver late, so the worst value, like the frame count, begins
    // after the settling time.
    counter.worstLateNs.store(0);
    const int64_t t0 = nowNs();
    runMainLoopUntil([] { return false; }, 5000);
    const int delivered = counter.frames.load() - before;
    // Divides by the time that really passed, not the nominal 5 s: 300 frames in 5.02 s are 59.76
    // frames/s.
    const double seconds = double(nowNs() - t0) / 1e9;
    session.stopRunning();
    // The delegate and the queue are locals handed over by pointer. Draining after the stop lets
    // deliveries already queued finish while counter still exists, and before its worst value is
    // printed.
    queue.drain();
    std::printf("session 1080p%d (cursor, clicks): %.2f frames/s delivered, worst grab-to-receiver %.2f ms, dropped %llu\n",
                fps, delivered / seconds, double(counter.worstLateNs.load()) / 1e6,
                static_cast<unsigned long long>(output->droppedSampleCount()));
}

void microphoneOpen()
{
    const auto device = CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Audio);
    // A machine without a microphone is not an error; the benchmark still ends with exit code 0.
    if (!device) {
        std::printf("microphone: none\n");
        return;
    }
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) {
        // Each round builds its own session, input and output, so that every start opens the
        // device anew.
        CaptureSession session;
        auto input = CaptureDeviceInput::deviceInputWithDevice(*device);
        auto output = CaptureAudioDataOutput::create();
        output->setSampleRate(44100);
        session.addInput(input);
        session.addOutput(output);
        // Only startRunning is timed; building the session and connecting its ends is left out.
        const int64_t t0 = nowNs();
        session.startRunning();
        times.push_back(double(nowNs() - t0) / 1e6);
        session.stopRunning();
    }
    std::printf("microphone \"%s\" open (session start): median %.2f ms, max %.2f ms over %zu opens\n",
                qPrintable(device->uniqueID()), percentile(times, 0.5), percentile(times, 1.0), times.size());
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const auto screen = Screen::mainScreen();
    if (!screen) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const QRect full = screen->xGeometry();
    // Cut to the display's size, so a smaller screen is grabbed whole. The next call repeats the
    // same rectangle with the cursor, which makes the difference between the two lines the
    // cursor's cost.
    grabCost(QRect(full.topLeft(), QSize(std::min(1920, full.width()), std::min(1080, full.height()))), false);
    grabCost(QRect(full.topLeft(), QSize(std::min(1920, full.width()), std::min(1080, full.height()))), true);
    grabCost(QRect(full.topLeft(), QSize(1280, 720)), true);
    deliveredRate(screen->displayId(), 30);
    deliveredRate(screen->displayId(), 60);
    microphoneOpen();
    return 0;
}
