#pragma once
// What the journey needs to find the running program's windows from the X server alone:
// a program's viewable windows by title or by process, their root rectangles, and the
// panel's controls at the positions its own layout gives them. Main thread only.
#include <QList>
#include <QRect>
#include <QString>

namespace Journey {
struct XWindowInfo {
    unsigned long id = 0;
    QString title;  // _NET_WM_NAME, else WM_NAME
    QRect geometry; // root coordinates
    bool overrideRedirect = false;
};

// Viewable windows (clients inside the manager's frames included) of process `pid`.
QList<XWindowInfo> windowsOf(long pid);
// The first viewable window of `pid` titled `title` (id 0 when none).
XWindowInfo windowTitled(long pid, const QString& title);

// A control of the floating panel or of its drawing palette (by its outlet name: "recordButn",
// "greenButn", "arrowButn" ...), relative to the panel window's top-left corner.
QRect panelControl(const char* outletName);
// A control of the preferences window showing the pane `paneIdentifier`, laid out at the
// window's `windowSize` (its client area), relative to that area's top-left corner. A pane
// identifier alone gives the pane's toolbar button.
QRect preferencesControl(const QString& paneIdentifier, const QSize& windowSize, const char* objectName = nullptr);
} // namespace Journey
