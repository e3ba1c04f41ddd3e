#include "XWindowListReader.h"

#include "Platform/Foundation/Log.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XQtWindow.h"
#include "Platform/X11/XWindowTraits.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <vector>
#include <cmath>
#include <unistd.h>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/shape.h>

namespace {
constexpr qint64 layerNormal = 0;
constexpr qint64 layerAbove = 3;
constexpr qint64 layerBelow = -1;
constexpr qint64 layerDock = 20;
constexpr qint64 layerDesktop = -2147483623;
constexpr qint64 layerUnmanaged = 1000;

std::function<void(quint32)>& visitHook()
{
    static std::function<void(quint32)> hook;
    return hook;
}

struct Property {
    Atom type = None;
    int format = 0;
    QByteArray bytes;       // format 8
    std::vector<long> longs; // format 32
    bool exists() const { return type != None; }
};

Property readProperty(Display* d, Window w, Atom property, long maxLongs = 4096)
{
    Property p;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, maxLongs, False, AnyPropertyType, &p.type, &p.format, &count, &after,
                           &data)
            != Success) {
        p.type = None;
        return p;
    }
    if (data) {
        if (p.format == 8)
            p.bytes = QByteArray(reinterpret_cast<const char*>(data), int(count));
        else if (p.format == 32)
            p.longs.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
        XFree(data);
    }
    return p;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// WM_NAME in whichever encoding its type says; text that cannot be decoded keeps its bytes
// as Latin-1 rather than disappearing.
QString decodeTextProperty(Display* d, const Property& p)
{
    if (p.type == XConnection::atom("UTF8_STRING"))
        return QString::fromUtf8(p.bytes);
    if (p.type == XConnection::atom("COMPOUND_TEXT")) {
        XTextProperty text{};
        text.value = reinterpret_cast<unsigned char*>(const_cast<char*>(p.bytes.constData()));
        text.encoding = p.type;
        text.format = 8;
        text.nitems = (unsigned long)p.bytes.size();
        char** list = nullptr;
        int count = 0;
        QString result;
        if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && list && count > 0) {
            for (int i = 0; i < count; ++i)
                result += QString::fromUtf8(list[i]);
            XFreeStringList(list);
            return result;
        }
        if (list)
            XFreeStringList(list);
    }
    return QString::fromLatin1(p.bytes);
}

std::optional<QString> windowName(Display* d, Window w)
{
    const Property netName = readProperty(d, w, XConnection::atom("_NET_WM_NAME"));
    std::optional<QString> utf8;
    if (netName.exists() && netName.format == 8) {
        utf8 = strictUtf8(netName.bytes);
        if (utf8)
            return utf8;
    }
    const Property wmName = readProperty(d, w, XA_WM_NAME);
    if (wmName.exists() && wmName.format == 8)
        return decodeTextProperty(d, wmName);
    // A _NET_WM_NAME that is not UTF-8 and nothing better: keep what can be read of it.
    if (netName.exists() && netName.format == 8)
        return QString::fromUtf8(netName.bytes);
    return std::nullopt;
}

std::optional<QString> processName(long pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

std::optional<QString> ownerName(Display* d, Window w)
{
    const Property wmClass = readProperty(d, w, XA_WM_CLASS);
    if (wmClass.exists() && wmClass.format == 8) {
        const QList<QByteArray> parts = wmClass.bytes.split('\0');
        if (parts.size() >= 2 && !parts[1].isEmpty())
            return QString::fromLocal8Bit(parts[1]);
        if (!parts.isEmpty() && !parts[0].isEmpty())
            return QString::fromLocal8Bit(parts[0]);
    }
    const Property pid = readProperty(d, w, XConnection::atom("_NET_WM_PID"));
    if (pid.format == 32 && !pid.longs.empty()) {
        // Only a process of this machine can be looked up.
        const Property machine = readProperty(d, w, XA_WM_CLIENT_MACHINE);
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        if (!machine.exists() || machine.bytes == QByteArray(host))
            return processName(pid.longs.front());
    }
    return std::nullopt;
}

bool hasAtom(const Property& p, const char* name)
{
    const long a = long(XConnection::atom(name));
    return p.format == 32 && std::find(p.longs.begin(), p.longs.end(), a) != p.longs.end();
}

struct Managed {
    bool desktopElement = false;
    qint64 layer = layerNormal;
};

Managed classify(Display* d, Window w, bool overrideRedirect)
{
    Managed m;
    const Property type = readProperty(d, w, XConnection::atom("_NET_WM_WINDOW_TYPE"));
    const Property state = readProperty(d, w, XConnection::atom("_NET_WM_STATE"));
    if (hasAtom(type, "_NET_WM_WINDOW_TYPE_DESKTOP")) {
        m.desktopElement = true;
        m.layer = layerDesktop;
    } else if (hasAtom(type, "_NET_WM_WINDOW_TYPE_DOCK")) {
        m.desktopElement = true;
        m.layer = layerDock;
    } else if (overrideRedirect) {
        m.layer = layerUnmanaged;
    } else if (hasAtom(state, "_NET_WM_STATE_ABOVE")) {
        m.layer = layerAbove;
    } else if (hasAtom(state, "_NET_WM_STATE_BELOW")) {
        m.layer = layerBelow;
    }
    return m;
}

std::vector<Window> rootChildrenTopFirst(Display* d)
{
    std::vector<Window> result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) && children) {
        result.assign(children, children + count);
        XFree(children);
    }
    std::reverse(result.begin(), result.end());
    return result;
}

// The windows to list, front-most first.
std::vector<Window> candidates(Display* d, bool* managed)
{
    *managed = XConnection::hasWindowManager();
    if (*managed) {
        const Property stacking = readProperty(d, DefaultRootWindow(d), XConnection::atom("_NET_CLIENT_LIST_STACKING"),
                                               1 << 16);
        std::vector<Window> result(stacking.longs.rbegin(), stacking.longs.rend());
        return result;
    }
    return rootChildrenTopFirst(d);
}

std::optional<QVariantMap> describe(Display* d, Window w, quint32 option, bool managedList)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.c_class != InputOutput)
        return std::nullopt;
    const bool onScreenOnly = option & XWindowListReader::optionOnScreenOnly;
    // Without a manager only mapped windows are windows a person has: the rest are helpers.
    if ((onScreenOnly || !managedList) && attributes.map_state != IsViewable)
        return std::nullopt;
    const Managed kind = classify(d, w, attributes.override_redirect);
    if (kind.desktopElement && (option & XWindowListReader::optionExcludeDesktopElements))
        return std::nullopt;
    if (onScreenOnly && managedList) {
        const Property desktop = readProperty(d, w, XConnection::atom("_NET_WM_DESKTOP"));
        const Property current = readProperty(d, DefaultRootWindow(d), XConnection::atom("_NET_CURRENT_DESKTOP"));
        if (desktop.format == 32 && !desktop.longs.empty() && current.format == 32 && !current.longs.empty()) {
            const unsigned long on = (unsigned long)desktop.longs.front() & 0xFFFFFFFFul;
            if (on != 0xFFFFFFFFul && on != ((unsigned long)current.longs.front() & 0xFFFFFFFFul))
                return std::nullopt;
        }
    }

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    QRect xRect(x, y, attributes.width, attributes.height);
    const Property extents = readProperty(d, w, XConnection::atom("_NET_FRAME_EXTENTS"));
    if (extents.format == 32 && extents.longs.size() == 4)
        xRect.adjust(-int(extents.longs[0]), -int(extents.longs[2]), int(extents.longs[1]), int(extents.longs[3]));
    const Property notShareable = readProperty(d, w, XConnection::atom(XWindowTraits::notShareableProperty));

    QVariantMap description;
    description.insert(XWindowListKey::number, quint32(w));
    if (auto name = windowName(d, w))
        description.insert(XWindowListKey::name, *name);
    if (auto owner = ownerName(d, w))
        description.insert(XWindowListKey::ownerName, *owner);
    description.insert(XWindowListKey::layer, kind.layer);
    description.insert(XWindowListKey::bounds,
                       XWindowListReader::boundsEntry(XWindowListReader::xRectToWindowListRect(xRect)));
    const bool shareable = !(notShareable.format == 32 && !notShareable.longs.empty() && notShareable.longs.front() == 1);
    description.insert(XWindowListKey::sharingState, qint64(shareable ? 1 : 0));
    return description;
}

bool takesPointerAt(Display* d, Window w, const XWindowAttributes& a, const QPoint& xPoint)
{
    const QPoint local = xPoint - QPoint(a.x + a.border_width, a.y + a.border_width);
    if (!QRect(0, 0, a.width, a.height).contains(local))
        return false;
    for (int kind : {ShapeBounding, ShapeInput}) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(d, w, kind, &count, &ordering);
        bool inside = false;
        for (int i = 0; i < count && !inside; ++i)
            inside = QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height).contains(local);
        if (rects)
            XFree(rects);
        if (!inside)
            return false;
    }
    return true;
}

// The client inside a manager's frame (the window with WM_STATE), else the window itself.
Window clientOf(Display* d, Window w, int depth = 0)
{
    const Atom wmState = XConnection::atom("WM_STATE");
    if (readProperty(d, w, wmState, 2).exists())
        return w;
    if (depth > 4)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) && children) {
        for (unsigned int i = count; i-- > 0 && !found;)
            found = clientOf(d, children[i], depth + 1);
        XFree(children);
    }
    return depth == 0 && !found ? w : found;
}

Window topLevelOf(Display* d, Window w)
{
    const Window rootWindow = DefaultRootWindow(d);
    for (int depth = 0; depth < 32 && w; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return w;
        w = parent;
    }
    return 0;
}
} // namespace

QList<QVariantMap> XWindowListReader::windowList(quint32 option)
{
    QList<QVariantMap> result;
    Display* d = XConnection::display();
    if (!d)
        return result;
    bool managed = false;
    const std::vector<Window> windows = candidates(d, &managed);
    for (Window w : windows) {
        if (visitHook())
            visitHook()(quint32(w));
        XErrorTrap trap(d);
        std::optional<QVariantMap> description = describe(d, w, option, managed);
        if (!trap.sync()) {
            zrLog("%s  window 0x%lx went away while it was listed", "XWindowListReader", w);
            continue;
        }
        if (description)
            result << *description;
    }
    return result;
}

std::optional<QVariantMap> XWindowListReader::describeWindow(quint32 number)
{
    Display* d = XConnection::display();
    if (!d || !number)
        return std::nullopt;
    XErrorTrap trap(d);
    std::optional<QVariantMap> description = describe(d, Window(number), 0, true);
    if (!trap.sync())
        return std::nullopt;
    return description;
}

quint32 XWindowListReader::windowNumberAtPoint(const QPointF& screenPoint, quint32 belowNumber)
{
    Display* d = XConnection::display();
    if (!d)
        return 0;
    const QPointF xp = Screen::screenPointToXPoint(screenPoint);
    const QPoint xPoint(int(std::floor(xp.x())), int(std::floor(xp.y())));
    XErrorTrap trap(d);
    const std::vector<Window> topFirst = rootChildrenTopFirst(d);
    auto start = topFirst.begin();
    if (belowNumber) {
        const Window below = topLevelOf(d, Window(belowNumber));
        auto it = std::find(topFirst.begin(), topFirst.end(), below);
        if (it != topFirst.end())
            start = it + 1;
    }
    for (auto it = start; it != topFirst.end(); ++it) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, *it, &a) || a.map_state != IsViewable || a.c_class != InputOutput)
            continue;
        if (!takesPointerAt(d, *it, a, xPoint))
            continue;
        const Window client = clientOf(d, *it);
        if (trap.sync() && client)
            return quint32(client);
    }
    return 0;
}

quint32 XWindowListReader::windowNumberOf(QWidget* widget)
{
    return quint32(XQtWindow::nativeWindow(widget));
}

QRectF XWindowListReader::xRectToWindowListRect(const QRect& xRect)
{
    // Screen space (bottom-left, y up) flipped about the main display's height.
    const QRectF screenRect = Screen::xRectToScreenRect(xRect);
    const std::optional<Screen> main = Screen::mainScreen();
    const double height = main ? main->frame().height() : 0.0;
    return QRectF(screenRect.x(), height - (screenRect.y() + screenRect.height()), screenRect.width(),
                  screenRect.height());
}

bool XWindowListReader::rectFromBoundsEntry(const QVariant& entry, QRectF* rect)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = entry.toMap();
    double values[4] = {};
    const QString keys[4] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Width"), QStringLiteral("Height")};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = map.value(keys[i]).toDouble(&ok);
        if (!ok)
            return false;
    }
    if (rect)
        *rect = QRectF(values[0], values[1], values[2], values[3]);
    return true;
}

QVariantMap XWindowListReader::boundsEntry(const QRectF& rect)
{
    return {{QStringLiteral("X"), rect.x()},
            {QStringLiteral("Y"), rect.y()},
            {QStringLiteral("Width"), rect.width()},
            {QStringLiteral("Height"), rect.height()}};
}

void XWindowListReader::setVisitHookForTesting(std::function<void(quint32 number)> hook)
{
    visitHook() = std::move(hook);
}
