#include "JourneyWindows.h"

#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/ZRFloatingPanelLayout.h"
#include "WindowTestSupport.h"

#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <functional>
#include <map>

namespace {
QString titleOf(Window window)
{
    QByteArray name = WindowTest::rawProperty(window, "_NET_WM_NAME");
    if (name.isEmpty())
        name = WindowTest::rawProperty(window, "WM_NAME");
    return QString::fromUtf8(name);
}

void collect(Display* display, Window window, int depth, long pid, QList<Journey::XWindowInfo>& out)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const Window child = children[i];
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, child, &attributes) || attributes.map_state != IsViewable)
            continue;
        const QList<long> pids = WindowTest::cardinalProperty(child, "_NET_WM_PID");
        if (!pids.isEmpty() && pids.first() == pid) {
            out.append({child, titleOf(child), WindowTest::windowGeometry(child), attributes.override_redirect != 0});
            continue;
        }
        if (depth < 2)
            collect(display, child, depth + 1, pid, out);
    }
    if (children)
        XFree(children);
}
} // namespace

QList<Journey::XWindowInfo> Journey::windowsOf(long pid)
{
    QList<XWindowInfo> out;
    Display* display = WindowTest::display();
    collect(display, DefaultRootWindow(display), 0, pid, out);
    return out;
}

Journey::XWindowInfo Journey::windowTitled(long pid, const QString& title)
{
    for (const XWindowInfo& window : windowsOf(pid))
        // The toolkit adds " — <application name>" to a title other than that name.
        if (window.title == title || window.title.startsWith(title + QStringLiteral(" \u2014 ")))
            return window;
    return {};
}

QRect Journey::panelControl(const char* outletName)
{
    // The panel's own layout, built once into a widget of the panel's size.
    static std::map<QByteArray, QRect> controls = [] {
        std::map<QByteArray, QRect> found;
        QWidget window;
        window.resize(ZRFloatingPanelLayout::kWidth, ZRFloatingPanelLayout::kHeightWithPalette);
        ZRFloatingPanelLayout layout;
        layout.build(&window);
        const std::pair<const char*, QWidget*> outlets[] = {
            {"screenButn", static_cast<QWidget*>(layout.screenButn)},
            {"widthTextField", static_cast<QWidget*>(layout.widthTextField)},
            {"heightTextField", static_cast<QWidget*>(layout.heightTextField)},
            {"lockScaleButn", static_cast<QWidget*>(layout.lockScaleButn)},
            {"recordButn", static_cast<QWidget*>(layout.recordButn)},
            {"mediaButn", static_cast<QWidget*>(layout.mediaButn)},
            {"preferenceButn", static_cast<QWidget*>(layout.preferenceButn)},
            {"pauseRecordingButn", static_cast<QWidget*>(layout.pauseRecordingButn)},
            {"stopButn", static_cast<QWidget*>(layout.stopButn)},
            {"recordingStateLabel", static_cast<QWidget*>(layout.recordingStateLabel)},
        };
        for (const auto& [name, widget] : outlets)
            found[name] = QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        return found;
    }();
    return controls[outletName];
}
