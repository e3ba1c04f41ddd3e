#include "Platform/Capture/ScreenGrabber.h"

#include "Platform/X11/XDisplayLoss.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Media/SampleBuffer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace {

int64_t monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntilNs(int64_t deadlineNs)
{
    timespec ts{};
    ts.tv_sec = deadlineNs / 1'000'000'000;
    ts.tv_nsec = deadlineNs % 1'000'000'000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// One shared segment. The X server's side is detached when the grabber stops; ours when
// the last frame made from it is released.
struct Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    char* address = nullptr;
};

// The segments and which of them are free. Shared with the frames, which return their
// segment on release, possibly after the grabber is gone.
struct SegmentPool {
    std::mutex mutex;
    std::vector<Segment> segments; // fixed once the grab thread runs: no reallocation
    std::vector<int> free;
    bool closed = false;

    ~SegmentPool()
    {
        for (auto& segment : segments) {
            if (segment.address)
                shmdt(segment.address);
        }
    }
    void release(int index)
    {
        std::lock_guard lock(mutex);
        free.push_back(index);
    }
};

struct PendingClick {
    int64_t timeNs;
    int x, y; // root pixels
};

// Sets the fourth byte of every pixel to 255; written for the vectoriser (16 bytes a step).
__attribute__((optimize("tree-vectorize"))) void setOpaque(uint8_t* pixels, int stride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        auto* __restrict row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x)
            row[x] |= 0xff000000u;
    }
}

} // namespace

struct ScreenGrabber::Impl {
    Display* display = nullptr;
    Window root = 0;
    Settings settings;
    FrameHandler onFrame;
    ErrorHandler onError;
    bool useShm = false;
    bool hasXFixes = false;
    int xiOpcode = -1;
    std::shared_ptr<SegmentPool> pool;
    std::deque<PendingClick> clicks;
    bool skipping = false;
    int64_t lateSkips = 0; // slots given up in the current run of late grabs

    ~Impl()
    {
        if (!display)
            return;
        if (pool) {
            std::lock_guard lock(pool->mutex);
            pool->closed = true;
            for (auto& segment : pool->segments) {
                XShmDetach(display, &segment.info);
                if (segment.image) {
                    segment.image->data = nullptr;
                    XDestroyImage(segment.image);
                    segment.image = nullptr;
                }
            }
        }
        XSync(display, False);
        XCloseDisplay(display);
    }

    bool createSegments(QString* error)
    {
        const int screen = DefaultScreen(display);
        pool = std::make_shared<SegmentPool>();
        pool->segments.resize(size_t(std::max(settings.poolSize, 1)));
        int made = 0;
        for (auto& segment : pool->segments) {
            segment.image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                            ZPixmap, nullptr, &segment.info, unsigned(settings.pixelRect.width()),
                                            unsigned(settings.pixelRect.height()));
            if (!segment.image)
                break;
            segment.info.shmid = shmget(IPC_PRIVATE, size_t(segment.image->bytes_per_line) * size_t(segment.image->height),
                                        IPC_CREAT | 0600);
            if (segment.info.shmid < 0)
                break;
            void* address = shmat(segment.info.shmid, nullptr, 0);
            // Marked for removal at once: the kernel frees it when both sides detach, even after a crash.
            shmctl(segment.info.shmid, IPC_RMID, nullptr);
            if (address == reinterpret_cast<void*>(-1))
                break;
            segment.address = segment.info.shmaddr = segment.image->data = static_cast<char*>(address);
            segment.info.readOnly = False;
            if (!XShmAttach(display, &segment.info))
                break;
            pool->free.push_back(made++);
        }
        XSync(display, False);
        // The segment that failed half-way (if any) and the ones never tried.
        for (size_t i = size_t(made); i < pool->segments.size(); ++i) {
            Segment& segment = pool->segments[i];
            if (segment.image) {
                segment.image->data = nullptr;
                XDestroyImage(segment.image);
                segment.image = nullptr;
            }
            if (segment.address)
                shmdt(segment.address);
            segment.address = nullptr;
        }
        if (made == 0) {
            for (auto& segment : pool->segments) {
                if (segment.image) {
                    segment.image->data = nullptr;
                    XDestroyImage(segment.image);
                    segment.image = nullptr;
                }
            }
            pool.reset();
            if (error)
                *error = QStringLiteral("could not create a shared-memory segment");
            return false;
        }
        pool->segments.resize(size_t(made)); // only attached ones remain
        return true;
    }

    void selectClickEvents()
    {
        int event = 0, errorBase = 0;
        if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &errorBase)) {
            xiOpcode = -1;
            return;
        }
        int major = 2, minor = 0;
        if (XIQueryVersion(display, &major, &minor) != Success) {
            xiOpcode = -1;
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
        XISelectEvents(display, root, &mask, 1);
        XFlush(display);
    }

    void readEvents(bool wantClicks)
    {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != GenericEvent || event.xcookie.extension != xiOpcode)
                continue;
            if (!XGetEventData(display, &event.xcookie))
                continue;
            if (event.xcookie.evtype == XI_RawButtonPress && wantClicks) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                // Buttons 1-3 only: 4-7 are wheel steps, not clicks.
                if (raw->detail >= 1 && raw->detail <= 3) {
                    Window rootReturn = 0, child = 0;
                    int rx = 0, ry = 0, wx = 0, wy = 0;
                    unsigned int buttons = 0;
                    if (XQueryPointer(display, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &buttons)) {
                        clicks.push_back({monotonicNowNs(), rx, ry});
                        if (clicks.size() > 16)
                            clicks.pop_front();
                    }
                }
            }
            XFreeEventData(display, &event.xcookie);
        }
    }
};

ScreenGrabber::ScreenGrabber() = default;

ScreenGrabber::~ScreenGrabber()
{
    stop();
}

bool ScreenGrabber::start(const Settings& settings, FrameHandler onFrame, ErrorHandler onError, QString* error)
{
    stop();
    if (settings.pixelRect.isEmpty()) {
        if (error)
            *error = QStringLiteral("the capture rectangle is empty");
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    impl->settings.frameIntervalNs = std::max<int64_t>(settings.frameIntervalNs, 1'000'000);
    impl->onFrame = std::move(onFrame);
    impl->onError = std::move(onError);
    impl->display = XOpenDisplay(nullptr);
    if (!impl->display) {
        if (error)
            *error = QStringLiteral("cannot open the X display");
        return false;
    }
    XDisplayLoss::watch(impl->display);
    impl->root = DefaultRootWindow(impl->display);
    XWindowAttributes rootAttributes{};
    XGetWindowAttributes(impl->display, impl->root, &rootAttributes);
    const QRect rootRect(0, 0, rootAttributes.width, rootAttributes.height);
    if (!rootRect.contains(settings.pixelRect)) {
        if (error)
            *error = QStringLiteral("the capture rectangle %1,%2 %3x%4 is outside the screen")
                         .arg(settings.pixelRect.x()).arg(settings.pixelRect.y())
                         .arg(settings.pixelRect.width()).arg(settings.pixelRect.height());
        return false;
    }
    const int screen = DefaultScreen(impl->display);
    Visual* visual = DefaultVisual(impl->display, screen);
    const int depth = DefaultDepth(impl->display, screen);
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00
        || visual->blue_mask != 0xff || ImageByteOrder(impl->display) != LSBFirst) {
        if (error)
            *error = QStringLiteral("unsupported X visual (depth %1)").arg(depth);
        return false;
    }
    int xfixesEvent = 0, xfixesError = 0;
    impl->hasXFixes = XFixesQueryExtension(impl->display, &xfixesEvent, &xfixesError);
    impl->useShm = settings.allowSharedMemory && XShmQueryExtension(impl->display) && impl->createSegments(nullptr);
    if (!impl->useShm)
        zrLog("%s  no shared memory: grabbing with XGetImage", __func__);
    impl->selectClickEvents();
    m_impl = std::move(impl);
    m_stop.store(false);
    m_thread = std::thread([this] { run(); });
    return true;
}

void ScreenGrabber::stop()
{
    if (m_thread.joinable()) {
        m_stop.store(true);
        m_thread.join();
    }
    m_impl.reset();
}

bool ScreenGrabber::usesSharedMemory() const
{
    return m_impl && m_impl->useShm;
}

void ScreenGrabber::run()
{
    pthread_setname_np(pthread_self(), "zr.screen-grab");
    Impl& d = *m_impl;
    const QRect rect = d.settings.pixelRect;
    const int64_t interval = d.settings.frameIntervalNs;
    int64_t next = monotonicNowNs();
    while (!m_stop.load()) {
        sleepUntilNs(next);
        if (m_stop.load())
            break;
        const bool wantClicks = m_clicks.load();
        d.readEvents(wantClicks);
        if (!wantClicks)
            d.clicks.clear();

        std::shared_ptr<VideoFrame> frame;
        uint8_t* pixels = nullptr;
        int stride = 0;
        const int64_t grabTime = monotonicNowNs();
        if (d.useShm) {
            int index = -1;
            {
                std::lock_guard lock(d.pool->mutex);
                if (!d.pool->free.empty()) {
                    index = d.pool->free.back();
                    d.pool->free.pop_back();
                }
            }
            if (index < 0) {
                if (!d.skipping)
                    zrLog("%s  all %d frames are held downstream: skipping grabs", __func__, int(d.pool->segments.size()));
                d.skipping = true;
            } else {
                d.skipping = false;
                Segment& segment = d.pool->segments[size_t(index)];
                if (!XShmGetImage(d.display, d.root, segment.image, rect.x(), rect.y(), AllPlanes)) {
                    d.pool->release(index);
                    d.onError(QStringLiteral("the screen grab failed"));
                    return;
                }
                frame = std::make_shared<VideoFrame>();
                pixels = reinterpret_cast<uint8_t*>(segment.address);
                stride = segment.image->bytes_per_line;
                frame->planes[0] = pixels;
                frame->strides[0] = stride;
                std::shared_ptr<SegmentPool> pool = d.pool;
                frame->storage = std::shared_ptr<const void>(segment.address, [pool, index](const void*) { pool->release(index); });
            }
        } else {
            XImage* image = XGetImage(d.display, d.root, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()),
                                      AllPlanes, ZPixmap);
            if (!image) {
                d.onError(QStringLiteral("the screen grab failed"));
                return;
            }
            std::array<uint8_t*, 3> writable{};
            frame = VideoFrame::allocate(rect.width(), rect.height(), PixelFormat::BGRA, &writable);
            pixels = writable[0];
            stride = frame->strides[0];
            for (int y = 0; y < rect.height(); ++y)
                std::memcpy(pixels + size_t(y) * size_t(stride), image->data + size_t(y) * size_t(image->bytes_per_line),
                            size_t(rect.width()) * 4);
            XDestroyImage(image);
        }

        if (frame) {
            frame->width = rect.width();
            frame->height = rect.height();
            frame->format = PixelFormat::BGRA;
            // X leaves the fourth byte as padding; consumers read it as alpha.
            setOpaque(pixels, stride, rect.width(), rect.height());
            const int64_t now = monotonicNowNs();
            while (!d.clicks.empty() && now - d.clicks.front().timeNs >= kClickRingDurationNs)
                d.clicks.pop_front();
            for (const auto& click : d.clicks)
                drawClickRing(pixels, stride, rect.width(), rect.height(), click.x - rect.x(), click.y - rect.y(),
                              now - click.timeNs, d.settings.scale);
            if (m_cursor.load() && d.hasXFixes) {
                if (XFixesCursorImage* cursor = XFixesGetCursorImage(d.display)) {
                    blendARGB(pixels, stride, rect.width(), rect.height(), cursor->pixels, cursor->width, cursor->height,
                              cursor->x - cursor->xhot - rect.x(), cursor->y - cursor->yhot - rect.y());
                    XFree(cursor);
                }
            }
            d.onFrame(std::move(frame), grabTime, interval);
        }

        const int64_t after = monotonicNowNs();
        int64_t skipped = 0;
        const int64_t slot = next;
        next = nextSlot(slot, after, interval, &skipped);
        if (skipped > 0) {
            // One line per run of late grabs: frames missing from the file show up here.
            if (d.lateSkips == 0)
                zrLog("%s  grab %.1f ms late (it took %.1f ms): skipping %lld frame slot(s)", __func__, (after - slot - interval) / 1e6,
                      (after - grabTime) / 1e6, static_cast<long long>(skipped));
            d.lateSkips += skipped;
        } else if (d.lateSkips > 0 && after < next) {
            zrLog("%s  grabs on time again after %lld skipped slot(s)", __func__, static_cast<long long>(d.lateSkips));
            d.lateSkips = 0;
        }
    }
}

int64_t ScreenGrabber::nextSlot(int64_t slot, int64_t nowNs, int64_t intervalNs, int64_t* skipped)
{
    int64_t next = slot + intervalNs;
    int64_t missed = 0;
    if (nowNs - next >= intervalNs / 2) {
        // The first slot after now, unless now is within half an interval of the one before it.
        missed = (nowNs - next) / intervalNs;
        if (nowNs - (next + missed * intervalNs) >= intervalNs / 2)
            ++missed;
        next += missed * intervalNs;
    }
    if (skipped)
        *skipped = missed;
    return next;
}

void ScreenGrabber::blendARGB(uint8_t* bgra, int stride, int width, int height, const unsigned long* argb, int imageWidth,
                              int imageHeight, int x, int y)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(width, x + imageWidth), y1 = std::min(height, y + imageHeight);
    for (int py = y0; py < y1; ++py) {
        uint8_t* dst = bgra + size_t(py) * size_t(stride) + size_t(x0) * 4;
        const unsigned long* src = argb + size_t(py - y) * size_t(imageWidth) + (x0 - x);
        for (int px = x0; px < x1; ++px, dst += 4, ++src) {
            const uint32_t s = uint32_t(*src);
            const uint32_t a = s >> 24;
            if (a == 0)
                continue;
            const uint32_t inv = 255 - a;
            // Premultiplied source over destination.
            dst[0] = uint8_t(std::min<uint32_t>(255, (s & 0xff) + (dst[0] * inv + 127) / 255));
            dst[1] = uint8_t(std::min<uint32_t>(255, ((s >> 8) & 0xff) + (dst[1] * inv + 127) / 255));
            dst[2] = uint8_t(std::min<uint32_t>(255, ((s >> 16) & 0xff) + (dst[2] * inv + 127) / 255));
            dst[3] = 255;
        }
    }
}

void ScreenGrabber::drawClickRing(uint8_t* bgra, int stride, int width, int height, double cx, double cy, int64_t ageNs,
                                  double scale)
{
    if (ageNs < 0 || ageNs >= kClickRingDurationNs)
        return;
    const double progress = double(ageNs) / double(kClickRingDurationNs);
    const double radius = (10.0 + 16.0 * progress) * scale;
    const double halfWidth = 1.5 * scale;
    const double opacity = 0.85 * (1.0 - progress);
    const double outer = radius + halfWidth + 1.0;
    const int x0 = std::max(0, int(std::floor(cx - outer))), x1 = std::min(width - 1, int(std::ceil(cx + outer)));
    const int y0 = std::max(0, int(std::floor(cy - outer))), y1 = std::min(height - 1, int(std::ceil(cy + outer)));
    for (int py = y0; py <= y1; ++py) {
        uint8_t* row = bgra + size_t(py) * size_t(stride);
        for (int px = x0; px <= x1; ++px) {
            const double distance = std::hypot(px + 0.5 - cx, py + 0.5 - cy);
            // Coverage of the band |distance - radius| <= halfWidth, one pixel of soft edge.
            const double coverage = std::clamp(halfWidth + 0.5 - std::abs(distance - radius), 0.0, 1.0);
            if (coverage <= 0.0)
                continue;
            const double a = coverage * opacity;
            uint8_t* p = row + size_t(px) * 4;
            p[0] = uint8_t(std::lround(p[0] * (1.0 - a) + 0.0 * a));
            p[1] = uint8_t(std::lround(p[1] * (1.0 - a) + 204.0 * a));
            p[2] = uint8_t(std::lround(p[2] * (1.0 - a) + 255.0 * a));
        }
    }
}
