#pragma once
// Hears system sleep and wake (logind's PrepareForSleep on the system bus) and changes
// of the current desktop (_NET_CURRENT_DESKTOP on the root window), and posts
// ZRWorkspaceWillSleepNotification, ZRWorkspaceDidWakeNotification and
// ZRWorkspaceActiveSpaceDidChangeNotification with this monitor as the sender.
// Main thread; the creator owns it. Without a system bus or an X display, the part
// that is missing logs one line and stays silent.
#include <QDBusConnection>
#include <QObject>

class WorkspaceMonitor : public QObject {
    Q_OBJECT
public:
    // The process's monitor, started on first use and never destroyed.
    static WorkspaceMonitor* shared();

    // `systemBus` is where logind is asked (tests hand in a private bus).
    explicit WorkspaceMonitor(const QDBusConnection& systemBus, QObject* parent = nullptr);
    ~WorkspaceMonitor() override;

    bool watchesSleep() const { return m_watchesSleep; }
    bool watchesDesktops() const { return m_xHandler != 0; }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void currentDesktopMayHaveChanged();

    QDBusConnection m_systemBus;
    bool m_watchesSleep = false;
    int m_xHandler = 0;
    long m_currentDesktop = -1; // -1: unknown or unset
};
