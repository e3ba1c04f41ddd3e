#include "Platform/Video/RecordedCameraProvider.h"

#include "Platform/Media/SampleBuffer.h"
#include "Platform/Video/CameraFrameDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace {

int64_t monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class RecordedCameraStream : public CameraStream {
public:
    RecordedCameraStream(std::vector<std::shared_ptr<const VideoFrame>> frames, int fps)
        : m_frames(std::move(frames)), m_intervalNs(1'000'000'000 / std::max(fps, 1))
    {
    }
    ~RecordedCameraStream() override { stop(); }

    bool start(FrameHandler onFrame, ErrorHandler onError, QString* error) override
    {
        (void)onError, (void)error;
        stop();
        m_stop.store(false);
        m_thread = std::thread([this, onFrame = std::move(onFrame)] {
            pthread_setname_np(pthread_self(), "zr.camera-replay");
            int64_t next = monotonicNowNs();
            for (size_t i = 0; !m_stop.load(); ++i) {
                timespec ts{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                }
                if (m_stop.load())
                    break;
                onFrame(m_frames[i % m_frames.size()], monotonicNowNs());
                next += m_intervalNs;
            }
        });
        return true;
    }
    void stop() override
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::vector<std::shared_ptr<const VideoFrame>> m_frames;
    int64_t m_intervalNs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

RecordedCameraProvider::RecordedCameraProvider(QString uniqueID, QString name, QSize size, QStringList files, int fps)
    : m_uniqueID(std::move(uniqueID))
    , m_name(std::move(name))
    , m_size(size)
    , m_files(std::move(files))
    , m_fps(fps)
{
}

QList<CaptureDevice> RecordedCameraProvider::cameras()
{
    return {CaptureDevice(m_uniqueID, m_name, CaptureMediaType::Video, m_size)};
}

QList<QSize> RecordedCameraProvider::frameSizes(const CaptureDevice& camera)
{
    (void)camera;
    return {m_size};
}

std::unique_ptr<CameraStream> RecordedCameraProvider::openStream(const CaptureDevice& camera, const QSize& size, QString* error)
{
    (void)size; // the pictures have one size
    if (camera.uniqueID() != m_uniqueID) {
        if (error)
            *error = QStringLiteral("no camera named \"%1\"").arg(camera.uniqueID());
        return nullptr;
    }
    CameraFrameDecoder decoder;
    std::vector<std::shared_ptr<const VideoFrame>> frames;
    for (const QString& path : m_files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read %1").arg(path);
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        const bool yuyv = QFileInfo(path).suffix().compare(QStringLiteral("yuyv"), Qt::CaseInsensitive) == 0;
        auto frame = decoder.decode(yuyv ? CameraFrameDecoder::Format::YUYV : CameraFrameDecoder::Format::MJPEG, m_size.width(),
                                    m_size.height(), 0, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                                    error);
        if (!frame)
            return nullptr;
        frames.push_back(std::move(frame));
    }
    if (frames.empty()) {
        if (error)
            *error = QStringLiteral("the recorded camera has no pictures");
        return nullptr;
    }
    return std::make_unique<RecordedCameraStream>(std::move(frames), m_fps);
}
