#include "Platform/X11/XDisplayLoss.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_lost{false};

void announceOnce()
{
    if (g_lost.exchange(true))
        return;
    zrLog("%s  the X server went away", "XDisplayLoss");
    dispatchMain([] { ZRNotificationCenter::defaultCenter().post(ZRDisplayConnectionLostNotification, nullptr); });
}

// Called first by Xlib on a broken connection; the default one prints to the terminal.
int onIOError(Display*)
{
    announceOnce();
    return 0;
}

// Called next; the default one exits the process. Returning leaves the connection dead, so
// that every later request on it fails instead.
void onIOErrorExit(Display*, void*)
{
    announceOnce();
}

} // namespace

namespace XDisplayLoss {

void watch(Display* display)
{
    if (!display)
        return;
    static std::once_flag once;
    std::call_once(once, [] { XSetIOErrorHandler(onIOError); });
    XSetIOErrorExitHandler(display, onIOErrorExit, nullptr);
}

bool lost()
{
    return g_lost.load();
}

} // namespace XDisplayLoss
