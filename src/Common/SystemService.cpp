/*
 * Relays three workspace notifications to a single callback and holds at most one display-sleep
 * assertion, whose nonzero id serves as the held flag. The observers last from constructor to
 * destructor; the assertion comes and goes between them.
 */
#include "SystemService.h"

#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/System/WorkspaceMonitor.h"

SystemService* SystemService::defualtSystemService()
{
    static SystemService* service = new SystemService; // once-only under C++'s static-init guard
    return service;
}

SystemService::SystemService()
{
    WorkspaceMonitor::shared();
    for (const QString& name : {ZRWorkspaceWillSleepNotification, ZRWorkspaceDidWakeNotification,
                                ZRWorkspaceActiveSpaceDidChangeNotification}) {
        m_observerArray.append(
            ZRNotificationCenter::defaultCenter().addObserver(name, nullptr, [this, name](const ZRNotification& n) {
                // Read at delivery, so a callback set or replaced after construction is used; with
                // none set nothing happens.
                if (m_callback)
                    m_callback(name, n);
            }));
    }
}

SystemService::~SystemService()
{
    // The lambdas capture this, so none may stay registered once the object is gone.
    for (const ZRNotificationCenter::Token token : m_observerArray)
        ZRNotificationCenter::defaultCenter().removeObserver(token);
    enableSystemSleep();
}

bool SystemService::disableSystemSleep()
{
    // 1. One assertion at a time.
    if (m_displaySleepAssertionID != 0)
        return false;
    // 2.
    m_displaySleepAssertionID = m_inhibitor.inhibit(HostResources::applicationDisplayName(),
                                                    QStringLiteral("Recording the screen"));
    // 3.
    return m_displaySleepAssertionID != 0;
}

bool SystemService::enableSystemSleep()
{
    if (m_displaySleepAssertionID != 0) {
        m_inhibitor.release(m_displaySleepAssertionID);
        // Back to 0, or the next disableSystemSleep would refuse.
        m_displaySleepAssertionID = 0;
    }
    return true;
}
