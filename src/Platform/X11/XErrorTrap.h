#pragma once
// Catches the X errors of requests about windows that may vanish at any moment (another
// client's windows in the window list, a hovered window that closes). While a trap lives,
// errors on its display are counted and logged instead of reaching the process-wide handler.
// Main thread only; traps nest. The caller owns the Display.
typedef struct _XDisplay Display;

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    // Waits for the answers to the requests sent so far (so their errors land here), then
    // restores the previous handler.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Round trip to the server; true when no request sent so far inside the trap failed.
    bool sync();
    int errorCount() const { return m_errors; }
    // The X error code of the last error (BadWindow 3, BadMatch 8, ...), 0 without one.
    int lastErrorCode() const { return m_lastError; }

    // Installs the process's logging error handler (an X error must never end the process).
    // Idempotent; every connection of the framework calls it after opening.
    static void installLoggingHandler();

private:
    friend struct XErrorTrapAccess;

    Display* m_display;
    XErrorTrap* m_outer;
    void (*m_previous)() = nullptr; // the handler to restore (Xlib's XErrorHandler)
    int m_errors = 0;
    int m_lastError = 0;
};
