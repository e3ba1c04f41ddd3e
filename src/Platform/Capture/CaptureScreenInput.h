#pragma once
// Input from one display: BGRA frames of its crop rectangle, grabbed through MIT-SHM on a
// grab thread of its own (own X connection) at most once per minFrameDuration, on an
// absolute CLOCK_MONOTONIC schedule, each frame stamped at grab time.
// Settings are made on the main thread; changes while running take effect at once for the
// cursor and click flags and at the next start for the crop rectangle and frame duration.
//
// Pointer: when capturesCursor, the XFixes cursor image is blended into every frame.
// Clicks: when capturesMouseClicks, each button press (XInput2 raw events) is marked by a
// ring around the pointer: yellow (255, 204, 0), 3 px wide (times the backing scale), its
// radius growing from 10 to 26 px and its opacity falling from 0.85 to 0 over 400 ms.
// Frames come from a pool of kFramePoolSize shared segments; when all are held downstream the
// grab is skipped (one log line per run of skips). Alpha is 255.
#include "Platform/Capture/CaptureInput.h"
#include "Platform/Media/MediaTime.h"

#include <QRectF>
#include <atomic>
#include <memory>

class ScreenGrabber;

class CaptureScreenInput : public CaptureInput {
public:
    static constexpr int kFramePoolSize = 8;

    // Main thread. Null when no display has the id (then *error says so).
    static std::shared_ptr<CaptureScreenInput> screenInputWithDisplayID(quint32 displayID, QString* error = nullptr);
    ~CaptureScreenInput() override;

    quint32 displayID() const { return m_displayID; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::Video; }

    // Points relative to the display, origin at its bottom-left corner; the null/zero
    // rectangle means the whole display. Clipped to the display when capture starts.
    QRectF cropRect() const { return m_cropRect; }
    void setCropRect(const QRectF& rect) { m_cropRect = rect; }
    // Shortest time between frames; invalid or zero = 1/60 s.
    MediaTime minFrameDuration() const { return m_minFrameDuration; }
    void setMinFrameDuration(const MediaTime& duration) { m_minFrameDuration = duration; }
    bool capturesCursor() const { return m_capturesCursor; }
    void setCapturesCursor(bool on);
    bool capturesMouseClicks() const { return m_capturesMouseClicks; }
    void setCapturesMouseClicks(bool on);

    // The root-window pixel rectangle (X top-left space) that capture uses for the current
    // settings; empty when the display is gone. Main thread.
    QRect pixelCaptureRect() const;

    bool startCapture(CaptureInputSink* sink, const CaptureInputConfiguration& configuration, QString* error) override;
    void stopCapture() override;

private:
    explicit CaptureScreenInput(quint32 displayID);

    quint32 m_displayID = 0;
    QRectF m_cropRect;
    MediaTime m_minFrameDuration = MediaTime::make(1, 60);
    bool m_capturesCursor = true;
    bool m_capturesMouseClicks = false;
    std::unique_ptr<ScreenGrabber> m_grabber;
};
