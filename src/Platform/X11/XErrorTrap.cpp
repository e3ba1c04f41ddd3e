#include "XErrorTrap.h"

#include "Platform/Foundation/Log.h"

#include <X11/Xlib.h>
#include <mutex>

namespace {
thread_local XErrorTrap* t_innermost = nullptr;

int logError(Display* display, XErrorEvent* error)
{
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    zrLog("%s  X error %d (%s) request %d.%d resource 0x%lx", "XConnection", error->error_code, text,
          error->request_code, error->minor_code, error->resourceid);
    return 0;
}
} // namespace

struct XErrorTrapAccess {
    static int handle(Display* display, XErrorEvent* event)
    {
        for (XErrorTrap* trap = t_innermost; trap; trap = trap->m_outer) {
            if (trap->m_display == display) {
                ++trap->m_errors;
                trap->m_lastError = event->error_code;
                return logError(display, event);
            }
        }
        return logError(display, event);
    }
};

XErrorTrap::XErrorTrap(Display* display)
    : m_display(display)
    , m_outer(t_innermost)
{
    if (!m_display)
        return;
    XSync(m_display, False); // errors of earlier requests are not ours
    m_previous = reinterpret_cast<void (*)()>(XSetErrorHandler(&XErrorTrapAccess::handle));
    t_innermost = this;
}

XErrorTrap::~XErrorTrap()
{
    if (!m_display)
        return;
    XSync(m_display, False);
    t_innermost = m_outer;
    XSetErrorHandler(m_previous ? reinterpret_cast<XErrorHandler>(m_previous) : logError);
}

bool XErrorTrap::sync()
{
    if (m_display)
        XSync(m_display, False);
    return m_errors == 0;
}

void XErrorTrap::installLoggingHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(logError); });
}
