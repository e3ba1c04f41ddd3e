#pragma once
// The X desktop's list of windows, as descriptions in the form the window list takes
// (a QVariantMap per window, keyed by XWindowListKey), plus the front-most window at a
// point. Windows come from the window manager (_NET_CLIENT_LIST_STACKING, front to back);
// without one, from the mapped top-level windows in the server's stacking order.
// Main thread only (the shared XConnection). Windows that vanish while being read are
// left out (their X errors logged, never fatal).
//
// Description entries (a missing entry means the window does not have it):
//   number     quint32   the client window's X id (the window's "window number")
//   name       QString   _NET_WM_NAME, else WM_NAME (Latin-1 / compound text / UTF-8); none without a title
//   ownerName  QString   WM_CLASS class, else the owner's process name (_NET_WM_PID -> /proc/<pid>/comm)
//   layer      qint64    0 normal, 3 above others, -1 below others, 20 dock or panel,
//                        -2147483623 desktop, 1000 override-redirect (unmanaged) windows
//   bounds     QVariantMap {"X","Y","Width","Height"} (doubles): the frame in window-list
//              space (points, origin top-left of the main display, y down), frame extents included
//   sharingState qint64  0 for windows marked not shareable (XWindowTraits), else 1
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

namespace XWindowListKey {
inline const QString number = QStringLiteral("number");
inline const QString name = QStringLiteral("name");
inline const QString ownerName = QStringLiteral("ownerName");
inline const QString layer = QStringLiteral("layer");
inline const QString bounds = QStringLiteral("bounds");
inline const QString sharingState = QStringLiteral("sharingState");
} // namespace XWindowListKey

class XWindowListReader {
public:
    // Option bits, passed through from the window list unchanged:
    static constexpr quint32 optionOnScreenOnly = 1;           // mapped windows on the current desktop
    static constexpr quint32 optionExcludeDesktopElements = 16; // no desktop or dock windows
    // (Other bits are accepted and ignored; 0 lists every managed window, mapped or not.)

    // Descriptions, front-most first.
    static QList<QVariantMap> windowList(quint32 option);
    // The description of one window; none when it does not exist (any more).
    static std::optional<QVariantMap> describeWindow(quint32 number);
    // The front-most window that takes the pointer at `screenPoint` (points, screen space:
    // bottom-left of the main display, y up), looking only below `belowNumber` (0: from the
    // top). Any window counts, override-redirect and our own included. 0 when none.
    static quint32 windowNumberAtPoint(const QPointF& screenPoint, quint32 belowNumber);
    // The window number of one of our top-level widgets (its X window).
    static quint32 windowNumberOf(QWidget* widget);

    // Window-list space <-> X root pixels, through the main display.
    static QRectF xRectToWindowListRect(const QRect& xRect);
    // A bounds entry as a rectangle; false when it is not a usable rectangle dictionary.
    static bool rectFromBoundsEntry(const QVariant& entry, QRectF* rect);
    static QVariantMap boundsEntry(const QRectF& rect);

    // Called before each window is read (tests close windows in the middle of a listing).
    static void setVisitHookForTesting(std::function<void(quint32 number)> hook);
};
