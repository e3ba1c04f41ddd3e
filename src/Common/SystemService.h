#pragma once
// Keeps the display awake while a recording runs and tells its callback of system
// sleep, wake and desktop changes. One shared instance (defualtSystemService, never
// destroyed); tests may make their own. Main thread only.
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/System/DisplaySleepInhibitor.h"

#include <QList>
#include <QString>
#include <functional>

class SystemService {
public:
    using Callback = std::function<void(const QString& name, const ZRNotification& notification)>;

    static SystemService* defualtSystemService();

    // Registers the three workspace observers.
    SystemService();
    ~SystemService();
    SystemService(const SystemService&) = delete;
    SystemService& operator=(const SystemService&) = delete;

    // Keeps the display awake; true if a new assertion was taken (false when one is
    // already held or the system refused).
    bool disableSystemSleep();
    // Lets the display sleep again; always true.
    bool enableSystemSleep();

    // The assertion held now; 0: none.
    quint32 displaySleepAssertionID() const { return m_displaySleepAssertionID; }
    Callback callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    QList<ZRNotificationCenter::Token> observerArray() const { return m_observerArray; }

private:
    quint32 m_displaySleepAssertionID = 0;
    Callback m_callback;
    QList<ZRNotificationCenter::Token> m_observerArray;
    DisplaySleepInhibitor m_inhibitor;
};
