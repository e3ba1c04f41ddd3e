#pragma once
// The process's one PulseAudio client: a threaded main loop and context, connected on first
// use and reconnected after the server goes away. Any thread may call; calls wait for the
// server's answer (a few ms) but never run on the main loop's own thread.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;

struct PulseSourceInfo {
    QString name;          // unique: the source's name
    QString description;   // for people
    bool isMonitor = false;
    int sampleRate = 0;
    int channels = 0;
};

class PulseConnection {
public:
    static PulseConnection& shared();

    // The sources of the server; empty when there is no server.
    QList<PulseSourceInfo> sources();
    // Why there is no server to talk to (PulseAudio's own words, "Connection refused"); empty
    // when connected. Tries to connect.
    QString connectionProblem();
    // The server's default source name; none without a server.
    std::optional<QString> defaultSourceName();
    // The source with that exact name; none when absent or without a server.
    std::optional<PulseSourceInfo> source(const QString& name);

    // Locks the main loop and returns the context when connected (null otherwise: then the
    // lock is not held). unlock() must follow a non-null result.
    pa_context* lockedContext();
    void unlock();
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }

    // Calls `removed` (on the PulseAudio loop's thread) with each source that goes away, also
    // after a reconnection. One watcher; a later call replaces it. Connects now if it can.
    void watchSourceRemovals(std::function<void(const PulseSourceInfo& source)> removed);

    struct Watch; // the subscription's state, used by the PulseAudio callbacks

private:
    PulseConnection();
    bool ensureConnectedLocked();
    void subscribeLocked();
    Watch* m_watch = nullptr;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    void noteConnectionFailureLocked();
    QString m_lastError; // under the main loop's lock
    bool m_failureLogged = false; // since the last good connection, under the lock
};
