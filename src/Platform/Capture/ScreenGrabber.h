#pragma once
// The grab thread of a screen input: its own X connection, a pool of MIT-SHM segments that
// become the frames (no copy; XGetImage into heap buffers when shared memory is missing),
// pointer and click marks blended in, paced on an absolute CLOCK_MONOTONIC schedule.
// Owned by CaptureScreenInput; start/stop on the main thread.
#include <QRect>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

struct VideoFrame;

class ScreenGrabber {
public:
    struct Settings {
        QRect pixelRect;            // root-window pixels, X top-left space
        int64_t frameIntervalNs = 16'666'667;
        double scale = 1.0;         // backing scale, for the click ring size
        int poolSize = 8;
        bool allowSharedMemory = true; // false: XGetImage (tests of the fallback)
    };
    using FrameHandler = std::function<void(std::shared_ptr<const VideoFrame> frame, int64_t ptsNs, int64_t durationNs)>;
    using ErrorHandler = std::function<void(const QString& error)>;

    ScreenGrabber();
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Opens the connection and pool, then starts the thread. False with *error when X fails.
    bool start(const Settings& settings, FrameHandler onFrame, ErrorHandler onError, QString* error);
    void stop();
    void setCapturesCursor(bool on) { m_cursor.store(on); }
    void setCapturesMouseClicks(bool on) { m_clicks.store(on); }
    bool usesSharedMemory() const;

    // Blends a premultiplied ARGB32 image (XFixes cursor layout: one value per pixel in the
    // low 32 bits) at (x, y) into a BGRA frame. Pure, for tests and benchmarks.
    static void blendARGB(uint8_t* bgra, int stride, int width, int height, const unsigned long* argb,
                          int imageWidth, int imageHeight, int x, int y);
    // Draws the click ring at (cx, cy) for a press `ageNs` old (nothing once it is over).
    static void drawClickRing(uint8_t* bgra, int stride, int width, int height, double cx, double cy,
                              int64_t ageNs, double scale);
    static constexpr int64_t kClickRingDurationNs = 400'000'000;

    // The grab schedule: slots on the start + k * interval grid. After the grab for `slot`,
    // at `nowNs`, the slot to grab next: the following one, or when that has passed by half an
    // interval or more, the first slot after now (a grab that merely runs late still has its
    // frame; one that would land nearer the slot after it gives way to it). *skipped: the slots
    // given up. Pure, for tests.
    static int64_t nextSlot(int64_t slot, int64_t nowNs, int64_t intervalNs, int64_t* skipped);

private:
    void run();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_cursor{true};
    std::atomic<bool> m_clicks{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
