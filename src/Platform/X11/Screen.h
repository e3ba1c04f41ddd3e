#pragma once
// One display (an XRandR 1.5 monitor) as the framework sees it: its id, product name,
// frames in points in the global bottom-left, y-up screen space, scale, and still images.
// Value type; every operation runs on the main thread (it uses the shared XConnection).
//
// Display id: the monitor's first RROutput id, or its name atom when it has no output.
// Main display: the primary monitor, else the first one listed. Name: the monitor-name
// descriptor (tag 0xFC) of the output's EDID, none without EDID.
// Backing scale: X has one Xft.dpi for all monitors; the scale is the whole factor
// floor(Xft.dpi / 96), at least 1 (1.0 when Xft.dpi is unset), the integer scaling that
// desktops announce through Xft.dpi (192 at 2x). Frames in points = pixels / scale.
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <optional>

class Screen {
public:
    Screen() = default;
    Screen(quint32 displayId, QString productName /*empty = none*/, QRectF frame, QRectF visibleFrame,
           double backingScaleFactor, QRect xGeometry);

    // The system's screen list, main display first.
    static QList<Screen> screens();
    static std::optional<Screen> mainScreen();
    // The first screen whose displayId matches.
    static std::optional<Screen> screen(quint32 displayId);
    // Replaces the system's list (tests with several displays); nullopt goes back to X.
    static void setScreensForTesting(const std::optional<QList<Screen>>& screens);

    quint32 displayId() const { return m_displayId; }
    // screenNameForDisplay(displayId()).
    std::optional<QString> displayName() const;
    // The EDID product name this screen was built with (empty = none).
    QString productName() const { return m_productName; }
    // Points, global screen space: origin bottom-left of the main display, y up.
    QRectF frame() const { return m_frame; }
    // The frame less panels and docks (_NET_WORKAREA), same space.
    QRectF visibleFrame() const { return m_visibleFrame; }
    double backingScaleFactor() const { return m_backingScaleFactor; }
    // Root-window pixels in X's top-left space (for the X11 layer and capture).
    QRect xGeometry() const { return m_xGeometry; }

    // y := frame().height() - y - height; x, width and height unchanged. Its own inverse.
    QRectF systemRectToScreenRect(const QRectF& rect) const;
    QRectF screenRectToSystemRect(const QRectF& rect) const;

    // regionType 1: the whole display; 0: `rect` (points, the display's own top-left-origin
    // space, clipped to the display); any other type, empty bounds or a failed grab: null.
    // Pixels at the display's resolution, Format_RGB32 (Format_ARGB32 on a 32-bit visual).
    QImage captureScreen(qint64 regionType, const QRectF& rect) const;
    // The whole display as captureScreen(1, …) gives it, for an overlay to draw under itself.
    // The pixels go into the buffer of the previous still image once nobody holds that one
    // any more, so opening an overlay again costs no fresh 33 MB at 4K. Main thread.
    QImage stillImage() const;

    // Conversions between X's root-window pixels (top-left, y down) and screen space
    // (points, bottom-left of the main display, y up), through the main display.
    static QRectF xRectToScreenRect(const QRect& xRect);
    static QPointF xPointToScreenPoint(const QPointF& xPoint);
    static QRect screenRectToXRect(const QRectF& screenRect);
    static QPointF screenPointToXPoint(const QPointF& screenPoint);

    // The monitor name of a raw EDID block (descriptor tag 0xFC); none when absent or malformed.
    static std::optional<QString> productNameFromEdid(const QByteArray& edid);

    bool operator==(const Screen& other) const = default;

private:
    // Root-window pixels of `area` (clipped to the root) into *into, reusing its buffer when it can.
    static bool grabRoot(QRect area, QImage* into);

    quint32 m_displayId = 0;
    QString m_productName;
    QRectF m_frame;
    QRectF m_visibleFrame;
    double m_backingScaleFactor = 1.0;
    QRect m_xGeometry;
};

// The product name of a display; none when no screen has the id or it has no EDID name.
std::optional<QString> screenNameForDisplay(quint32 displayId);

// Watches RandR and posts ZRApplicationDidChangeScreenParametersNotification when the
// arrangement (monitors, their geometry, the root size) changes. start() is idempotent;
// main thread. Several RandR events of one change give one notification.
class ScreenChangeMonitor {
public:
    static void start();
};
