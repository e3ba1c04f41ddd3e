/*
 * Captures one display by running a ScreenGrabber and wrapping its frames as video samples for the
 * sink. The settings live in this object; startCapture turns them into pixels and nanoseconds for
 * a new grabber, and stopCapture discards it.
 */
#include "Platform/Capture/CaptureScreenInput.h"

#include "Platform/Capture/ScreenGrabber.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/X11/Screen.h"

#include <cmath>

namespace {
constexpr int64_t kDefaultFrameIntervalNs = 1'000'000'000 / 60;
}

CaptureScreenInput::CaptureScreenInput(quint32 displayID)
    : m_displayID(displayID)
{
}

CaptureScreenInput::~CaptureScreenInput()
{
    stopCapture();
}

std::shared_ptr<CaptureScreenInput> CaptureScreenInput::screenInputWithDisplayID(quint32 displayID, QString* error)
{
    if (!Screen::screen(displayID)) {
        if (error)
            *error = QStringLiteral("no display has the id %1").arg(displayID);
        return nullptr;
    }
    return std::shared_ptr<CaptureScreenInput>(new CaptureScreenInput(displayID));
}

void CaptureScreenInput::setCapturesCursor(bool on)
{
    // Kept for the next start as well, since each start makes a new grabber.
    m_capturesCursor = on;
    if (m_grabber)
        m_grabber->setCapturesCursor(on);
}

void CaptureScreenInput::setCapturesMouseClicks(bool on)
{
    m_capturesMouseClicks = on;
    if (m_grabber)
        m_grabber->setCapturesMouseClicks(on);
}

QRect CaptureScreenInput::pixelCaptureRect() const
{
    const std::optional<Screen> screen = Screen::screen(m_displayID);
    if (!screen)
        return {};
    const QRectF frame = screen->frame();
    const QRectF display(0, 0, frame.width(), frame.height());
    QRectF crop = m_cropRect;
    if (crop.isNull() || crop.isEmpty())
        crop = display;
    crop = crop.intersected(display);
    if (crop.isEmpty())
        return {};
    // Display points, bottom-left origin -> root pixels, top-left origin.
    const double scale = screen->backingScaleFactor();
    const QRect x = screen->xGeometry();
    // Flips the y axis. On a display of 960 x 540 points at scale 2, with its X geometry at 0,0,
    // the crop (100, 50, 200 x 100) has top = 540 - 50 - 100 = 390 and becomes the pixels (200,
    // 780, 400 x 200).
    const double top = frame.height() - crop.y() - crop.height();
    const int left = x.x() + int(std::lround(crop.x() * scale));
    // The edges are rounded, not the width, so neighbouring crops share an edge. At scale 1.5 a
    // crop from 1 to 2 covers pixels 2 to 3, and the next one begins at 3.
    const int right = x.x() + int(std::lround((crop.x() + crop.width()) * scale));
    const int upper = x.y() + int(std::lround(top * scale));
    const int lower = x.y() + int(std::lround((top + crop.height()) * scale));
    return QRect(left, upper, right - left, lower - upper).intersected(x);
}

bool CaptureScreenInput::startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error)
{
    (void)configuration; // screen frames are scaled by the writer, not here
    stopCapture();
    const std::optional<Screen> screen = Screen::screen(m_displayID);
    if (!screen) {
        if (error)
            *error = QStringLiteral("no display has the id %1").arg(m_displayID);
        return false;
    }
    const bool durationUsable = m_minFrameDuration.isNumeric() && m_minFrameDuration > MediaTime::zero();
    ScreenGrabber::Settings settings;
    settings.pixelRect = pixelCaptureRect();
    settings.frameIntervalNs = durationUsable ? m_minFrameDuration.nanoseconds() : kDefaultFrameIntervalNs;
    settings.scale = screen->backingScaleFactor();
    settings.poolSize = kFramePoolSize;
    // Stamped on each frame of this run. It is copied into the callback, so setMinFrameDuration
    // has no effect until the next start.
    const MediaTime duration = durationUsable ? m_minFrameDuration : MediaTime::fromNanoseconds(settings.frameIntervalNs);

    auto grabber = std::make_unique<ScreenGrabber>();
    grabber->setCapturesCursor(m_capturesCursor);
    grabber->setCapturesMouseClicks(m_capturesMouseClicks);
    auto onFrame = [this, sink, duration](std::shared_ptr<const VideoFrame> frame, int64_t ptsNs, int64_t) {
        sink->inputDidOutputSample(this, SampleBuffer::makeVideo(std::move(frame),
                                                                 {duration, MediaTime::fromNanoseconds(ptsNs), MediaTime::invalid()}));
    };
    auto onError = [this, sink](const QString& message) { sink->inputDidFail(this, message); };
    // The grabber becomes a member only once it runs. On failure it is destroyed here and
    // m_grabber stays null, as stopCapture left it.
    if (!grabber->start(settings, onFrame, onError, error))
        return false;
    m_grabber = std::move(grabber);
    return true;
}

void CaptureScreenInput::stopCapture()
{
    if (m_grabber)
        m_grabber->stop();
    m_grabber.reset();
}
