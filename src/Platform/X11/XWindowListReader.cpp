#include "XWindowListReader.h"

#include "Platform/Foundation/Log.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XErrorTrap.h"
#include "Platform/X11/XPipelinedQueries.h"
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
using XPipelinedQueries::Property;
using XPipelinedQueries::WindowFacts;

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

// The properties a description needs, asked of every window in one go.
struct Atoms {
    unsigned long type, state, desktop, extents, notShareable, netName, wmName, wmClass, pid, machine, wmState;
    std::vector<unsigned long> all() const
    {
        return {type, state, desktop, extents, notShareable, netName, wmName, wmClass, pid, machine, wmState};
    }
};

const Atoms& atoms()
{
    static const Atoms a{XConnection::atom("_NET_WM_WINDOW_TYPE"),
                         XConnection::atom("_NET_WM_STATE"),
                         XConnection::atom("_NET_WM_DESKTOP"),
                         XConnection::atom("_NET_FRAME_EXTENTS"),
                         XConnection::atom(XWindowTraits::notShareableProperty),
                         XConnection::atom("_NET_WM_NAME"),
                         XA_WM_NAME,
                         XA_WM_CLASS,
                         XConnection::atom("_NET_WM_PID"),
                         XA_WM_CLIENT_MACHINE,
                         XConnection::atom("WM_STATE")};
    return a;
}

Property propertyOf(const WindowFacts& f, unsigned long atom)
{
    auto it = f.properties.find(atom);
    return it == f.properties.end() ? Property{} : it->second;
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
QString decodeTextProperty(const Property& p)
{
    if (p.type == XConnection::atom("UTF8_STRING"))
        return QString::fromUtf8(p.bytes);
    Display* d = XConnection::display();
    if (d && p.type == XConnection::atom("COMPOUND_TEXT")) {
        XTextProperty text{};
        text.value = reinterpret_cast<unsigned char*>(const_cast<char*>(p.bytes.constData()));
        text.encoding = Atom(p.type);
        text.format = 8;
        text.nitems = (unsigned long)p.bytes.size();
        char** list = nullptr;
        int count = 0;
        const int status = Xutf8TextPropertyToTextList(d, &text, &list, &count);
        QString result;
        if (status >= Success && list)
            for (int i = 0; i < count; ++i)
                result += QString::fromUtf8(list[i]);
        if (list)
            XFreeStringList(list);
        if (status >= Success)
            return result;
    }
    return QString::fromLatin1(p.bytes);
}

std::optional<QString> windowName(const WindowFacts& f)
{
    const Property netName = propertyOf(f, atoms().netName);
    if (netName.exists() && netName.format == 8) {
        if (auto utf8 = strictUtf8(netName.bytes))
            return utf8;
    }
    const Property wmName = propertyOf(f, atoms().wmName);
    if (wmName.exists() && wmName.format == 8)
        return decodeTextProperty(wmName);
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

std::optional<QString> ownerName(const WindowFacts& f)
{
    const Property wmClass = propertyOf(f, atoms().wmClass);
    if (wmClass.exists() && wmClass.format == 8) {
        const QList<QByteArray> parts = wmClass.bytes.split('\0');
        if (parts.size() >= 2 && !parts[1].isEmpty())
            return QString::fromLocal8Bit(parts[1]);
        if (!parts.isEmpty() && !parts[0].isEmpty())
            return QString::fromLocal8Bit(parts[0]);
    }
    const Property pid = propertyOf(f, atoms().pid);
    if (pid.format == 32 && !pid.longs.empty()) {
        // Only a process of this machine can be looked up.
        const Property machine = propertyOf(f, atoms().machine);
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

struct Kind {
    bool desktopElement = false;
    qint64 layer = layerNormal;
};

Kind classify(const WindowFacts& f)
{
    Kind k;
    const Property type = propertyOf(f, atoms().type);
    const Property state = propertyOf(f, atoms().state);
    if (hasAtom(type, "_NET_WM_WINDOW_TYPE_DESKTOP")) {
        k.desktopElement = true;
        k.layer = layerDesktop;
    } else if (hasAtom(type, "_NET_WM_WINDOW_TYPE_DOCK")) {
        k.desktopElement = true;
        k.layer = layerDock;
    } else if (f.overrideRedirect) {
        k.layer = layerUnmanaged;
    } else if (hasAtom(state, "_NET_WM_STATE_ABOVE")) {
        k.layer = layerAbove;
    } else if (hasAtom(state, "_NET_WM_STATE_BELOW")) {
        k.layer = layerBelow;
    }
    return k;
}

std::vector<unsigned long> rootChildrenTopFirst()
{
    std::vector<unsigned long> result = XPipelinedQueries::children(XConnection::rootWindow());
    std::reverse(result.begin(), result.end());
    return result;
}

std::optional<unsigned long> currentDesktop()
{
    const std::vector<WindowFacts> root =
        XPipelinedQueries::windowFacts({XConnection::rootWindow()}, {XConnection::atom("_NET_CURRENT_DESKTOP")});
    const Property p = root.empty() ? Property{} : propertyOf(root.front(), XConnection::atom("_NET_CURRENT_DESKTOP"));
    if (p.format == 32 && !p.longs.empty())
        return (unsigned long)p.longs.front() & 0xFFFFFFFFul;
    return std::nullopt;
}

// The windows to list, front-most first.
std::vector<unsigned long> candidates(bool* managed)
{
    *managed = XConnection::hasWindowManager();
    if (*managed) {
        const Atom stacking = XConnection::atom("_NET_CLIENT_LIST_STACKING");
        const std::vector<WindowFacts> root = XPipelinedQueries::windowFacts({XConnection::rootWindow()}, {stacking});
        const Property list = root.empty() ? Property{} : propertyOf(root.front(), stacking);
        return std::vector<unsigned long>(list.longs.rbegin(), list.longs.rend());
    }
    return rootChildrenTopFirst();
}

// Window-list space from X pixels through one reading of the main display (the display
// list is read from the server each time it is asked for).
struct MainSpace {
    QRect xGeometry;
    double scale = 1.0;
    static MainSpace read()
    {
        const std::optional<Screen> main = Screen::mainScreen();
        if (!main)
            return {};
        return {main->xGeometry(), main->backingScaleFactor() > 0 ? main->backingScaleFactor() : 1.0};
    }
    QPointF xPoint(const QPointF& screenPoint) const
    {
        return QPointF(xGeometry.x() + screenPoint.x() * scale,
                       xGeometry.y() + xGeometry.height() - screenPoint.y() * scale);
    }
    QRectF windowListRect(const QRect& x) const
    {
        return QRectF((x.x() - xGeometry.x()) / scale, (x.y() - xGeometry.y()) / scale, x.width() / scale,
                      x.height() / scale);
    }
};

std::optional<QVariantMap> describe(const WindowFacts& f, quint32 option, bool managedList,
                                    std::optional<unsigned long> desktopInFront, const MainSpace& space)
{
    if (f.gone || !f.inputOutput)
        return std::nullopt;
    const bool onScreenOnly = option & XWindowListReader::optionOnScreenOnly;
    // Without a manager only mapped windows are windows a person has: the rest are helpers.
    if ((onScreenOnly || !managedList) && !f.viewable)
        return std::nullopt;
    const Kind kind = classify(f);
    if (kind.desktopElement && (option & XWindowListReader::optionExcludeDesktopElements))
        return std::nullopt;
    if (onScreenOnly && managedList && desktopInFront) {
        const Property desktop = propertyOf(f, atoms().desktop);
        if (desktop.format == 32 && !desktop.longs.empty()) {
            const unsigned long on = (unsigned long)desktop.longs.front() & 0xFFFFFFFFul;
            if (on != 0xFFFFFFFFul && on != *desktopInFront)
                return std::nullopt;
        }
    }

    QRect xRect = f.rootGeometry;
    const Property extents = propertyOf(f, atoms().extents);
    if (extents.format == 32 && extents.longs.size() == 4)
        xRect.adjust(-int(extents.longs[0]), -int(extents.longs[2]), int(extents.longs[1]), int(extents.longs[3]));
    const Property notShareable = propertyOf(f, atoms().notShareable);

    QVariantMap description;
    description.insert(XWindowListKey::number, quint32(f.window));
    if (auto name = windowName(f))
        description.insert(XWindowListKey::name, *name);
    if (auto owner = ownerName(f))
        description.insert(XWindowListKey::ownerName, *owner);
    description.insert(XWindowListKey::layer, kind.layer);
    description.insert(XWindowListKey::bounds,
                       XWindowListReader::boundsEntry(space.windowListRect(xRect)));
    const bool shareable = !(notShareable.format == 32 && !notShareable.longs.empty() && notShareable.longs.front() == 1);
    description.insert(XWindowListKey::sharingState, qint64(shareable ? 1 : 0));
    return description;
}

// Inside both shapes of the window (what is window at all, and what takes the pointer).
bool takesPointerAt(const WindowFacts& f, const QPoint& xPoint)
{
    const QPoint local = xPoint - f.rootGeometry.topLeft();
    if (!QRect(QPoint(0, 0), f.rootGeometry.size()).contains(local))
        return false;
    Display* d = XConnection::display();
    if (!d)
        return true;
    // A window gone meanwhile answers with no rectangles (its error is logged): not inside.
    for (int kind : {ShapeBounding, ShapeInput}) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(d, Window(f.window), kind, &count, &ordering);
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
unsigned long clientOf(unsigned long top)
{
    std::vector<unsigned long> level{top};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        const std::vector<WindowFacts> facts = XPipelinedQueries::windowFacts(level, {atoms().wmState});
        // Front-most child first.
        for (auto it = facts.rbegin(); it != facts.rend(); ++it)
            if (!it->gone && propertyOf(*it, atoms().wmState).exists())
                return it->window;
        std::vector<unsigned long> next;
        for (unsigned long w : level) {
            const std::vector<unsigned long> kids = XPipelinedQueries::children(w);
            next.insert(next.end(), kids.begin(), kids.end());
        }
        level = std::move(next);
    }
    return top;
}

unsigned long topLevelOf(unsigned long w)
{
    const unsigned long root = XConnection::rootWindow();
    for (int depth = 0; depth < 32 && w; ++depth) {
        const unsigned long parent = XPipelinedQueries::parent(w);
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}
} // namespace

QList<QVariantMap> XWindowListReader::windowList(quint32 option)
{
    QList<QVariantMap> result;
    if (!XConnection::display() || !XPipelinedQueries::isAvailable())
        return result;
    bool managed = false;
    const std::vector<unsigned long> windows = candidates(&managed);
    const std::optional<unsigned long> desktopInFront = currentDesktop();
    const MainSpace space = MainSpace::read();
    const std::vector<WindowFacts> facts = XPipelinedQueries::windowFacts(windows, atoms().all(), [](unsigned long w) {
        if (visitHook())
            visitHook()(quint32(w));
    });
    for (const WindowFacts& f : facts) {
        if (f.gone) {
            zrLog("%s  window 0x%lx went away while it was listed", "XWindowListReader", f.window);
            continue;
        }
        if (auto description = describe(f, option, managed, desktopInFront, space))
            result << *description;
    }
    return result;
}

std::optional<QVariantMap> XWindowListReader::describeWindow(quint32 number)
{
    if (!number || !XConnection::display())
        return std::nullopt;
    const std::vector<WindowFacts> facts = XPipelinedQueries::windowFacts({number}, atoms().all());
    if (facts.empty() || facts.front().gone)
        return std::nullopt;
    return describe(facts.front(), 0, true, std::nullopt, MainSpace::read());
}

quint32 XWindowListReader::windowNumberAtPoint(const QPointF& screenPoint, quint32 belowNumber)
{
    Display* d = XConnection::display();
    if (!d)
        return 0;
    const QPointF xp = MainSpace::read().xPoint(screenPoint);
    const QPoint xPoint(int(std::floor(xp.x())), int(std::floor(xp.y())));
    std::vector<unsigned long> topFirst = rootChildrenTopFirst();
    if (belowNumber) {
        const unsigned long below = topLevelOf(belowNumber);
        auto it = std::find(topFirst.begin(), topFirst.end(), below);
        if (it != topFirst.end())
            topFirst.erase(topFirst.begin(), it + 1);
    }
    const std::vector<WindowFacts> facts = XPipelinedQueries::windowFacts(topFirst, {});
    for (const WindowFacts& f : facts) {
        if (f.gone || !f.viewable || !f.inputOutput || !f.rootGeometry.contains(xPoint))
            continue;
        if (!takesPointerAt(f, xPoint))
            continue;
        return quint32(clientOf(f.window));
    }
    return 0;
}

quint32 XWindowListReader::windowNumberOf(QWidget* widget)
{
    return quint32(XQtWindow::nativeWindow(widget));
}

QRectF XWindowListReader::xRectToWindowListRect(const QRect& xRect)
{
    // Points from the main display's top-left corner: screen space flipped about its top edge.
    return MainSpace::read().windowListRect(xRect);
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
