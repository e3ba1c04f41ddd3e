/*
 * Lists a process's viewable windows by walking the X window tree, and finds where controls lie by
 * laying out private copies of the panel and the preferences window. windowTitled searches what
 * windowsOf gathers through collect. The two control lookups each build their window on the first
 * call and keep it for the life of the program. preferencesControl also switches the pane and size
 * of its shared copy on each call, so nothing of an earlier call's layout may be relied on.
 */
#include "JourneyWindows.h"

#include "Common/Preference/ZRGeneralPreferenceViewController.h"
#include "Common/Preference/ZRPreferenceWindowController.h"
#include "Common/Preference/ZRRecordingPreferenceViewController.h"
#include "Common/ZRFloatingPanelLayout.h"
#include "Common/ZRPaintingViewController.h"
#include "Platform/Foundation/HostResources.h"
#include "WindowTestSupport.h"

#include <QCoreApplication>
#include <QLayout>
#include <QToolButton>
#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <functional>

namespace {
QString titleOf(Window window)
{
    QByteArray name = WindowTest::rawProperty(window, "_NET_WM_NAME");
    if (name.isEmpty())
        name = WindowTest::rawProperty(window, "WM_NAME");
    return QString::fromUtf8(name);
}

// Examines three levels below the root: its children at depth 0, then depths 1 and 2, where the
// descent stops. That reaches a client window nested in a window manager's frame, which does not
// carry the client's process id.
void collect(Display* display, Window window, int depth, long pid, QList<Journey::XWindowInfo>& out)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const Window child = children[i];
        XWindowAttributes attributes;
        // The query fails for a window destroyed since the tree was read. Skipping an unviewable
        // window with its whole subtree loses nothing, since a window is viewable only if its
        // ancestors are mapped.
        if (!XGetWindowAttributes(display, child, &attributes) || attributes.map_state != IsViewable)
            continue;
        const QList<long> pids = WindowTest::cardinalProperty(child, "_NET_WM_PID");
        if (!pids.isEmpty() && pids.first() == pid) {
            out.append({child, titleOf(child), WindowTest::windowGeometry(child), attributes.override_redirect != 0});
            // A match ends the descent here, so the program's inner windows are not listed beside
            // their top-level one.
            continue;
        }
        if (depth < 2)
            collect(display, child, depth + 1, pid, out);
    }
    // Xlib allocates the list and leaves it null when there are no children.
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
    // Xlib lists siblings from the bottom of the stack up, so of two siblings with the same title
    // the lower one wins.
    for (const XWindowInfo& window : windowsOf(pid))
        // The toolkit adds " — <application name>" to a title other than that name.
        if (window.title == title || window.title.startsWith(title + QStringLiteral(" \u2014 ")))
            return window;
    return {};
}

QRect Journey::panelControl(const char* outletName)
{
    // The panel's own layout with its palette, built once into a widget of the panel's size;
    // every control carries its outlet's name as its object name.
    static QWidget* window = [] {
        auto* built = new QWidget;
        built->resize(ZRFloatingPanelLayout::kWidth, ZRFloatingPanelLayout::kHeightWithPalette);
        ZRFloatingPanelLayout layout;
        layout.build(built);
        // Its choices go nowhere: nothing is clicked here.
        new ZRPaintingViewController(layout.paintView, nullptr, built);
        return built;
    }();
    // The search covers nested children, hence mapTo to bring the position back to the panel's
    // corner. An unknown name gives a null rectangle.
    const QWidget* control = window->findChild<QWidget*>(QString::fromLatin1(outletName));
    return control ? QRect(control->mapTo(window, QPoint(0, 0)), control->size()) : QRect();
}

QRect Journey::preferencesControl(const QString& paneIdentifier, const QSize& windowSize, const char* objectName)
{
    // The same window, laid out here but never shown on the screen; its panes talk to no
    // recording controller.
    static ZRPreferenceWindowController* shell = [] {
        auto* controller = new ZRPreferenceWindowController(
            {new ZRGeneralPreferenceViewController(nullptr), new ZRRecordingPreferenceViewController(nullptr)},
            HostResources::localizedString(QStringLiteral("IDS_PREFERENCE")));
        // Must be set before show(), which then polishes and lays out the widgets without putting
        // a window on the screen.
        controller->window()->setAttribute(Qt::WA_DontShowOnScreen);
        controller->window()->show();
        return controller;
    }();
    QWidget* window = shell->window();
    shell->selectPane(paneIdentifier);
    window->resize(windowSize);
    // Resizing only marks layouts for later work. Activating the layout and then delivering
    // pending events settles the geometry before it is read below.
    if (window->layout())
        window->layout()->activate();
    QCoreApplication::processEvents();
    const QWidget* control = objectName ? window->findChild<QWidget*>(QString::fromLatin1(objectName))
                                        : static_cast<const QWidget*>(shell->toolbarButton(paneIdentifier));
    return control ? QRect(control->mapTo(window, QPoint(0, 0)), control->size()) : QRect();
}
