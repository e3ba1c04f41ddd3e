/*
 * Answers questions about PulseAudio sources by turning the library's callbacks into blocking
 * calls. A caller takes the main loop's lock, the context is connected if need be, an operation is
 * started and the caller sleeps in waitFor; callbacks on the loop's thread fill a query on the
 * caller's stack and signal it. Source removals take another path: a subscription keeps a table of
 * sources by index and passes the lost one to the registered function. Context, last error and
 * table are shared state under the loop's lock, which the loop's thread holds while it runs
 * callbacks.
 */
#include "Platform/Audio/PulseConnection.h"

#include "Platform/Foundation/Log.h"

#include <QHash>
#include <pulse/pulseaudio.h>

namespace {

// Stays set after the connection is made, so a server that goes away also wakes a thread sleeping
// in waitFor.
void signalOnStateChange(pa_context*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Runs one query and waits, lock held, until its callbacks are done.
void waitFor(pa_threaded_mainloop* mainloop, pa_operation* operation)
{
    if (!operation)
        return;
    // The wait releases the lock while it sleeps, which lets the loop's thread run the callbacks.
    // A wake-up may come from another signal, such as the one sent per listed source, so the
    // operation's state is checked again each time.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(mainloop);
    pa_operation_unref(operation);
}

struct SourceQuery {
    pa_threaded_mainloop* mainloop;
    QList<PulseSourceInfo> sources;
};

PulseSourceInfo sourceInfoOf(const pa_source_info* info)
{
    PulseSourceInfo source;
    source.name = QString::fromUtf8(info->name);
    source.description = QString::fromUtf8(info->description ? info->description : info->name);
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    source.sampleRate = int(info->sample_spec.rate);
    source.channels = int(info->sample_spec.channels);
    return source;
}

void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    // eol is 0 for an entry, positive at the end of the list and negative on an error; info is
    // used only for an entry.
    if (eol == 0 && info)
        query->sources.append(sourceInfoOf(info));
    pa_threaded_mainloop_signal(query->mainloop, 0);
}

struct ServerQuery {
    pa_threaded_mainloop* mainloop;
    std::optional<QString> defaultSource;
};

void collectServer(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<ServerQuery*>(userdata);
    if (info && info->default_source_name)
        query->defaultSource = QString::fromUtf8(info->default_source_name);
    pa_threaded_mainloop_signal(query->mainloop, 0);
}

} // namespace

// Sources by index, so that a removal (which names only the index) can say which one went.
struct PulseConnection::Watch {
    std::function<void(const PulseSourceInfo&)> removed;
    QHash<uint32_t, PulseSourceInfo> sources;
};

namespace {

void rememberSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    if (eol == 0 && info)
        static_cast<PulseConnection::Watch*>(userdata)->sources.insert(info->index, sourceInfoOf(info));
}

void onSubscriptionEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata)
{
    auto* watch = static_cast<PulseConnection::Watch*>(userdata);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW:
        // The event carries only an index, so name and description are asked for now, while the
        // source exists; after its removal the server could not tell them.
        if (pa_operation* operation = pa_context_get_source_info_by_index(context, index, rememberSource, watch))
            pa_operation_unref(operation);
        break;
    case PA_SUBSCRIPTION_EVENT_REMOVE: {
        const auto it = watch->sources.find(index);
        if (it == watch->sources.end())
            break;
        // Copied out before the erase, which invalidates the iterator; the table is already up to
        // date when the handler runs. The handler is on the loop's thread, where lockedContext()
        // gives null.
        const PulseSourceInfo source = it.value();
        watch->sources.erase(it);
        if (watch->removed)
            watch->removed(source);
        break;
    }
    default:
        break;
    }
}
} // namespace

PulseConnection& PulseConnection::shared()
{
    // Never destroyed: streams may still be closing while the process exits.
    static PulseConnection* connection = new PulseConnection();
    return *connection;
}

PulseConnection::PulseConnection()
{
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop) {
        pa_threaded_mainloop_set_name(m_mainloop, "zr.pulse");
        if (pa_threaded_mainloop_start(m_mainloop) < 0) {
            pa_threaded_mainloop_free(m_mainloop);
            m_mainloop = nullptr;
        }
    }
}

bool PulseConnection::ensureConnectedLocked()
{
    if (m_context) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (PA_CONTEXT_IS_GOOD(state))
            return false; // still connecting elsewhere: cannot happen, calls are serialised by the lock
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Zarkon");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, signalOnStateChange, m_mainloop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        noteConnectionFailureLocked();
        pa_context_unref(m_context);
        m_context = nullptr;
        return false;
    }
    // Each state change signals the loop, so this passes through the connecting states until ready
    // or failed. Subscribing here covers every new connection, the first as well as later ones.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            m_lastError.clear();
            m_failureLogged = false;
            subscribeLocked();
            return true;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            noteConnectionFailureLocked();
            pa_context_unref(m_context);
            m_context = nullptr;
            return false;
        }
        pa_threaded_mainloop_wait(m_mainloop);
    }
}

void PulseConnection::noteConnectionFailureLocked()
{
    m_lastError = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
    // A microphone waiting for its server asks twice a second: one line per outage.
    if (!m_failureLogged)
        zrLog("%s  cannot connect to PulseAudio: %s", "ensureConnected", qPrintable(m_lastError));
    m_failureLogged = true;
}

pa_context* PulseConnection::lockedContext()
{
    // The loop's own thread may not take this lock, and waiting there would stop the very
    // callbacks being waited for.
    if (!m_mainloop || pa_threaded_mainloop_in_thread(m_mainloop))
        return nullptr;
    pa_threaded_mainloop_lock(m_mainloop);
    if (ensureConnectedLocked())
        return m_context;
    pa_threaded_mainloop_unlock(m_mainloop);
    return nullptr;
}

QString PulseConnection::connectionProblem()
{
    if (!m_mainloop)
        return QStringLiteral("cannot start the PulseAudio client");
    if (pa_threaded_mainloop_in_thread(m_mainloop))
        return {};
    pa_threaded_mainloop_lock(m_mainloop);
    QString problem;
    if (!ensureConnectedLocked())
        problem = m_lastError.isEmpty() ? QStringLiteral("cannot connect to PulseAudio") : m_lastError;
    pa_threaded_mainloop_unlock(m_mainloop);
    return problem;
}

void PulseConnection::unlock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

QList<PulseSourceInfo> PulseConnection::sources()
{
    pa_context* context = lockedContext();
    if (!context)
        return {};
    // The query lives on this stack; waitFor returns only once the operation is over, so no
    // callback can reach it afterwards.
    SourceQuery query{m_mainloop, {}};
    waitFor(m_mainloop, pa_context_get_source_info_list(context, collectSource, &query));
    unlock();
    return query.sources;
}

std::optional<PulseSourceInfo> PulseConnection::source(const QString& name)
{
    pa_context* context = lockedContext();
    if (!context)
        return std::nullopt;
    SourceQuery query{m_mainloop, {}};
    const QByteArray utf8 = name.toUtf8();
    waitFor(m_mainloop, pa_context_get_source_info_by_name(context, utf8.constData(), collectSource, &query));
    unlock();
    // The server also understands special names such as @DEFAULT_SOURCE@ and answers with the
    // source's real name; the comparison keeps only an exact match.
    for (const auto& source : query.sources) {
        if (source.name == name)
            return source;
    }
    return std::nullopt;
}

void PulseConnection::subscribeLocked()
{
    if (!m_watch || !m_context)
        return;
    // Indexes belong to one server run, so old entries could name the wrong source.
    m_watch->sources.clear();
    pa_context_set_subscribe_callback(m_context, onSubscriptionEvent, m_watch);
    if (pa_operation* operation = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
        pa_operation_unref(operation);
    // Listed after subscribing: a source that appears in between is reported by event, by list or
    // by both, and both write the same entry. Neither operation is awaited; unref only gives up
    // this side's reference.
    if (pa_operation* operation = pa_context_get_source_info_list(m_context, rememberSource, m_watch))
        pa_operation_unref(operation);
}

void PulseConnection::watchSourceRemovals(std::function<void(const PulseSourceInfo& source)> removed)
{
    if (!m_mainloop || pa_threaded_mainloop_in_thread(m_mainloop))
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    const bool first = !m_watch;
    if (first)
        m_watch = new Watch; // lives as long as the connection: never freed
    m_watch->removed = std::move(removed);
    // Read before connecting, because a fresh connection subscribes by itself once m_watch is set.
    // Only a first watcher on a context that was already ready needs the explicit call; a later
    // watcher just replaces the function in the existing Watch.
    const bool wasReady = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (ensureConnectedLocked() && wasReady && first)
        subscribeLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
}

std::optional<QString> PulseConnection::defaultSourceName()
{
    pa_context* context = lockedContext();
    if (!context)
        return std::nullopt;
    ServerQuery query{m_mainloop, std::nullopt};
    waitFor(m_mainloop, pa_context_get_server_info(context, collectServer, &query));
    unlock();
    return query.defaultSource;
}
