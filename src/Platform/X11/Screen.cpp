#include "Screen.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "XConnection.h"
#include "XImageGrabber.h"

#include "XlibSafe.h"

#include <QHash>
#include <QTimer>
#include <cmath>
#include <memory>

namespace {
std::optional<QList<Screen>>& testScreens()
{
    static std::optional<QList<Screen>> list;
    return list;
}

// The whole root-window property, or empty. `type` AnyPropertyType accepts any.
QByteArray readProperty(Display* display, Window window, Atom property, Atom type, int* format = nullptr,
                        unsigned long* items = nullptr)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actualType, &actualFormat, &count, &after,
                           &data) != Success
        || !data)
        return {};
    // Format-32 items are longs in Xlib's client memory.
    const int unit = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(count) * unit);
    XFree(data);
    if (format)
        *format = actualFormat;
    if (items)
        *items = count;
    return bytes;
}

// floor(Xft.dpi / 96), at least 1; 1 when the resource is not set.
double readBackingScale(Display* display, Window root)
{
    const QByteArray resources = readProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING);
    for (const QByteArray& line : resources.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("Xft.dpi:"))
            continue;
        bool ok = false;
        const double dpi = trimmed.mid(8).trimmed().toDouble(&ok);
        if (ok && dpi > 0)
            return std::max(1.0, std::floor(dpi / 96.0));
    }
    return 1.0;
}

// The work area of the current desktop in root pixels, or an empty rect.
QRect readWorkArea(Display* display, Window root)
{
    int format = 0;
    unsigned long items = 0;
    const QByteArray area = readProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL,
                                         &format, &items);
    if (format != 32 || items < 4)
        return {};
    unsigned long desktop = 0;
    const QByteArray current = readProperty(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False),
                                            XA_CARDINAL, &format);
    if (format == 32 && current.size() >= qsizetype(sizeof(long)))
        desktop = *reinterpret_cast<const unsigned long*>(current.constData());
    if ((desktop + 1) * 4 > items)
        desktop = 0;
    const auto* v = reinterpret_cast<const long*>(area.constData()) + desktop * 4;
    return QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
}

QString readEdidName(Display* display, RROutput output)
{
    static const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, False);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &actualType,
                             &actualFormat, &count, &after, &data) != Success
        || !data)
        return {};
    QByteArray edid;
    if (actualFormat == 8)
        edid = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
    XFree(data);
    return Screen::productNameFromEdid(edid).value_or(QString());
}

struct Snapshot {
    QList<Screen> screens;
    QSize rootSize;
    bool operator==(const Snapshot&) const = default;
};

QList<Screen> readScreens(QSize* rootSizeOut = nullptr)
{
    Display* display = XConnection::display();
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display);
    const int screenNumber = DefaultScreen(display);
    const QSize rootSize(DisplayWidth(display, screenNumber), DisplayHeight(display, screenNumber));
    if (rootSizeOut)
        *rootSizeOut = rootSize;
    const double scale = readBackingScale(display, root);
    const QRect workArea = readWorkArea(display, root);

    struct Raw {
        quint32 id;
        QString name;
        QRect geometry;
        bool primary;
    };
    QList<Raw> raws;
    if (XConnection::hasRandR()) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            if (m.width <= 0 || m.height <= 0)
                continue;
            Raw raw;
            raw.id = quint32(m.noutput > 0 ? m.outputs[0] : m.name);
            raw.name = m.noutput > 0 ? readEdidName(display, m.outputs[0]) : QString();
            raw.geometry = QRect(m.x, m.y, m.width, m.height);
            raw.primary = m.primary;
            raws.append(raw);
        }
        if (monitors)
            XRRFreeMonitors(monitors);
    }
    if (raws.isEmpty()) // no RandR, or no active monitor: the root window is the one display
        raws.append({quint32(root), QString(), QRect(QPoint(0, 0), rootSize), true});

    qsizetype mainIndex = 0;
    for (qsizetype i = 0; i < raws.size(); ++i)
        if (raws[i].primary) {
            mainIndex = i;
            break;
        }
    raws.move(mainIndex, 0);

    // Screen space: origin at the main display's bottom-left corner, y up, points.
    const QRect mainGeometry = raws.first().geometry;
    auto toScreenSpace = [&](const QRect& r) {
        return QRectF((r.x() - mainGeometry.x()) / scale, (mainGeometry.bottom() + 1 - (r.y() + r.height())) / scale,
                      r.width() / scale, r.height() / scale);
    };
    QList<Screen> result;
    for (const Raw& raw : raws) {
        const QRect visible = workArea.isEmpty() ? raw.geometry : workArea.intersected(raw.geometry);
        result.append(Screen(raw.id, raw.name, toScreenSpace(raw.geometry),
                             toScreenSpace(visible.isEmpty() ? raw.geometry : visible), scale, raw.geometry));
    }
    return result;
}
} // namespace

Screen::Screen(quint32 displayId, QString productName, QRectF frame, QRectF visibleFrame, double backingScaleFactor,
               QRect xGeometry)
    : m_displayId(displayId)
    , m_productName(std::move(productName))
    , m_frame(frame)
    , m_visibleFrame(visibleFrame)
    , m_backingScaleFactor(backingScaleFactor)
    , m_xGeometry(xGeometry)
{
}

QList<Screen> Screen::screens()
{
    if (testScreens())
        return *testScreens();
    return readScreens();
}

std::optional<Screen> Screen::mainScreen()
{
    const QList<Screen> list = screens();
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

std::optional<Screen> Screen::screen(quint32 displayId)
{
    for (const Screen& s : screens())
        if (s.displayId() == displayId)
            return s;
    return std::nullopt;
}

void Screen::setScreensForTesting(const std::optional<QList<Screen>>& screens)
{
    testScreens() = screens;
}

std::optional<QString> Screen::displayName() const
{
    return screenNameForDisplay(m_displayId);
}

QRectF Screen::systemRectToScreenRect(const QRectF& rect) const
{
    return QRectF(rect.x(), m_frame.height() - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF Screen::screenRectToSystemRect(const QRectF& rect) const
{
    return QRectF(rect.x(), m_frame.height() - rect.y() - rect.height(), rect.width(), rect.height());
}

QImage Screen::captureScreen(qint64 regionType, const QRectF& rect) const
{
    const QRect bounds = m_xGeometry;
    if (bounds.isEmpty() || (regionType != 0 && regionType != 1))
        return {};
    QRect area = bounds;
    if (regionType == 0) {
        const double s = m_backingScaleFactor;
        const QRectF pixels(bounds.x() + rect.x() * s, bounds.y() + rect.y() * s, rect.width() * s, rect.height() * s);
        area = pixels.toAlignedRect().intersected(bounds);
        if (area.isEmpty())
            return {};
    }
    QImage image;
    return grabRoot(area, &image) ? image : QImage();
}

QImage Screen::stillImage() const
{
    // One buffer per display, kept between openings; a window that still draws the last one
    // keeps that to itself and this grab gets a new buffer.
    static auto* reused = new QHash<quint32, QImage>;
    QImage& buffer = (*reused)[m_displayId];
    if (m_xGeometry.isEmpty() || !grabRoot(m_xGeometry, &buffer))
        return {};
    return buffer;
}

bool Screen::grabRoot(QRect area, QImage* into)
{
    Display* display = XConnection::display();
    if (!display)
        return false;
    const int screenNumber = DefaultScreen(display);
    area = area.intersected(QRect(0, 0, DisplayWidth(display, screenNumber), DisplayHeight(display, screenNumber)));
    if (area.isEmpty())
        return false;
    static XImageGrabber* grabber = new XImageGrabber(display); // lives with the shared connection
    return grabber->grabInto(DefaultRootWindow(display), area, into);
}

namespace {
struct MainSpace {
    QRect geometry;
    double scale = 1.0;
};
MainSpace mainSpace()
{
    const std::optional<Screen> main = Screen::mainScreen();
    if (!main)
        return {};
    return {main->xGeometry(), main->backingScaleFactor() > 0 ? main->backingScaleFactor() : 1.0};
}
} // namespace

QPointF Screen::xPointToScreenPoint(const QPointF& xPoint)
{
    const MainSpace m = mainSpace();
    return QPointF((xPoint.x() - m.geometry.x()) / m.scale, (m.geometry.y() + m.geometry.height() - xPoint.y()) / m.scale);
}

QPointF Screen::screenPointToXPoint(const QPointF& screenPoint)
{
    const MainSpace m = mainSpace();
    return QPointF(m.geometry.x() + screenPoint.x() * m.scale, m.geometry.y() + m.geometry.height() - screenPoint.y() * m.scale);
}

QRectF Screen::xRectToScreenRect(const QRect& xRect)
{
    const MainSpace m = mainSpace();
    return QRectF((xRect.x() - m.geometry.x()) / m.scale,
                  (m.geometry.y() + m.geometry.height() - (xRect.y() + xRect.height())) / m.scale, xRect.width() / m.scale,
                  xRect.height() / m.scale);
}

QRect Screen::screenRectToXRect(const QRectF& screenRect)
{
    const MainSpace m = mainSpace();
    const QRectF pixels(m.geometry.x() + screenRect.x() * m.scale,
                        m.geometry.y() + m.geometry.height() - (screenRect.y() + screenRect.height()) * m.scale,
                        screenRect.width() * m.scale, screenRect.height() * m.scale);
    return pixels.toAlignedRect();
}

std::optional<QString> Screen::productNameFromEdid(const QByteArray& edid)
{
    static const char header[] = {0x00, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0x00};
    if (edid.size() < 128 || !edid.startsWith(QByteArray(header, 8)))
        return std::nullopt;
    // Four 18-byte descriptors; a display descriptor starts with three zero bytes, then its tag.
    for (int offset = 54; offset <= 108; offset += 18) {
        const auto* d = reinterpret_cast<const unsigned char*>(edid.constData()) + offset;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC)
            continue;
        QByteArray text(reinterpret_cast<const char*>(d + 5), 13);
        const qsizetype end = text.indexOf('\n');
        if (end >= 0)
            text.truncate(end);
        const QString name = QString::fromLatin1(text).trimmed();
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }
    return std::nullopt;
}

std::optional<QString> screenNameForDisplay(quint32 displayId)
{
    const std::optional<Screen> s = Screen::screen(displayId);
    if (!s || s->productName().isEmpty())
        return std::nullopt;
    return s->productName();
}

void ScreenChangeMonitor::start()
{
    static bool started = false;
    if (started)
        return;
    int eventBase = 0;
    if (!XConnection::hasRandR(&eventBase)) {
        zrLog("%s  no RandR: display changes are not watched", __func__);
        return;
    }
    started = true;
    Display* display = XConnection::display();
    XRRSelectInput(display, DefaultRootWindow(display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask
                       | RROutputPropertyNotifyMask);
    XFlush(display);

    static auto* last = new Snapshot;
    last->screens = readScreens(&last->rootSize);
    static bool pending = false;
    XConnection::addEventHandler([eventBase](const XEvent& event) {
        if (event.type == eventBase + RRScreenChangeNotify)
            XRRUpdateConfiguration(const_cast<XEvent*>(&event));
        else if (event.type != eventBase + RRNotify)
            return;
        // One change arrives as several events: compare once after the burst.
        if (pending)
            return;
        pending = true;
        QTimer::singleShot(50, [] {
            pending = false;
            Snapshot now;
            now.screens = readScreens(&now.rootSize);
            if (now == *last)
                return;
            *last = now;
            zrLog("%s  %d display(s), root %dx%d", "ScreenChangeMonitor", int(now.screens.size()), now.rootSize.width(),
                  now.rootSize.height());
            ZRNotificationCenter::defaultCenter().post(ZRApplicationDidChangeScreenParametersNotification);
        });
    });
}
