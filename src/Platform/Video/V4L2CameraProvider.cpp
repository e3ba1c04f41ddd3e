#include "Platform/Video/V4L2CameraProvider.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/Video/CameraFrameDecoder.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int xioctl(int fd, unsigned long request, void* argument)
{
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

int64_t monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool isUsableFormat(uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_YUYV;
}

struct NodeInfo {
    QString path;
    QString card;
    QString busInfo;
    QSize activeSize;
};

// A capture node we can stream from in MJPEG or YUYV, or none.
std::optional<NodeInfo> probeNode(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<NodeInfo> result;
    v4l2_capability capability{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
        const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        bool usable = false;
        v4l2_fmtdesc description{};
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        while (!usable && xioctl(fd, VIDIOC_ENUM_FMT, &description) == 0) {
            usable = isUsableFormat(description.pixelformat);
            ++description.index;
        }
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING) && usable) {
            NodeInfo info;
            info.path = path;
            info.card = QString::fromUtf8(reinterpret_cast<const char*>(capability.card));
            info.busInfo = QString::fromUtf8(reinterpret_cast<const char*>(capability.bus_info));
            v4l2_format format{};
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(fd, VIDIOC_G_FMT, &format) == 0)
                info.activeSize = QSize(int(format.fmt.pix.width), int(format.fmt.pix.height));
            result = info;
        }
    }
    ::close(fd);
    return result;
}

// The /dev/v4l/by-id name of a node, or empty.
QString byIdName(const QString& nodePath)
{
    const QString node = QFileInfo(nodePath).canonicalFilePath();
    const QDir byId(QStringLiteral("/dev/v4l/by-id"));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() == node)
            return link.fileName();
    }
    return {};
}

QList<NodeInfo> captureNodes()
{
    QList<NodeInfo> nodes;
    const QDir dev(QStringLiteral("/dev"));
    QStringList names = dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString& name : names) {
        if (auto info = probeNode(dev.filePath(name)))
            nodes.append(*info);
    }
    return nodes;
}

QString uniqueIDOf(const NodeInfo& node)
{
    const QString byId = byIdName(node.path);
    if (!byId.isEmpty())
        return byId;
    return QStringLiteral("v4l2:%1:%2").arg(node.busInfo, QFileInfo(node.path).fileName());
}

class V4L2CameraStream : public CameraStream {
public:
    V4L2CameraStream(int fd, QString name, uint32_t fourcc, int width, int height, int bytesPerLine)
        : m_fd(fd), m_name(std::move(name)), m_fourcc(fourcc), m_width(width), m_height(height), m_bytesPerLine(bytesPerLine)
    {
    }
    ~V4L2CameraStream() override
    {
        stop();
        unmapBuffers();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool mapBuffers(QString* error)
    {
        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 2) {
            if (error)
                *error = errno == EBUSY ? CameraProvider::inUseError(m_name)
                                        : QStringLiteral("the camera cannot stream: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0)
                return fail(error, "VIDIOC_QUERYBUF");
            void* address = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
            if (address == MAP_FAILED)
                return fail(error, "mmap");
            m_buffers.push_back({address, buffer.length});
        }
        return true;
    }

    bool start(FrameHandler onFrame, ErrorHandler onError, QString* error) override
    {
        stop();
        for (uint32_t i = 0; i < m_buffers.size(); ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0)
                return fail(error, "VIDIOC_QBUF");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_STREAMON, &type) < 0)
            return fail(error, "VIDIOC_STREAMON");
        m_stop.store(false);
        m_thread = std::thread([this, onFrame = std::move(onFrame), onError = std::move(onError)] { run(onFrame, onError); });
        return true;
    }

    void setDecodingHandler(DecodingHandler decoding) override { m_decoding = std::move(decoding); }

    std::shared_ptr<const VideoFrame> lastPictureWhole() override
    {
        std::lock_guard lock(m_keptMutex);
        if (m_kept.empty())
            return nullptr;
        const auto format = m_fourcc == V4L2_PIX_FMT_MJPEG ? CameraFrameDecoder::Format::MJPEG : CameraFrameDecoder::Format::YUYV;
        return m_keptDecoder.decode(format, m_width, m_height, m_bytesPerLine, m_kept.data(), m_kept.size());
    }

    void stop() override
    {
        if (!m_thread.joinable())
            return;
        m_stop.store(true);
        m_thread.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(m_fd, VIDIOC_STREAMOFF, &type);
    }

private:
    struct Mapped {
        void* address;
        size_t length;
    };

    bool fail(QString* error, const char* step)
    {
        if (error)
            *error = QStringLiteral("camera %1 failed: %2").arg(QString::fromLatin1(step), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }

    void unmapBuffers()
    {
        for (const auto& buffer : m_buffers)
            munmap(buffer.address, buffer.length);
        m_buffers.clear();
    }

    void run(const FrameHandler& onFrame, const ErrorHandler& onError)
    {
        pthread_setname_np(pthread_self(), "zr.camera");
        CameraFrameDecoder decoder;
        const auto format = m_fourcc == V4L2_PIX_FMT_MJPEG ? CameraFrameDecoder::Format::MJPEG : CameraFrameDecoder::Format::YUYV;
        bool reportedBadFrame = false;
        bool decodedAny = false;
        int badInARow = 0;
        while (!m_stop.load()) {
            pollfd pfd{m_fd, POLLIN, 0};
            const int ready = poll(&pfd, 1, 100);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (ready < 0 || (pfd.revents & (POLLERR | POLLHUP))) {
                // An unplugged camera wakes poll with an error or hang-up.
                onError(QStringLiteral("the camera stopped delivering"), true);
                return;
            }
            if (xioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
                if (errno == EAGAIN)
                    continue;
                onError(QStringLiteral("the camera stopped: %1").arg(QString::fromLocal8Bit(strerror(errno))), errno == ENODEV);
                return;
            }
            // Drivers stamp buffers on CLOCK_MONOTONIC when they say so; otherwise: now.
            int64_t stamp = monotonicNowNs();
            if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC
                && (buffer.timestamp.tv_sec || buffer.timestamp.tv_usec))
                stamp = int64_t(buffer.timestamp.tv_sec) * 1'000'000'000 + int64_t(buffer.timestamp.tv_usec) * 1000;
            if (buffer.flags & V4L2_BUF_FLAG_ERROR) {
                xioctl(m_fd, VIDIOC_QBUF, &buffer);
                continue;
            }
            // A picture nobody would use is handed straight back.
            const Decoding decoding = m_decoding ? m_decoding(QSize(m_width, m_height)) : Decoding{};
            if (decoding.skip) {
                xioctl(m_fd, VIDIOC_QBUF, &buffer);
                continue;
            }
            QString error;
            const auto& mapped = m_buffers[buffer.index];
            const auto* bytes = static_cast<const uint8_t*>(mapped.address);
            const size_t used = std::min<size_t>(buffer.bytesused, mapped.length);
            auto frame = decoder.decode(format, m_width, m_height, m_bytesPerLine, bytes, used, &error, decoding.reduction);
            if (frame) {
                // A picture decoded reduced is kept as it came (one copy into a reused block),
                // should the camera hang now and someone need it whole.
                std::lock_guard lock(m_keptMutex);
                if (decoding.reduction > 0)
                    m_kept.assign(bytes, bytes + used);
                else
                    m_kept.clear();
            }
            xioctl(m_fd, VIDIOC_QBUF, &buffer);
            if (frame) {
                decodedAny = true;
                badInARow = 0;
                onFrame(std::move(frame), stamp);
            } else if (!decodedAny && ++badInARow >= kUndecodableBeforeFailing) {
                // Not one picture of this camera decodes: it sends something other than it says.
                onError(QStringLiteral("the pictures of the camera \"%1\" cannot be decoded: %2").arg(m_name, error), false);
                return;
            } else if (!reportedBadFrame) {
                // Cameras send a broken picture now and then; it is skipped.
                reportedBadFrame = true;
                zrLog("%s  skipping a bad camera picture: %s", __func__, qPrintable(error));
            }
        }
    }

    // Pictures in a row that fail to decode, none having decoded before, that end the stream.
    static constexpr int kUndecodableBeforeFailing = 30;
    int m_fd;
    QString m_name;
    uint32_t m_fourcc;
    int m_width, m_height, m_bytesPerLine;
    std::vector<Mapped> m_buffers;
    DecodingHandler m_decoding;
    std::mutex m_keptMutex; // guards the two below
    std::vector<uint8_t> m_kept; // the last picture delivered reduced, as the camera sent it
    CameraFrameDecoder m_keptDecoder;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

QList<CaptureDevice> V4L2CameraProvider::cameras()
{
    QList<CaptureDevice> list;
    for (const NodeInfo& node : captureNodes())
        list.append(CaptureDevice(uniqueIDOf(node), node.card, CaptureMediaType::Video, node.activeSize, node.path));
    return list;
}

QList<QSize> V4L2CameraProvider::frameSizes(const CaptureDevice& camera)
{
    QList<QSize> sizes;
    const int fd = ::open(camera.devicePath().toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return sizes;
    for (const uint32_t fourcc : {uint32_t(V4L2_PIX_FMT_MJPEG), uint32_t(V4L2_PIX_FMT_YUYV)}) {
        v4l2_frmsizeenum size{};
        size.pixel_format = fourcc;
        while (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                const QSize s(int(size.discrete.width), int(size.discrete.height));
                if (!sizes.contains(s))
                    sizes.append(s);
            }
            ++size.index;
        }
    }
    ::close(fd);
    return sizes;
}

bool V4L2CameraProvider::isBusy(const CaptureDevice& camera)
{
    const int fd = ::open(camera.devicePath().toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    v4l2_requestbuffers request{};
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    const bool busy = xioctl(fd, VIDIOC_REQBUFS, &request) < 0 && errno == EBUSY;
    ::close(fd);
    return busy;
}

std::unique_ptr<CameraStream> V4L2CameraProvider::openStream(const CaptureDevice& camera, const QSize& size, QString* error)
{
    const int fd = ::open(camera.devicePath().toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno == EBUSY ? inUseError(camera.localizedName())
                                    : QStringLiteral("cannot open the camera %1: %2").arg(camera.devicePath(), QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd, VIDIOC_G_FMT, &current);
    const QSize wanted = size.isEmpty() ? QSize(int(current.fmt.pix.width), int(current.fmt.pix.height)) : size;
    // MJPEG first: at the sizes people record, YUYV rarely reaches the frame rate over USB.
    v4l2_format format{};
    bool set = false;
    bool busy = false;
    for (const uint32_t fourcc : {uint32_t(V4L2_PIX_FMT_MJPEG), uint32_t(V4L2_PIX_FMT_YUYV)}) {
        format = {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = uint32_t(wanted.width());
        format.fmt.pix.height = uint32_t(wanted.height());
        format.fmt.pix.pixelformat = fourcc;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        const int result = xioctl(fd, VIDIOC_S_FMT, &format);
        busy = busy || (result < 0 && errno == EBUSY);
        if (result == 0 && format.fmt.pix.pixelformat == fourcc) {
            set = true;
            break;
        }
    }
    if (!set) {
        ::close(fd);
        if (error)
            *error = busy ? inUseError(camera.localizedName())
                          : CameraFrameDecoder::unknownFormatError(camera.localizedName(), current.fmt.pix.pixelformat);
        return nullptr;
    }
    auto stream = std::make_unique<V4L2CameraStream>(fd, camera.localizedName(), format.fmt.pix.pixelformat, int(format.fmt.pix.width),
                                                     int(format.fmt.pix.height), int(format.fmt.pix.bytesperline));
    if (!stream->mapBuffers(error))
        return nullptr;
    return stream;
}
