#include "Platform/Capture/CaptureVideoPreviewLayer.h"

#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureVideoDataOutput.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SerialQueue.h"
#include "Platform/Media/MediaFrameConverter.h"
#include "Platform/Media/MediaScaler.h"
#include "Platform/Media/SampleBuffer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <array>
#include <atomic>
#include <utility>
#include <cmath>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {
// Pictures wider than this are scaled down for the preview.
constexpr int kMaxPreviewWidth = 1280;

// Whether the window is on screen for the user: exposed, and not minimised.
bool windowSeen(const QWindow& window)
{
    return window.isExposed() && !(window.windowStates() & Qt::WindowMinimized);
}
} // namespace

// Converts frames on the preview queue and hands the newest image to the widget.
class CaptureVideoPreviewLayer::Receiver : public CaptureDataOutputDelegate {
public:
    explicit Receiver(CaptureVideoPreviewLayer* owner) : m_owner(owner), m_queue("zr.preview") {}

    SerialQueue* queue() { return &m_queue; }
    // From the main thread: the widget's size in device pixels (0: unknown) and its gravity.
    void setTarget(int width, int height, VideoGravity gravity)
    {
        m_targetWidth = width;
        m_targetHeight = height;
        m_targetGravity = int(gravity);
    }
    // From the main thread: whether the widget was hidden (no picture is wanted then).
    void setHidden(bool hidden) { m_hidden = hidden; }

    // Camera threads: a picture as large as it is drawn (for aspect-fill and stretch that is
    // the widget's size; aspect-fit asks the same, a little more than it draws), and none
    // while hidden or while the main thread has not taken the last one.
    CapturePictureNeed need()
    {
        CapturePictureNeed result;
        const int width = m_targetWidth, height = m_targetHeight;
        if (width > 0 && height > 0) {
            result.fullSize = false;
            result.minimumSize = QSize(std::min(width, kMaxPreviewWidth), height);
        }
        std::lock_guard lock(m_mutex);
        result.wantsPicture = !m_hidden && !m_posted;
        return result;
    }

    void captureOutput(CaptureOutput*, std::shared_ptr<const SampleBuffer> sample, CaptureConnection*) override
    {
        const auto frame = sample ? sample->imageBuffer() : nullptr;
        if (!frame || frame->width <= 0 || frame->height <= 0)
            return;
        const QImage image = convert(*frame);
        if (image.isNull())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_latest = image;
            if (m_posted)
                return; // the main thread has not taken the previous one: it takes this one instead
            m_posted = true;
        }
        QPointer<CaptureVideoPreviewLayer> owner = m_owner;
        dispatchMain([this, owner] {
            if (!owner)
                return;
            QImage newest;
            {
                std::lock_guard lock(m_mutex);
                newest = std::exchange(m_latest, QImage());
                m_posted = false;
            }
            owner->showImage(newest);
        });
    }

private:
    QImage convert(const VideoFrame& frame)
    {
        const AVPixelFormat source = MediaFrameConverter::avPixelFormat(frame.format);
        int width = frame.width, height = frame.height;
        // The part of the picture that is drawn: all of it but for aspect-fill, which shows
        // only its middle; converting just that part is the cheaper by what is cut off.
        QRect visible(0, 0, frame.width, frame.height);
        const int boundsWidth = m_targetWidth, boundsHeight = m_targetHeight;
        if (boundsWidth > 0 && boundsHeight > 0) {
            const double across = double(boundsWidth) / width, down = double(boundsHeight) / height;
            const auto gravity = VideoGravity(m_targetGravity.load());
            if (gravity == VideoGravity::Resize) {
                width = std::min(width, boundsWidth);
                height = std::min(height, boundsHeight);
            } else if (gravity == VideoGravity::ResizeAspectFill) {
                const double scale = std::max(across, down);
                visible = cropped(frame, std::min(frame.width, int(std::lround(boundsWidth / scale))),
                                  std::min(frame.height, int(std::lround(boundsHeight / scale))));
                // Only ever smaller: a picture drawn larger than the camera's is scaled by the painter.
                width = scale < 1.0 ? boundsWidth : visible.width();
                height = scale < 1.0 ? boundsHeight : visible.height();
            } else {
                const double scale = std::min(1.0, std::min(across, down));
                width = std::max(1, int(std::lround(width * scale)));
                height = std::max(1, int(std::lround(height * scale)));
            }
        }
        if (width > kMaxPreviewWidth) {
            height = std::max(1, height * kMaxPreviewWidth / width);
            width = kMaxPreviewWidth;
        }
        QImage& image = takeImage(width, height);
        const uint8_t* src[4] = {frame.planes[0], frame.planes[1], frame.planes[2], nullptr};
        const int srcStrides[4] = {frame.strides[0], frame.strides[1], frame.strides[2], 0};
        offsetPlanes(frame, visible.topLeft(), src);
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int dstStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (!m_scaler.scale({src, srcStrides, visible.width(), visible.height(), source, false},
                            {dst, dstStrides, width, height, AV_PIX_FMT_BGRA}, SWS_BILINEAR))
            return {};
        return image;
    }

    // The middle width x height of the picture, on even pixels (chroma is shared by pairs).
    static QRect cropped(const VideoFrame& frame, int width, int height)
    {
        width = std::max(2, width);
        height = std::max(2, height);
        const int x = ((frame.width - width) / 2) & ~1, y = ((frame.height - height) / 2) & ~1;
        return QRect(x, y, std::min(width, frame.width - x), std::min(height, frame.height - y));
    }

    // Moves the plane pointers to `origin` (even coordinates).
    static void offsetPlanes(const VideoFrame& frame, QPoint origin, const uint8_t* planes[4])
    {
        const size_t x = size_t(origin.x()), y = size_t(origin.y());
        if (x == 0 && y == 0)
            return;
        auto at = [&](int plane, size_t column, size_t row) { planes[plane] += row * size_t(frame.strides[size_t(plane)]) + column; };
        switch (frame.format) {
        case PixelFormat::BGRA: at(0, x * 4, y); break;
        case PixelFormat::YUYV422: at(0, x * 2, y); break;
        case PixelFormat::NV12: at(0, x, y); at(1, x, y / 2); break;
        case PixelFormat::YUV420P:
        case PixelFormat::YUVJ420P: at(0, x, y); at(1, x / 2, y / 2); at(2, x / 2, y / 2); break;
        case PixelFormat::YUV422P:
        case PixelFormat::YUVJ422P: at(0, x, y); at(1, x / 2, y); at(2, x / 2, y); break;
        }
    }

    // An image of that size that nobody else holds any more (the widget has moved on to a
    // newer one), so that a picture is converted straight into memory already mapped.
    // Written through the one reference the pool holds (a second would make bits() copy).
    QImage& takeImage(int width, int height)
    {
        for (QImage& image : m_pool) {
            if (image.size() == QSize(width, height) && image.isDetached())
                return image;
        }
        for (QImage& image : m_pool) {
            if (image.isNull() || image.isDetached()) {
                image = makeImage(width, height);
                return image;
            }
        }
        m_extra = makeImage(width, height);
        return m_extra;
    }

    // swscale writes lines in groups of pixels, past the end of a line of any other width:
    // lines are made a multiple of 16 pixels long.
    static QImage makeImage(int width, int height)
    {
        const qsizetype bytesPerLine = qsizetype((width + 15) & ~15) * 4;
        void* buffer = std::aligned_alloc(64, size_t(bytesPerLine) * size_t(height));
        if (!buffer)
            return QImage(width, height, QImage::Format_RGB32);
        return QImage(static_cast<uchar*>(buffer), width, height, bytesPerLine, QImage::Format_RGB32,
                      [](void* block) { std::free(block); }, buffer);
    }

    // Read only on the main thread, through the QPointer taken in captureOutput.
    CaptureVideoPreviewLayer* m_owner;
    // Images converted into, kept for reuse: one shown, one being made, one spare.
    std::array<QImage, 3> m_pool;
    QImage m_extra;
    std::atomic<bool> m_hidden{false};
    SerialQueue m_queue;
    MediaScaler m_scaler;
    std::atomic<int> m_targetWidth{0};
    std::atomic<int> m_targetHeight{0};
    std::atomic<int> m_targetGravity{0};
    std::mutex m_mutex;
    QImage m_latest;
    bool m_posted = false;
};

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(CaptureSession* session, QWidget* parent)
    : QWidget(parent)
    , m_output(CaptureVideoDataOutput::create())
    , m_receiver(std::make_unique<Receiver>(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_output->setSampleBufferDelegate(m_receiver.get(), m_receiver->queue());
    m_output->setPictureNeedHandler([receiver = m_receiver.get()] { return receiver->need(); });
    setSession(session);
    updateTargetSize();
}

void CaptureVideoPreviewLayer::updateTargetSize()
{
    const qreal ratio = devicePixelRatioF();
    m_receiver->setTarget(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)), m_gravity);
}

void CaptureVideoPreviewLayer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_widgetHidden = false;
    QWindow* handle = window()->windowHandle();
    if (handle != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = handle;
        if (handle) {
            handle->installEventFilter(this);
            m_windowExposed = windowSeen(*handle) || !handle->isVisible();
        }
    }
    updateWanted();
}

void CaptureVideoPreviewLayer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_widgetHidden = true;
    updateWanted();
}

bool CaptureVideoPreviewLayer::eventFilter(QObject* watched, QEvent* event)
{
    // Qt has set the window's exposure and state by the time their events come. A window
    // manager may keep a minimised window mapped (for its previews): not exposed to the user.
    if (watched == m_watchedWindow && (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange)) {
        m_windowExposed = windowSeen(*m_watchedWindow);
        updateWanted();
    }
    return QWidget::eventFilter(watched, event);
}

void CaptureVideoPreviewLayer::updateWanted()
{
    m_receiver->setHidden(m_widgetHidden || !m_windowExposed);
}

void CaptureVideoPreviewLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTargetSize();
}

CaptureVideoPreviewLayer::~CaptureVideoPreviewLayer()
{
    setSession(nullptr);
    m_output->setSampleBufferDelegate(nullptr, nullptr);
    m_receiver->queue()->drain();
}

void CaptureVideoPreviewLayer::setSession(CaptureSession* session)
{
    if (session == m_session)
        return;
    if (m_session) {
        m_session->beginConfiguration();
        m_session->removeOutput(m_output);
        m_session->commitConfiguration();
    }
    m_session = session;
    if (m_session) {
        m_session->beginConfiguration();
        if (m_session->canAddOutput(m_output))
            m_session->addOutput(m_output);
        m_session->commitConfiguration();
    }
    m_image = QImage();
    update();
}

void CaptureVideoPreviewLayer::setVideoGravity(VideoGravity gravity)
{
    m_gravity = gravity;
    updateTargetSize();
    update();
}

void CaptureVideoPreviewLayer::setBackgroundColor(const QColor& colour)
{
    m_background = colour;
    update();
}

void CaptureVideoPreviewLayer::setCornerRadius(double radius)
{
    m_cornerRadius = std::max(0.0, radius);
    update();
}

CaptureConnection* CaptureVideoPreviewLayer::connection()
{
    return m_output->connectionWithMediaType(CaptureMediaType::Video);
}

void CaptureVideoPreviewLayer::clearImage()
{
    m_image = QImage();
    update();
}

void CaptureVideoPreviewLayer::showImage(const QImage& image)
{
    // A picture handed over just before the session was detached is not shown after it.
    if (!m_session)
        return;
    m_image = image;
    update();
}

void CaptureVideoPreviewLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (m_cornerRadius > 0.0) {
        QPainterPath clip;
        clip.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
        painter.setClipPath(clip);
    }
    painter.fillRect(bounds, m_background);
    if (m_image.isNull() || bounds.isEmpty())
        return;
    const QSizeF picture = m_image.size();
    QSizeF drawn = bounds.size();
    if (m_gravity == VideoGravity::ResizeAspect)
        drawn = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    else if (m_gravity == VideoGravity::ResizeAspectFill)
        drawn = picture.scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), drawn);
    target.moveCenter(bounds.center());
    if (connection()->isVideoMirrored()) {
        painter.translate(bounds.center().x() * 2.0, 0);
        painter.scale(-1.0, 1.0);
    }
    painter.drawImage(target, m_image);
}
