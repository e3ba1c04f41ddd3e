#include "Platform/Video/CameraStreamHub.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Media/MediaFrameConverter.h"
#include "Platform/Media/MediaScaler.h"
#include "Platform/Media/SampleBuffer.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

int64_t monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Whether a subscriber takes only pictures at the camera's full size. Under the handlers' lock.
bool needsWhole(const CameraStreamHub::NeedHandler& need)
{
    return !need || need().fullSize;
}

struct Subscriber {
    CameraStream::FrameHandler onFrame;
    CameraStream::ErrorHandler onError;
    CameraStreamHub::NeedHandler need;  // null: every picture, full size
};

// A camera this process has open: its stream, the subscribers it hands pictures to, and the
// watch that stands in for it while it is silent.
class OpenCamera {
public:
    explicit OpenCamera(CaptureDevice camera) : m_camera(std::move(camera)) {}
    ~OpenCamera() { close(); }

    bool open(CameraProvider& provider, const QSize& size, QString* error)
    {
        m_stream = provider.openStream(m_camera, size, error);
        if (!m_stream)
            return false;
        m_stream->setDecodingHandler([this](QSize fullSize) { return decoding(fullSize); });
        if (!m_stream->start([this](std::shared_ptr<const VideoFrame> frame, qint64 timeNs) { deliver(std::move(frame), timeNs, false); },
                             [this](const QString& message, bool disconnected) { fail(message, disconnected); }, error)) {
            m_stream.reset();
            return false;
        }
        m_watch = std::thread([this] { watch(); });
        return true;
    }

    // No handler runs once this returns.
    void close()
    {
        if (m_stream)
            m_stream->stop();
        {
            std::lock_guard lock(m_stateMutex);
            m_stopWatch = true;
        }
        m_wake.notify_all();
        if (m_watch.joinable())
            m_watch.join();
        m_stream.reset();
    }

    void add(Subscriber* subscriber)
    {
        std::lock_guard lock(m_handlersMutex);
        m_subscribers.push_back(subscriber);
    }
    // Returns once no call of this subscriber's handlers is under way; the number left.
    size_t remove(Subscriber* subscriber)
    {
        std::lock_guard lock(m_handlersMutex);
        m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), subscriber), m_subscribers.end());
        return m_subscribers.size();
    }
    bool failed() const
    {
        std::lock_guard lock(m_stateMutex);
        return m_failed;
    }

private:
    // On the stream's thread, before it decodes a picture: as small as every subscriber can
    // use it, full size as soon as one needs that (so its first picture is whole), and not at
    // all when nobody would take it.
    CameraStream::Decoding decoding(QSize fullSize)
    {
        CapturePictureNeed need = CapturePictureNeed::none();
        {
            std::lock_guard lock(m_handlersMutex);
            for (Subscriber* subscriber : m_subscribers)
                need = need.combinedWith(subscriber->need ? subscriber->need() : CapturePictureNeed{});
        }
        CameraStream::Decoding result;
        result.skip = !need.wantsPicture;
        result.reduction = CameraStreamHub::reductionFor(fullSize, need);
        if (result.skip) {
            // Still a picture: the camera is alive.
            noteRealPicture(nullptr);
        }
        m_decodeReduction = result.reduction;
        m_decodeFullSize = fullSize;
        return result;
    }

    // A picture came (frame: decoded, or null when skipped). Under nothing.
    void noteRealPicture(const std::shared_ptr<const VideoFrame>& frame)
    {
        std::lock_guard lock(m_stateMutex);
        const int64_t now = monotonicNowNs();
        // The camera's own rate, for the stand-ins: the last gap between pictures, within reason.
        if (m_lastRealNs > 0 && !m_stalled)
            m_intervalNs = std::clamp<int64_t>(now - m_lastRealNs, 1'000'000'000 / 120, 1'000'000'000 / 5);
        m_lastRealNs = now;
        if (frame) {
            m_lastFrame = frame;
            m_lastFullSize = m_decodeFullSize;
        }
        if (m_stalled) {
            m_stalled = false;
            zrLog("%s the camera \"%s\" delivers pictures again", "cameraWatch", qPrintable(m_camera.localizedName()));
        }
    }

    // fullSize: the camera's size (for a stand-in; a real picture's is the last decoding's).
    void deliver(std::shared_ptr<const VideoFrame> frame, qint64 timeNs, bool standIn, QSize fullSize = {})
    {
        // A reduced picture goes only to those that can use one. A stand-in goes to everyone:
        // to those that take only whole pictures the last one at the camera's size, for it may
        // have been decoded small while only a preview wanted it.
        if (!standIn) {
            fullSize = m_decodeFullSize;
            noteRealPicture(frame);
        }
        const bool whole = !frame || (!standIn && m_decodeReduction == 0)
            || (frame->width >= fullSize.width() && frame->height >= fullSize.height());
        std::lock_guard lock(m_handlersMutex);
        for (Subscriber* subscriber : m_subscribers) {
            if (whole || !needsWhole(subscriber->need)) {
                subscriber->onFrame(frame, timeNs);
                continue;
            }
            if (!standIn)
                continue;
            if (auto scaled = wholeStandIn(frame, fullSize))
                subscriber->onFrame(std::move(scaled), timeNs);
        }
    }

    // On the watch thread: `frame` at `fullSize`, made once per kept picture.
    std::shared_ptr<const VideoFrame> wholeStandIn(const std::shared_ptr<const VideoFrame>& frame, QSize fullSize)
    {
        if (frame == m_scaledFrom && m_scaledStandIn && m_scaledStandIn->width >= fullSize.width()
            && m_scaledStandIn->height >= fullSize.height())
            return m_scaledStandIn;
        m_scaledFrom = frame;
        m_scaledStandIn.reset();
        if (fullSize.isEmpty())
            return nullptr;
        // Best: the camera's own picture decoded again whole. Else the small one scaled up.
        if (auto again = m_stream->lastPictureWhole(); again && again->width >= fullSize.width() && again->height >= fullSize.height()) {
            m_scaledStandIn = std::move(again);
            return m_scaledStandIn;
        }
        // The scaler writes YUV in limited range: a full-range picture becomes its plain layout.
        PixelFormat format = frame->format;
        if (format == PixelFormat::YUVJ420P)
            format = PixelFormat::YUV420P;
        else if (format == PixelFormat::YUVJ422P)
            format = PixelFormat::YUV422P;
        std::array<uint8_t*, 3> planes{};
        auto scaled = VideoFrame::allocate(fullSize.width(), fullSize.height(), format, &planes, VideoFrame::Fill::None);
        if (!planes[0])
            return nullptr;
        const uint8_t* src[4] = {frame->planes[0], frame->planes[1], frame->planes[2], nullptr};
        const int srcStrides[4] = {frame->strides[0], frame->strides[1], frame->strides[2], 0};
        uint8_t* dst[4] = {planes[0], planes[1], planes[2], nullptr};
        const int dstStrides[4] = {scaled->strides[0], scaled->strides[1], scaled->strides[2], 0};
        if (!m_standInScaler.scale({src, srcStrides, frame->width, frame->height, MediaFrameConverter::avPixelFormat(frame->format), false},
                                   {dst, dstStrides, fullSize.width(), fullSize.height(), MediaFrameConverter::avPixelFormat(format)},
                                   SWS_BICUBIC)) {
            zrLog("%s the last picture of \"%s\" cannot be scaled to %dx%d to stand in", "cameraWatch",
                  qPrintable(m_camera.localizedName()), fullSize.width(), fullSize.height());
            return nullptr;
        }
        m_scaledStandIn = std::move(scaled);
        return m_scaledStandIn;
    }

    void fail(const QString& message, bool disconnected)
    {
        {
            std::lock_guard lock(m_stateMutex);
            m_failed = true;
        }
        std::lock_guard lock(m_handlersMutex);
        for (Subscriber* subscriber : m_subscribers)
            subscriber->onError(message, disconnected);
    }

    void watch()
    {
        pthread_setname_np(pthread_self(), "zr.camera.watch");
        std::unique_lock lock(m_stateMutex);
        while (!m_stopWatch) {
            // Nothing to stand in with before the first picture, nor for a camera that failed.
            if (m_failed || !m_lastFrame) {
                m_wake.wait_for(lock, std::chrono::nanoseconds(CameraStreamHub::kStallNs / 4));
                continue;
            }
            const int64_t now = monotonicNowNs();
            const int64_t due = m_stalled ? m_nextStandInNs : m_lastRealNs + CameraStreamHub::kStallNs;
            if (now < due) {
                m_wake.wait_for(lock, std::chrono::nanoseconds(due - now));
                continue;
            }
            if (!m_stalled) {
                m_stalled = true;
                m_nextStandInNs = now;
                zrLog("%s the camera \"%s\" stopped delivering pictures: its last picture stands in until it delivers again",
                      "cameraWatch", qPrintable(m_camera.localizedName()));
            }
            m_nextStandInNs = std::max(m_nextStandInNs + m_intervalNs, now + m_intervalNs / 2);
            std::shared_ptr<const VideoFrame> frame = m_lastFrame;
            const QSize fullSize = m_lastFullSize;
            lock.unlock();
            deliver(std::move(frame), now, true, fullSize);
            lock.lock();
        }
    }

    const CaptureDevice m_camera;
    std::unique_ptr<CameraStream> m_stream;
    // The stream thread's last decoding answer, which its next picture follows.
    int m_decodeReduction = 0;
    QSize m_decodeFullSize;

    std::mutex m_handlersMutex;  // held while handlers run
    std::vector<Subscriber*> m_subscribers;

    mutable std::mutex m_stateMutex;  // guards what follows
    std::condition_variable m_wake;
    std::shared_ptr<const VideoFrame> m_lastFrame;
    QSize m_lastFullSize;  // the camera's size when m_lastFrame was decoded
    int64_t m_lastRealNs = 0;
    int64_t m_intervalNs = 1'000'000'000 / 30;
    int64_t m_nextStandInNs = 0;
    bool m_stalled = false;
    bool m_failed = false;
    bool m_stopWatch = false;
    std::thread m_watch;

    // The watch thread's own: the last picture made whole for whole-picture subscribers.
    std::shared_ptr<const VideoFrame> m_scaledFrom;
    std::shared_ptr<const VideoFrame> m_scaledStandIn;
    MediaScaler m_standInScaler;
};

std::mutex g_mutex;  // guards g_open; held while cameras open and close
std::map<QString, std::shared_ptr<OpenCamera>> g_open;

} // namespace

struct CameraStreamHub::Subscription::State {
    QString uniqueID;
    std::shared_ptr<OpenCamera> camera;
    Subscriber subscriber;
};

int CameraStreamHub::reductionFor(QSize fullSize, const CapturePictureNeed& need)
{
    if (need.fullSize || fullSize.isEmpty())
        return 0;
    int reduction = 0;
    // The decoder rounds a reduced size up.
    auto reduced = [](int length, int by) { return (length + (1 << by) - 1) >> by; };
    while (reduction < kMaxReduction && reduced(fullSize.width(), reduction + 1) >= need.minimumSize.width()
           && reduced(fullSize.height(), reduction + 1) >= need.minimumSize.height())
        ++reduction;
    return reduction;
}

CameraStreamHub::Subscription::~Subscription()
{
    if (!m_state || !m_state->camera)
        return;
    std::lock_guard lock(g_mutex);
    if (m_state->camera->remove(&m_state->subscriber) > 0)
        return;
    const auto it = g_open.find(m_state->uniqueID);
    if (it != g_open.end() && it->second == m_state->camera)
        g_open.erase(it);
    m_state->camera->close();
}

std::unique_ptr<CameraStreamHub::Subscription> CameraStreamHub::subscribe(const CaptureDevice& camera, const QSize& size,
                                                                         CameraStream::FrameHandler onFrame,
                                                                         CameraStream::ErrorHandler onError, QString* error,
                                                                         NeedHandler need)
{
    std::unique_ptr<Subscription> subscription(new Subscription);
    subscription->m_state = std::make_shared<Subscription::State>();
    Subscription::State& state = *subscription->m_state;
    state.uniqueID = camera.uniqueID();
    state.subscriber = {std::move(onFrame), std::move(onError), std::move(need)};

    std::lock_guard lock(g_mutex);
    auto it = g_open.find(camera.uniqueID());
    // A stream that failed is done: the next capture opens the camera afresh.
    if (it != g_open.end() && it->second->failed()) {
        it->second->close();
        g_open.erase(it);
        it = g_open.end();
    }
    if (it == g_open.end()) {
        const auto provider = CameraProvider::providerForCamera(camera.uniqueID());
        if (!provider) {
            if (error)
                *error = QStringLiteral("no camera named \"%1\"").arg(camera.uniqueID());
            return nullptr;
        }
        auto open = std::make_shared<OpenCamera>(camera);
        if (!open->open(*provider, size, error))
            return nullptr;
        it = g_open.emplace(camera.uniqueID(), std::move(open)).first;
    }
    state.camera = it->second;
    state.camera->add(&state.subscriber);
    return subscription;
}

bool CameraStreamHub::isOpen(const QString& uniqueID)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_open.find(uniqueID);
    return it != g_open.end() && !it->second->failed();
}
