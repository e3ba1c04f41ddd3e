#pragma once
// The framework's one shared Xlib connection for display queries, still images and
// root-window events. Opened on first use; main thread only (no XInitThreads: threads
// that need X, such as the capture engine's, open their own connection).
// Event consumers register a handler; events are read when the socket is readable and
// whenever the main loop is about to block, so events that Xlib queued while waiting
// for a reply are not left behind.
#include <functional>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

class XConnection {
public:
    using EventHandler = std::function<void(const XEvent& event)>;
    using HandlerId = int;

    // The shared connection, or null when no X server answers ($DISPLAY unset or dead).
    static Display* display();
    // The root window of the default screen (0 without a connection).
    static unsigned long rootWindow();
    // The atom of `name` on the shared connection, created when missing; cached. 0 without X.
    static unsigned long atom(const char* name);
    // True when a window manager announces itself (_NET_SUPPORTING_WM_CHECK names a live
    // window that names itself back). Asked of the server each time.
    static bool hasWindowManager();
    // True when the RandR extension (1.5 for monitors) is there; its event base in *eventBase.
    static bool hasRandR(int* eventBase = nullptr);
    // Asks the window manager to change `window` (an EWMH client message of type `message`
    // with data l[0..4], sent to the root window with substructure redirect). Not flushed.
    static void sendToWindowManager(unsigned long window, unsigned long message, long l0, long l1 = 0, long l2 = 0,
                                    long l3 = 0, long l4 = 0);

    // Adds to the events this connection selects on the root window (masks are or-ed,
    // so consumers do not undo each other's selection).
    static void addRootEventMask(long mask);

    // Calls `handler` on the main thread for every event read from the shared connection.
    static HandlerId addEventHandler(EventHandler handler);
    static void removeEventHandler(HandlerId id);
    // Reads and dispatches the events waiting now (also done automatically by the main loop).
    static void processPendingEvents();
};
