#include "XCursorVisibility.h"

#include "Platform/X11/XConnection.h"

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/Xfixes.h>

namespace {
int g_hidden = 0;

bool haveXFixes(Display* d)
{
    int eventBase = 0, errorBase = 0;
    return d && XFixesQueryExtension(d, &eventBase, &errorBase);
}
} // namespace

void XCursorVisibility::hide()
{
    Display* d = XConnection::display();
    if (++g_hidden == 1 && haveXFixes(d)) {
        XFixesHideCursor(d, DefaultRootWindow(d));
        XFlush(d);
    }
}

void XCursorVisibility::show()
{
    if (g_hidden == 0)
        return;
    Display* d = XConnection::display();
    if (--g_hidden == 0 && haveXFixes(d)) {
        XFixesShowCursor(d, DefaultRootWindow(d));
        XFlush(d);
    }
}

int XCursorVisibility::hideCount()
{
    return g_hidden;
}
