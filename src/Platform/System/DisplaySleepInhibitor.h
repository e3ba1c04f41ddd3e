#pragma once
// Keeps the display awake: the session's org.freedesktop.ScreenSaver Inhibit/UnInhibit
// (the id is the service's cookie), or, when no such service answers, XScreenSaverSuspend
// on the shared X connection under the fixed id screenSaverSuspendId. Main thread only;
// the owner releases what it took (an inhibition also ends with the process).
#include <QString>
#include <QtGlobal>

class DisplaySleepInhibitor {
public:
    // The id of a hold taken with XScreenSaverSuspend.
    static constexpr quint32 screenSaverSuspendId = 0x5A520001;
    // How long a call to the session's service may take before the fallback is used.
    static constexpr int serviceTimeoutMs = 2000;

    // Takes a new hold; its id (never 0), or 0 when neither way worked.
    quint32 inhibit(const QString& applicationName, const QString& reason);
    // Releases a hold taken by inhibit(); unknown ids are ignored.
    void release(quint32 id);

    // Whether the current hold is the X fallback (for logs and tests).
    bool holdsScreenSaverSuspend() const { return m_suspended; }

private:
    quint32 m_cookie = 0; // the service's cookie while one is held
    bool m_suspended = false;
};
