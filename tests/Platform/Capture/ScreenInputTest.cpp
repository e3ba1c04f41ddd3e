// Screen capture on the test X server: frame size, pacing, clock, crop placement, pointer
// and click marks, and the session's notifications.
#include "CaptureTestSupport.h"
#include "Platform/Capture/CaptureAudioDataOutput.h"
#include "Platform/Capture/CaptureScreenInput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureVideoDataOutput.h"
#include "Platform/Capture/ScreenGrabber.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <gtest/gtest.h>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/Xfixes.h>

namespace {

// A client of the test's own that paints the root window and moves the pointer.
class Desktop {
public:
    // With a null name Xlib takes the display from the DISPLAY environment variable. The result is
    // null if the connection fails, and the drawing methods use it unchecked, so each test asserts
    // on get() before it paints or moves the pointer.
    Desktop() : m_display(XOpenDisplay(nullptr)) {}
    ~Desktop()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* get() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    void fill(QRgb colour)
    {
        // Setting the background changes only the window attribute; XClearWindow is what paints
        // it. The mask drops the alpha byte of QRgb, so the remaining 0xRRGGBB is used directly as
        // the pixel value, which presumes a visual with that channel layout.
        XSetWindowBackground(m_display, root(), colour & 0xffffff);
        XClearWindow(m_display, root());
        // Xlib buffers requests. XSync waits until the server has carried them out, so a grab made
        // afterwards over another connection sees the new colour.
        XSync(m_display, False);
    }
    void fillRect(const QRect& r, QRgb colour)
    {
        GC gc = XCreateGC(m_display, root(), 0, nullptr);
        XSetForeground(m_display, gc, colour & 0xffffff);
        // By default drawing on the root is clipped by the windows on top of it. IncludeInferiors
        // draws through them, so the rectangle shows up in a grab even where a child window lies.
        XSetSubwindowMode(m_display, gc, IncludeInferiors);
        XFillRectangle(m_display, root(), gc, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()));
        XFreeGC(m_display, gc);
        XSync(m_display, False);
    }
    void warp(int x, int y)
    {
        // With None as the source window the move is unconditional, and with the root as
        // destination x and y are absolute root pixels counted from the top left.
        XWarpPointer(m_display, None, root(), 0, 0, 0, 0, x, y);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

quint32 mainDisplayID()
{
    auto screen = Screen::mainScreen();
    // Without a main screen the id falls back to 0. The tests that use it then assert that an
    // input was really made.
    return screen ? screen->displayId() : 0;
}

// A configured but not yet started capture session with one screen input and one video output that
// feeds the recorder. The output keeps a raw pointer to the recorder and its queue, and the
// recorder, declared last, is destroyed first, so deliveries must have ended before the members
// go.
struct RunningCapture {
    CaptureSession session;
    std::shared_ptr<CaptureScreenInput> input;
    std::shared_ptr<CaptureVideoDataOutput> output = CaptureVideoDataOutput::create();
    SampleRecorder recorder;

    RunningCapture(const QRectF& crop, int fps, bool cursor, bool clicks)
    {
        input = CaptureScreenInput::screenInputWithDisplayID(mainDisplayID());
        // A constructor cannot return a failure, so an unknown display leaves `input` null and the
        // session empty. Tests check `input` before they start the session.
        if (!input)
            return;
        input->setCropRect(crop);
        // The shortest frame duration is the reciprocal of the rate: 30 frames a second become
        // 1/30 s.
        input->setMinFrameDuration(MediaTime::make(1, fps));
        input->setCapturesCursor(cursor);
        input->setCapturesMouseClicks(clicks);
        output->setSampleBufferDelegate(&recorder, &recorder.queue);
        session.beginConfiguration();
        session.addInput(input);
        session.addOutput(output);
        session.commitConfiguration();
    }
    ~RunningCapture()
    {
        // Stop first so that no new samples are queued, then drain so that those already queued
        // reach the recorder while it still exists. Tests that stopped the session themselves come
        // through here a second time.
        session.stopRunning();
        recorder.queue.drain();
    }
    QImage nextImage()
    {
        // Images are kept on request, so this yields a frame recorded after the call rather than
        // an older one. If none arrives within 3 s the result is a null image, which the size
        // assertions in the callers turn into a failure.
        recorder.requestImages(1);
        TestSupport::waitFor([&] { return recorder.imageCount() >= 1; }, 3000);
        auto images = recorder.takeImages();
        return images.isEmpty() ? QImage() : images.first();
    }
};

TEST(ScreenInput, UnknownDisplayGivesNoInput)
{
    QString error;
    EXPECT_EQ(CaptureScreenInput::screenInputWithDisplayID(0xfffffff0u, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST(ScreenInput, CropRectangleMapsToRootPixels)
{
    auto input = CaptureScreenInput::screenInputWithDisplayID(mainDisplayID());
    ASSERT_NE(input, nullptr);
    // Crops are in display points from the bottom-left corner, captures in root pixels from the
    // top-left. The expected top is therefore H - (y + height): for y 100 and height 240 that is H
    // - 340. The table adds no display offset, so it holds for a main display at the root's
    // origin.
    const QRect x = Screen::mainScreen()->xGeometry();
    struct Case {
        QRectF crop;
        QRect expected;
    } cases[] = {
        {QRectF(), x},                                                      // none: the whole display
        {QRectF(0, 0, 0, 0), x},                                            // the zero rectangle too
        {QRectF(100, 100, 320, 240), QRect(100, x.height() - 340, 320, 240)}, // bottom-left origin
        {QRectF(0, 0, 200, 100), QRect(0, x.height() - 100, 200, 100)},     // lower left corner
        {QRectF(x.width() - 50, x.height() - 50, 100, 100), QRect(x.width() - 50, 0, 50, 50)}, // clipped
        {QRectF(x.width() + 10, 0, 100, 100), QRect()},                     // off the display
    };
    // One input is reused for the whole table, so each row also shows that setting a crop fully
    // replaces the previous one. In the clipped row the top works out as H - (H - 50 + 100) = -50;
    // cutting at 0 leaves 50 of the 100 rows.
    for (const auto& c : cases) {
        input->setCropRect(c.crop);
        EXPECT_EQ(input->pixelCaptureRect(), c.expected) << c.crop.x() << "," << c.crop.y();
    }
}

TEST(ScreenInput, CropRectangleFollowsTheDisplaysScaleAndPlace)
{
    // Two displays side by side: a 2x one at the left (960 x 540 points on 1920 x 1080 pixels)
    // and a 1x one of 1280 x 1024 to its right whose top is level with the first one's.
    const Screen left(101, QString(), QRectF(0, 0, 960, 540), QRectF(0, 0, 960, 540), 2.0, QRect(0, 0, 1920, 1080));
    // The global point space has its origin at the bottom left, so level tops mean equal y +
    // height: -484 + 1024 = 540, the height of the left display. In root pixels both tops are
    // simply 0.
    const Screen right(102, QString(), QRectF(960, -484, 1280, 1024), QRectF(960, -484, 1280, 1024), 1.0,
                       QRect(1920, 0, 1280, 1024));
    Screen::setScreensForTesting(QList<Screen>{left, right});
    struct Case {
        quint32 display;
        QRectF crop;
        QRect expected;
    } cases[] = {
        {101, QRectF(100, 100, 320, 240), QRect(200, 400, 640, 480)},
        {101, QRectF(), QRect(0, 0, 1920, 1080)},
        {101, QRectF(0.25, 0.25, 10.5, 10.5), QRect(1, 1059, 21, 21)}, // edges on half pixels round up
        {102, QRectF(0, 0, 100, 100), QRect(1920, 924, 100, 100)},
        {102, QRectF(1200, 1000, 200, 200), QRect(3120, 0, 80, 24)}, // clipped to this display
    };
    // Crops are relative to their own display. For 101 the top is (540 - 340) * 2 = 400. In the
    // fractional row the x edges 0.5 and 21.5 round to 1 and 22, so the width is 21; rounding is
    // per edge, not per size. For the clipped row on 102, x is 1920 + 1200 = 3120 with 80 columns
    // left, and the bottom edge is 1024 - 1000 = 24.
    for (const auto& c : cases) {
        auto input = CaptureScreenInput::screenInputWithDisplayID(c.display);
        ASSERT_NE(input, nullptr);
        input->setCropRect(c.crop);
        EXPECT_EQ(input->pixelCaptureRect(), c.expected) << c.display << " " << c.crop.x() << "," << c.crop.y();
    }
    // The substituted list is static state of Screen, so it is cleared here for the later tests
    // that ask for the real main screen.
    Screen::setScreensForTesting(std::nullopt);
}

TEST(ScreenInput, DeliversPacedFramesOfTheCropSizeOnTheMonotonicClock)
{
    RunningCapture capture(QRectF(100, 100, 320, 240), 30, false, false);
    ASSERT_NE(capture.input, nullptr);
    capture.session.startRunning();
    // Read after startRunning() has returned, so the first frame may be stamped slightly earlier.
    // The 5 ms allowance in the timestamp check below covers that.
    const int64_t started = monotonicNs();
    // A condition that is never met turns waitFor into a plain wait for the full time, here 2 s.
    TestSupport::waitFor([] { return false; }, 2000);
    const int64_t stopped = monotonicNs();
    capture.session.stopRunning();
    // Samples queued before the stop are still delivered by the drain, so the snapshot holds the
    // complete run.
    capture.recorder.queue.drain();
    const auto samples = capture.recorder.snapshot();

    const double seconds = double(stopped - started) / 1e9;
    // Over about 2 s this accepts roughly 54 to 66 frames.
    EXPECT_NEAR(double(samples.size()) / seconds, 30.0, 3.0);
    // The code below takes the first sample, the median and two non-empty halves, so too short a
    // run has to end the test here.
    ASSERT_GE(samples.size(), 10u);
    const double interval = 1e9 / 30;
    std::vector<int64_t> delays;
    int onTime = 0;
    int64_t previousSlot = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto& s = samples[i];
        EXPECT_EQ(s.width, 320);
        EXPECT_EQ(s.height, 240);
        EXPECT_EQ(s.format, PixelFormat::BGRA);
        EXPECT_EQ(s.duration, MediaTime::make(1, 30));
        EXPECT_GE(s.ptsNs, started - 5'000'000);
        // The timestamp and the arrival time are compared directly, which works only because both
        // come from the same monotonic clock.
        EXPECT_LE(s.ptsNs, s.arrivalNs);
        delays.push_back(s.arrivalNs - s.ptsNs);
        // Every frame sits on its own slot of the start + k * interval grid.
        const auto slot = int64_t(std::llround(double(s.ptsNs - samples.front().ptsNs) / interval));
        // Gaps are allowed, since a busy machine may skip a slot, but two frames may not share
        // one. A frame 70 ms after the first gives 70 / 33.3 = 2.1 and so belongs to slot 2.
        EXPECT_GT(slot, previousSlot) << "frame " << i;
        previousSlot = slot;
        if (i > 0) {
            EXPECT_GT(s.ptsNs, samples[i - 1].ptsNs);
            // Counts the gaps within 8 ms of the interval, that is from about 25.3 to 41.3 ms. The
            // comparison adds 0 or 1.
            onTime += std::abs(double(s.ptsNs - samples[i - 1].ptsNs) - interval) < 8e6;
        }
    }
    // Nine gaps in ten must be regular. With 60 samples there are 59 gaps, and 59 * 9 / 10 in
    // integers asks for 53.
    EXPECT_GE(onTime, int(samples.size() - 1) * 9 / 10);
    std::sort(delays.begin(), delays.end());
    // The median is used so that a few late deliveries do not decide the result.
    EXPECT_LT(delays[delays.size() / 2], 20'000'000) << "frames reach the receiver late";
    // No drift: on an absolute schedule the earliest wake-ups stay on the grid, so the least
    // lateness against the grid is the same in both halves (a busy machine only adds lateness).
    auto leastLateness = [&](size_t from, size_t to) {
        double least = 1e18;
        for (size_t i = from; i < to; ++i) {
            const double sinceFirst = double(samples[i].ptsNs - samples.front().ptsNs);
            // The distance to the nearest grid point is signed: a frame 66 ms after the first lies
            // 0.67 ms before slot 2 and counts as -0.67 ms.
            least = std::min(least, sinceFirst - std::round(sinceFirst / interval) * interval);
        }
        return least;
    };
    const size_t half = samples.size() / 2;
    // The first half starts at sample 1 because sample 0 defines the grid; its lateness is exactly
    // 0 and would cap the minimum there. A schedule that added its delays up would push the second
    // half's minimum away by more than the 2 ms allowed.
    EXPECT_NEAR(leastLateness(half, samples.size()), leastLateness(1, half), 2e6);
}

TEST(ScreenInput, FramesShowTheCropRectangleUpright)
{
    Desktop desktop;
    ASSERT_NE(desktop.get(), nullptr);
    const QRect x = Screen::mainScreen()->xGeometry();
    desktop.fill(qRgb(0, 0, 255));
    // Crop (200, 300, 160, 120) in display points is root (200, H - 420).
    const QRect root(200, x.height() - 420, 160, 120);
    desktop.fillRect(QRect(root.x(), root.y(), 10, 10), qRgb(255, 0, 0));                           // top left
    // QRect::right() is x + width - 1, so right() - 9 is column 150 of the crop and the square
    // covers columns 150 to 159. The same holds for the rows, 110 to 119.
    desktop.fillRect(QRect(root.right() - 9, root.bottom() - 9, 10, 10), qRgb(0, 255, 0));          // bottom right
    // This square touches the crop's corner from outside. A crop placed one pixel too far up and
    // left would show white at (0, 0) instead of red.
    desktop.fillRect(QRect(root.x() - 10, root.y() - 10, 10, 10), qRgb(255, 255, 255));             // just outside
    RunningCapture capture(QRectF(200, 300, 160, 120), 30, false, false);
    ASSERT_NE(capture.input, nullptr);
    capture.session.startRunning();
    const QImage image = capture.nextImage();
    ASSERT_EQ(image.size(), QSize(160, 120));
    // The red and green corners together fix the orientation: a flipped image would have blue at
    // (0, 0). Testing (9, 9) against (10, 10) also fixes the scale, since the red square must end
    // exactly there.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(9, 9), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(159, 119), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(150, 110), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(80, 60), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(80, 60)), 255);
}

TEST(ScreenInput, PointerIsBlendedAtItsHotSpotOnlyWhenAsked)
{
    Desktop desktop;
    ASSERT_NE(desktop.get(), nullptr);
    const QRect x = Screen::mainScreen()->xGeometry();
    const QRgb background = qRgb(0, 200, 0);
    desktop.fill(background);
    const QRect root(400, x.height() - 500, 200, 200); // crop (400, 300, 200, 200)

    // The shape is read once, before the pointer is moved. The expectations below rely on the same
    // shape being shown at both positions.
    XFixesCursorImage* cursor = XFixesGetCursorImage(desktop.get());
    ASSERT_NE(cursor, nullptr);
    const int cw = cursor->width, ch = cursor->height, hx = cursor->xhot, hy = cursor->yhot;
    // XFixes stores each 32-bit ARGB pixel in an unsigned long, which is wider than 32 bits on
    // many platforms, hence the element type. The copy is needed because XFree releases the pixels
    // together with the structure.
    std::vector<unsigned long> cursorPixels(cursor->pixels, cursor->pixels + cw * ch);
    XFree(cursor);

    for (const QPoint pointer : {QPoint(50, 60), QPoint(120, 30)}) {
        desktop.warp(root.x() + pointer.x(), root.y() + pointer.y());
        // The run without the pointer comes first at each position and shows that the background
        // alone produces no changed pixels. Each capture is stopped by its destructor before the
        // next one starts.
        for (const bool withCursor : {false, true}) {
            RunningCapture capture(QRectF(400, 300, 200, 200), 30, withCursor, false);
            ASSERT_NE(capture.input, nullptr);
            capture.session.startRunning();
            const QImage image = capture.nextImage();
            ASSERT_EQ(image.size(), QSize(200, 200));
            int changed = 0, expectedChanged = 0, misplaced = 0;
            for (int py = 0; py < 200; ++py) {
                for (int px = 0; px < 200; ++px) {
                    // The image's top-left corner lies at the pointer minus the hot spot. With the
                    // pointer at 50 and a hot spot of 3, column 47 of the frame is column 0 of the
                    // cursor.
                    const int cx = px - (pointer.x() - hx), cy = py - (pointer.y() - hy);
                    // The bounds are tested first so that the index stays inside cursorPixels. The
                    // top byte is alpha, and a pixel with alpha 0 must leave the background as it
                    // was.
                    const bool inCursor = cx >= 0 && cy >= 0 && cx < cw && cy < ch && (cursorPixels[size_t(cy * cw + cx)] >> 24) > 0;
                    const bool isChanged = (image.pixel(px, py) & 0xffffff) != (background & 0xffffff);
                    changed += isChanged;
                    expectedChanged += inCursor;
                    misplaced += isChanged && !inCursor;
                }
            }
            if (withCursor) {
                EXPECT_GT(expectedChanged, 10);
                // A tenth is allowed to look unchanged, since a nearly transparent pixel can blend
                // back to the background value. No such allowance applies to pixels outside the
                // shape.
                EXPECT_GE(changed, expectedChanged * 9 / 10) << "pointer at " << pointer.x() << "," << pointer.y();
                EXPECT_EQ(misplaced, 0);
            } else {
                EXPECT_EQ(changed, 0);
            }
        }
    }
}

TEST(ScreenInput, PointerCanBeSwitchedWhileRunning)
{
    Desktop desktop;
    ASSERT_NE(desktop.get(), nullptr);
    const QRect x = Screen::mainScreen()->xGeometry();
    const QRgb background = qRgb(200, 0, 200);
    desktop.fill(background);
    desktop.warp(300 + 40, x.height() - 400 + 40); // crop (300, 300, 100, 100), pointer at (40, 40) in it
    RunningCapture capture(QRectF(300, 300, 100, 100), 60, false, false);
    ASSERT_NE(capture.input, nullptr);
    capture.session.startRunning();
    auto changedPixels = [&](const QImage& image) {
        int changed = 0;
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px)
                changed += (image.pixel(px, py) & 0xffffff) != (background & 0xffffff);
        return changed;
    };
    EXPECT_EQ(changedPixels(capture.nextImage()), 0);
    // The switch is made on the running input, without reconfiguring or restarting the session.
    capture.input->setCapturesCursor(true);
    capture.nextImage(); // one frame may have been grabbed before the switch
    EXPECT_GT(changedPixels(capture.nextImage()), 10);
    capture.input->setCapturesCursor(false);
    capture.nextImage();
    EXPECT_EQ(changedPixels(capture.nextImage()), 0);
}

TEST(ScreenInput, ClickDrawsARingAroundThePointer)
{
    Desktop desktop;
    ASSERT_NE(desktop.get(), nullptr);
    const QRect x = Screen::mainScreen()->xGeometry();
    desktop.fill(qRgb(0, 0, 0));
    const QRect root(600, x.height() - 700, 200, 200); // crop (600, 500, 200, 200)
    desktop.warp(root.x() + 100, root.y() + 100);
    // Pointer drawing is off and click marks are on, so whatever appears on the black background
    // comes from the click mark.
    RunningCapture capture(QRectF(600, 500, 200, 200), 60, false, true);
    ASSERT_NE(capture.input, nullptr);
    capture.session.startRunning();
    EXPECT_TRUE(capture.nextImage().pixel(100 + 14, 100) == qRgb(0, 0, 0)) << "a ring before any click";

    // The start value is a failure code, so the assertion below cannot pass on a result that was
    // not written.
    int exitCode = -1;
    TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    // Twenty frames at 60 a second span about 333 ms, which fits within the ring's 400 ms even if
    // they start with the first frame after the click.
    capture.recorder.requestImages(20);
    TestSupport::waitFor([&] { return capture.recorder.imageCount() >= 20; }, 3000);
    const auto images = capture.recorder.takeImages();
    ASSERT_FALSE(images.isEmpty());
    int ringFrames = 0;
    for (const QImage& image : images) {
        // Yellow pixels on a circle around the pointer, none at its centre or far away.
        int yellowOnRing = 0;
        // The ring's radius is not assumed. Distances from 8 to 28 are probed in four directions,
        // 84 pixels in total, so a ring that changes size between frames is found as well.
        for (int r = 8; r <= 28; ++r) {
            for (const QPoint d : {QPoint(r, 0), QPoint(-r, 0), QPoint(0, r), QPoint(0, -r)}) {
                const QRgb p = image.pixel(100 + d.x(), 100 + d.y());
                // A translucent yellow over black comes out dim, so the limits are low. What marks
                // the hue is red at least as strong as green, with no blue at all.
                yellowOnRing += qRed(p) > 40 && qRed(p) >= qGreen(p) && qBlue(p) == 0 && qGreen(p) > 20;
            }
        }
        // Four hits are what a one-pixel line gives, one in each direction. Frames from before or
        // after the ring have fewer and are passed over.
        if (yellowOnRing >= 4) {
            ++ringFrames;
            EXPECT_EQ(image.pixel(100, 100), qRgb(0, 0, 0));
            EXPECT_EQ(image.pixel(100 + 60, 100), qRgb(0, 0, 0));
        }
    }
    EXPECT_GE(ringFrames, 3);
    // Gone after its 400 ms.
    TestSupport::waitFor([] { return false; }, 500);
    const QImage after = capture.nextImage();
    int lit = 0;
    for (int py = 0; py < 200; ++py)
        for (int px = 0; px < 200; ++px)
            lit += (after.pixel(px, py) & 0xffffff) != 0;
    EXPECT_EQ(lit, 0);
}

TEST(ScreenInput, PoolBoundsFramesHeldDownstream)
{
    RunningCapture capture(QRectF(0, 0, 64, 64), 60, false, false);
    ASSERT_NE(capture.input, nullptr);
    // Keep every frame: the pool runs dry and grabs are skipped, not queued without bound.
    std::vector<std::shared_ptr<const SampleBuffer>> held;
    // `held` is filled on the recorder's queue while this thread reads and clears it, so both
    // sides take this mutex.
    std::mutex heldMutex;
    // A local struct cannot use the function's variables, so it gets pointers to them.
    struct Holder : CaptureDataOutputDelegate {
        std::vector<std::shared_ptr<const SampleBuffer>>* held;
        std::mutex* mutex;
        void captureOutput(CaptureOutput*, std::shared_ptr<const SampleBuffer> sample, CaptureConnection*) override
        {
            std::lock_guard lock(*mutex);
            held->push_back(sample);
        }
    } holder;
    holder.held = &held;
    holder.mutex = &heldMutex;
    // Replaces the recorder as delegate but keeps its queue, so draining that queue still waits
    // for the deliveries made to `holder`.
    capture.output->setSampleBufferDelegate(&holder, &capture.recorder.queue);
    // Created before the start so that the message about the first skipped grab is caught too.
    TestSupport::LogCapture log;
    capture.session.startRunning();
    // At 60 frames a second, 400 ms offer about 24 slots. The exact count below needs a pool
    // smaller than that, otherwise it would not have run dry yet.
    TestSupport::waitFor([] { return false; }, 400);
    {
        std::lock_guard lock(heldMutex);
        EXPECT_EQ(held.size(), size_t(CaptureScreenInput::kFramePoolSize));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("skipping grabs")));
    // Released frames flow again.
    {
        std::lock_guard lock(heldMutex);
        // Dropping the last references lets the buffers be used again. Without that the grabber
        // would have nothing to fill and the next check would find no frame.
        held.clear();
    }
    TestSupport::waitFor([] { return false; }, 200);
    {
        std::lock_guard lock(heldMutex);
        EXPECT_GT(held.size(), 0u);
    }
    // `holder`, `held` and the mutex are declared after `capture` and so are destroyed before it.
    // The stop and the drain have to happen here, not in its destructor, or a late delivery could
    // reach destroyed objects.
    capture.session.stopRunning();
    capture.recorder.queue.drain();
    std::lock_guard lock(heldMutex);
    held.clear(); // frames released after the grabber is gone
}

TEST(CaptureSession, PostsStartAndStopWithTheSessionAsSender)
{
    RunningCapture capture(QRectF(0, 0, 32, 32), 30, false, false);
    ASSERT_NE(capture.input, nullptr);
    QStringList seen;
    auto& center = ZRNotificationCenter::defaultCenter();
    // Passing the session as the object limits the observer to notifications sent by this session,
    // which is how the sender gets tested.
    auto t1 = center.addObserver(ZRCaptureSessionDidStartRunningNotification, &capture.session,
                                 [&](const ZRNotification& n) { seen << n.name; });
    auto t2 = center.addObserver(ZRCaptureSessionDidStopRunningNotification, &capture.session,
                                 [&](const ZRNotification& n) { seen << n.name; });
    EXPECT_FALSE(capture.session.isRunning());
    capture.session.startRunning();
    capture.session.startRunning(); // already running: no second notification
    EXPECT_TRUE(capture.session.isRunning());
    // Waiting for a first sample shows that frames did flow, which gives the check after the stop
    // its meaning.
    TestSupport::waitFor([&] { return capture.recorder.count() > 0; }, 2000);
    capture.session.stopRunning();
    capture.session.stopRunning();
    TestSupport::waitFor([&] { return seen.size() >= 2; }, 1000);
    // Comparing the whole list checks the order and also that the repeated start and stop added no
    // entries up to this point.
    EXPECT_EQ(seen, (QStringList{ZRCaptureSessionDidStartRunningNotification, ZRCaptureSessionDidStopRunningNotification}));
    EXPECT_FALSE(capture.session.isRunning());
    // Nothing flows after the stop.
    capture.recorder.queue.drain();
    // The count is read after the drain, so samples queued before the stop are already in it. The
    // 150 ms that follow would hold four or five frames at this rate.
    const size_t count = capture.recorder.count();
    TestSupport::waitFor([] { return false; }, 150);
    EXPECT_EQ(capture.recorder.count(), count);
    // The callbacks refer to `seen`, which is destroyed before `capture`, whose destructor calls
    // stopRunning() once more. Removing the observers first keeps them from touching a list that
    // is gone.
    center.removeObserver(t1);
    center.removeObserver(t2);
}

} // namespace

namespace {

// Grabs one frame of `rect` straight from a grabber.
QImage grabOnce(const QRect& rect, bool sharedMemory, bool* usedSharedMemory)
{
    ScreenGrabber grabber;
    grabber.setCapturesCursor(false);
    ScreenGrabber::Settings settings;
    settings.pixelRect = rect;
    settings.allowSharedMemory = sharedMemory;
    std::mutex mutex;
    QImage image;
    QString error;
    const bool started = grabber.start(settings, [&](std::shared_ptr<const VideoFrame> frame, int64_t, int64_t) {
        // The callback runs while this thread polls `image`, so both lock. Later frames are
        // ignored, which keeps the first one.
        std::lock_guard lock(mutex);
        if (image.isNull())
            image = imageFromFrame(*frame);
    }, [](const QString&) {}, &error);
    // A failed start gives a null image and leaves the caller's flag as it was.
    if (!started)
        return {};
    TestSupport::waitFor([&] {
        std::lock_guard lock(mutex);
        return !image.isNull();
    }, 2000);
    *usedSharedMemory = grabber.usesSharedMemory();
    // The return reads `image` without the lock and so depends on stop() having ended the
    // callbacks. The objects the callback refers to are also destroyed before the grabber.
    grabber.stop();
    return image;
}

TEST(ScreenGrabber, SharedMemoryAndPlainGrabsGiveTheSamePixels)
{
    Desktop desktop;
    ASSERT_NE(desktop.get(), nullptr);
    desktop.fill(qRgb(10, 20, 30));
    desktop.fillRect(QRect(50, 60, 7, 9), qRgb(200, 100, 50));
    desktop.fillRect(QRect(90, 70, 13, 5), qRgb(0, 250, 120));
    const QRect rect(41, 53, 77, 39); // odd sizes and offsets
    // Each flag starts at the opposite of the value expected, so a grab that fails to start cannot
    // pass the checks.
    bool shm = false, plain = true;
    const QImage a = grabOnce(rect, true, &shm);
    const QImage b = grabOnce(rect, false, &plain);
    EXPECT_TRUE(shm);
    EXPECT_FALSE(plain);
    ASSERT_EQ(a.size(), rect.size());
    ASSERT_EQ(b.size(), rect.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.pixel(50 - 41, 60 - 53), qRgb(200, 100, 50));
    // This is the last pixel of the 13 x 5 rectangle: 90 - 41 + 12 = 61 and 70 - 53 + 4 = 21 in
    // the image. A wrong row stride would shift it even if the first row were right.
    EXPECT_EQ(a.pixel(90 - 41 + 12, 70 - 53 + 4), qRgb(0, 250, 120));
    EXPECT_EQ(a.pixel(0, 0), qRgb(10, 20, 30));
}

TEST(ScreenGrabber, RefusesRectanglesOutsideTheScreen)
{
    const QRect x = Screen::mainScreen()->xGeometry();
    // The grabber does not clip as the input's crop does: a rectangle hanging 5 pixels over the
    // right edge is refused whole, and so are empty ones.
    for (const QRect& rect : {QRect(), QRect(-1, 0, 10, 10), QRect(x.width() - 5, 0, 10, 10), QRect(0, 0, 0, 10)}) {
        ScreenGrabber grabber;
        ScreenGrabber::Settings settings;
        settings.pixelRect = rect;
        QString error;
        EXPECT_FALSE(grabber.start(settings, [](std::shared_ptr<const VideoFrame>, int64_t, int64_t) {}, [](const QString&) {}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ScreenGrabber, BlendsPremultipliedPixelsAndClipsAtTheEdges)
{
    // A 4x1 frame of grey 100; a 3x1 image: opaque red, half-transparent white, transparent.
    std::vector<uint8_t> frame(4 * 4, 100);
    // The colour channels are already multiplied by alpha, so half-transparent white is 0x80 in
    // all four bytes. The element type is the one XFixes uses for cursor pixels.
    const unsigned long image[3] = {0xffff0000ul, 0x80808080ul, 0x00000000ul};
    struct Case {
        int x;
        std::array<int, 4> red; // red channel of the 4 pixels after the blend
    } cases[] = {
        {0, {255, 178, 100, 100}},  // 128 + 100 * 127 / 255
        {2, {100, 100, 255, 178}},
        {-1, {178, 100, 100, 100}}, // clipped on the left
        {3, {100, 100, 100, 255}},  // clipped on the right
        {5, {100, 100, 100, 100}},  // outside
    };
    for (const auto& c : cases) {
        // The blend works in place, so the grey has to be restored before each case.
        std::fill(frame.begin(), frame.end(), 100);
        // The row stride is 16 bytes, 4 pixels of 4 bytes. At x = -1 the red pixel falls off the
        // left edge, so frame pixel 0 gets the half-transparent one, 178, and pixel 1 the
        // transparent one, which leaves 100.
        ScreenGrabber::blendARGB(frame.data(), 16, 4, 1, image, 3, 1, c.x, 0);
        // Bytes are in B, G, R, A order, so red is at offset 2 of each pixel: byte 6 for pixel 1.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(frame[size_t(i) * 4 + 2], c.red[size_t(i)]) << "x=" << c.x << " pixel " << i;
    }
}


// 29.97 frames a second: a grab that runs over into the next slot still gets that slot's frame
// (grabbed at once, late); only a slot passed by half an interval or more is given up.
TEST(ScreenGrabber, LateGrabKeepsItsSlotUnlessNearerTheNextOne)
{
    const int64_t interval = 33'366'667; // 1001/30000 s
    const int64_t slot = 1'000'000'000;
    struct Case {
        const char* name;
        int64_t doneAfterSlotNs; // when the grab for `slot` ended
        int64_t nextAfterSlotNs; // the slot grabbed next
        int64_t skipped;
    } cases[] = {
        {"on time", 5'000'000, interval, 0},
        {"ending just as the next slot comes", interval, interval, 0},
        {"1 ms into the next slot", interval + 1'000'000, interval, 0},
        {"just under half into it", interval + interval / 2 - 1, interval, 0},
        {"half into it", interval + interval / 2, 2 * interval, 1},
        {"a whole slot late", 2 * interval, 2 * interval, 1},
        {"a second late", 1'000'000'000 + interval, 31 * interval, 30},
    };
    // The next slot is the one nearest to the end of the grab, but at least one interval on. Half
    // an interval into the next slot, at 50,050,000 ns, slot 2 is chosen and 1 is skipped; one
    // nanosecond earlier slot 1 is kept. The last row ends 30.97 intervals on, which gives slot 31
    // with 30 skipped.
    for (const Case& c : cases) {
        // -1 is not an expected value in the table, so a call that fails to write the count is
        // noticed, even where 0 is expected.
        int64_t skipped = -1;
        EXPECT_EQ(ScreenGrabber::nextSlot(slot, slot + c.doneAfterSlotNs, interval, &skipped), slot + c.nextAfterSlotNs) << c.name;
        EXPECT_EQ(skipped, c.skipped) << c.name;
    }
}
// A receiver whose queue is stuck: the output keeps at most its bound waiting, drops the rest.
TEST(CaptureOutputs, BackedUpReceiverQueueDropsBeyondTheBound)
{
    struct Case {
        std::shared_ptr<CaptureOutput> output;
        int bound;
        bool video;
    } cases[] = {
        {CaptureVideoDataOutput::create(), CaptureVideoDataOutput::kMaxPendingSamples, true},
        {CaptureAudioDataOutput::create(), CaptureAudioDataOutput::kMaxPendingSamples, false},
    };
    for (const auto& c : cases) {
        SampleRecorder recorder;
        c.output->setSampleBufferDelegate(&recorder, &recorder.queue);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // This job occupies the queue until the promise is fulfilled, so the samples sent below
        // pile up behind it. It has to be queued before the first of them.
        recorder.queue.async([released] { released.wait(); });
        TestSupport::LogCapture log;
        // Ten more than the bound makes the expected number of drops exactly 10 for both outputs,
        // whatever their bounds are.
        const int sent = c.bound + 10;
        for (int i = 0; i < sent; ++i) {
            SampleTimingInfo timing{MediaTime::make(1, 30), MediaTime::fromNanoseconds(i), MediaTime::invalid()};
            if (c.video) {
                c.output->deliverSample(SampleBuffer::makeVideo(VideoFrame::allocate(2, 2, PixelFormat::BGRA, nullptr), timing));
            } else {
                auto audio = std::make_shared<AudioPayload>();
                audio->sampleRate = 48000;
                audio->channels = 2;
                audio->frameCount = 1;
                // Samples are interleaved floats, so one frame of two channels needs two values.
                audio->samples = {0.0f, 0.0f};
                c.output->deliverSample(SampleBuffer::makeAudio(audio, timing));
            }
        }
        // The queue must be released before the drain, which would otherwise wait for a job that
        // cannot finish.
        release.set_value();
        recorder.queue.drain();
        EXPECT_EQ(recorder.count(), size_t(c.bound));
        EXPECT_EQ(c.output->droppedSampleCount(), 10u);
        // Ten samples were dropped in a row, yet one line is expected: the output reports the
        // start of a run, not each loss.
        int dropLines = 0;
        for (const QString& line : log.lines())
            dropLines += line.contains(QStringLiteral("dropping"));
        EXPECT_EQ(dropLines, 1) << "one log line per run of drops";
        // Once the queue has caught up, samples flow again.
        c.output->deliverSample(SampleBuffer::makeVideo(VideoFrame::allocate(2, 2, PixelFormat::BGRA, nullptr), {}));
        recorder.queue.drain();
        // The extra sample is a video one for the audio output too; what matters here is that the
        // queue has room again.
        EXPECT_EQ(recorder.count(), size_t(c.bound) + 1);
        // Without a delegate nothing is queued.
        c.output->setSampleBufferDelegate(nullptr, nullptr);
        c.output->deliverSample(SampleBuffer::makeVideo(VideoFrame::allocate(2, 2, PixelFormat::BGRA, nullptr), {}));
        // Draining first makes the unchanged count meaningful, since a sample wrongly queued would
        // have been delivered by now.
        recorder.queue.drain();
        EXPECT_EQ(recorder.count(), size_t(c.bound) + 1);
    }
}

} // namespace
