#include "Platform/Video/RecordedCameraProvider.h"

#include "Platform/Media/SampleBuffer.h"
#include "Platform/Video/CameraFrameDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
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
    struct Picture {
        QByteArray bytes;  // as the camera sends it
        CameraFrameDecoder::Format format;
        // Decoded ahead, by reduction (pictures decoded once).
        std::array<std::shared_ptr<const VideoFrame>, CameraFrameDecoder::kMaxReduction + 1> frames;
    };
    RecordedCameraStream(std::vector<Picture> pictures, QSize size, int fps, int lockFd, int stallAfter, bool decodeEach,
                         std::shared_ptr<std::atomic<int64_t>> decoded)
        : m_decoded(std::move(decoded))
        , m_pictures(std::move(pictures))
        , m_size(size)
        , m_intervalNs(1'000'000'000 / std::max(fps, 1))
        , m_lockFd(lockFd)
        , m_stallAfter(stallAfter)
        , m_decodeEach(decodeEach)
    {
    }
    ~RecordedCameraStream() override
    {
        stop();
        if (m_lockFd >= 0)
            ::close(m_lockFd); // lets the next opener in
    }

    void setDecodingHandler(DecodingHandler decoding) override { m_decoding = std::move(decoding); }

    // Every picture was decoded whole when the stream opened.
    std::shared_ptr<const VideoFrame> lastPictureWhole() override
    {
        const int64_t last = m_lastReduced.load();
        return last < 0 ? nullptr : m_pictures[size_t(last)].frames[0];
    }

    bool start(FrameHandler onFrame, ErrorHandler onError, QString* error) override
    {
        (void)onError, (void)error;
        stop();
        m_stop.store(false);
        m_thread = std::thread([this, onFrame = std::move(onFrame)] {
            pthread_setname_np(pthread_self(), "zr.camera.play");
            CameraFrameDecoder decoder;
            int64_t next = monotonicNowNs();
            for (size_t i = 0; !m_stop.load(); ++i) {
                timespec ts{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                }
                if (m_stop.load())
                    break;
                // A hung camera: no pictures, no error.
                if (m_stallAfter < 0 || i < size_t(m_stallAfter)) {
                    Picture& picture = m_pictures[i % m_pictures.size()];
                    const Decoding decoding = m_decoding ? m_decoding(m_size) : Decoding{};
                    if (!decoding.skip) {
                        m_decoded->fetch_add(1);
                        const int reduction = std::clamp(decoding.reduction, 0, CameraFrameDecoder::kMaxReduction);
                        const auto* bytes = reinterpret_cast<const uint8_t*>(picture.bytes.constData());
                        std::shared_ptr<const VideoFrame> frame;
                        // As a real camera's pictures are: decoded as they come.
                        if (m_decodeEach) {
                            frame = decoder.decode(picture.format, m_size.width(), m_size.height(), 0, bytes,
                                                   size_t(picture.bytes.size()), nullptr, reduction);
                        } else {
                            auto& kept = picture.frames[size_t(reduction)];
                            if (!kept)
                                kept = decoder.decode(picture.format, m_size.width(), m_size.height(), 0, bytes,
                                                      size_t(picture.bytes.size()), nullptr, reduction);
                            frame = kept;
                        }
                        if (frame) {
                            m_lastReduced.store(reduction > 0 ? int64_t(i % m_pictures.size()) : -1);
                            onFrame(std::move(frame), monotonicNowNs());
                        }
                    }
                }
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
    std::shared_ptr<std::atomic<int64_t>> m_decoded;
    std::vector<Picture> m_pictures;
    QSize m_size;
    int64_t m_intervalNs;
    int m_lockFd;
    int m_stallAfter;
    bool m_decodeEach;
    DecodingHandler m_decoding;
    std::atomic<int64_t> m_lastReduced{-1}; // the picture last delivered reduced, or -1
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The four-character code a picture file's suffix stands for.
uint32_t fourccOfSuffix(const QString& suffix)
{
    const QString lower = suffix.toLower();
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg") || lower == QLatin1String("mjpeg")
        || lower == QLatin1String("mjpg"))
        return CameraFrameDecoder::fourcc('M', 'J', 'P', 'G');
    if (lower == QLatin1String("yuyv"))
        return CameraFrameDecoder::fourcc('Y', 'U', 'Y', 'V');
    const QByteArray code = suffix.toUpper().toLatin1().leftJustified(4, ' ', true);
    return CameraFrameDecoder::fourcc(code[0], code[1], code[2], code[3]);
}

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

bool RecordedCameraProvider::isBusy(const CaptureDevice& camera)
{
    if (m_lockFile.isEmpty() || camera.uniqueID() != m_uniqueID)
        return false;
    const int fd = ::open(m_lockFile.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared lock is refused only while someone holds the exclusive one.
    const bool busy = flock(fd, LOCK_SH | LOCK_NB) < 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

std::unique_ptr<CameraStream> RecordedCameraProvider::openStream(const CaptureDevice& camera, const QSize& size, QString* error)
{
    (void)size; // the pictures have one size
    if (camera.uniqueID() != m_uniqueID) {
        if (error)
            *error = QStringLiteral("no camera named \"%1\"").arg(camera.uniqueID());
        return nullptr;
    }
    int lockFd = -1;
    if (!m_lockFile.isEmpty()) {
        lockFd = ::open(m_lockFile.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) < 0) {
            const bool busy = lockFd >= 0 && errno == EWOULDBLOCK;
            if (error)
                *error = busy ? inUseError(m_name) : QStringLiteral("cannot open %1: %2").arg(m_lockFile, QString::fromLocal8Bit(strerror(errno)));
            if (lockFd >= 0)
                ::close(lockFd);
            return nullptr;
        }
    }
    // Closes the lock again on every failure below.
    std::unique_ptr<int, void (*)(int*)> lockGuard(&lockFd, [](int* fd) {
        if (*fd >= 0)
            ::close(*fd);
    });
    CameraFrameDecoder decoder;
    std::vector<RecordedCameraStream::Picture> pictures;
    for (const QString& path : m_files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read %1").arg(path);
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        const uint32_t fourcc = fourccOfSuffix(QFileInfo(path).suffix());
        const auto format = CameraFrameDecoder::formatForFourcc(fourcc);
        if (!format) {
            if (error)
                *error = CameraFrameDecoder::unknownFormatError(m_name, fourcc);
            return nullptr;
        }
        auto frame = decoder.decode(*format, m_size.width(), m_size.height(), 0,
                                    reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), error);
        if (!frame)
            return nullptr;
        RecordedCameraStream::Picture picture{bytes, *format, {}};
        picture.frames[0] = std::move(frame);
        pictures.push_back(std::move(picture));
    }
    if (pictures.empty()) {
        if (error)
            *error = QStringLiteral("the recorded camera has no pictures");
        return nullptr;
    }
    const int heldLock = std::exchange(lockFd, -1);
    return std::make_unique<RecordedCameraStream>(std::move(pictures), m_size, m_fps, heldLock, m_stallAfter, m_decodeEach, m_decoded);
}
