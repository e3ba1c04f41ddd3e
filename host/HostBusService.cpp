/*
 * Lets one process per session own a bus name and carry out actions that other processes send it.
 * A starting process calls claim; if another already owns the name, forward looks the action up in
 * a table and calls the matching method on the owner. There the slot hands the action name to the
 * framework through perform, except Quit, which runs the handler set by the host. Action names
 * therefore appear both in the table and in the slots, and the two must agree.
 */
#include "HostBusService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {
struct ActionMethod {
    const char* action; // as the desktop file's actions and --action name it
    const char* method; // on the bus
};
// Each method must be spelled exactly like a scriptable slot of the class. It is sent as text, so
// a mismatch appears only at run time, as an error reply.
constexpr ActionMethod kActions[] = {
    {"show-panel", "ShowPanel"},
    {"new-recording", "StartRecording"},
    {"stop-recording", "StopRecording"},
    {"pause-resume", "PauseOrResumeRecording"},
    {"screenshot", "Screenshot"},
    {"select-region", "SelectRegion"},
    {"quit", "Quit"},
};

// Compares case-sensitively and returns null for an unknown action, which isAction and forward
// both rely on.
const char* methodOf(const QString& action)
{
    for (const ActionMethod& entry : kActions)
        if (action == QLatin1String(entry.action))
            return entry.method;
    return nullptr;
}
} // namespace

HostBusService::HostBusService(FrameworkLoader& framework, QObject* parent)
    : QObject(parent)
    , m_framework(framework)
{
}

bool HostBusService::isAction(const QString& action)
{
    return methodOf(action) != nullptr;
}

HostBusService::Claim HostBusService::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Claim::NoBus;
    // Exported before the name is ours, so no caller can find the name without the object.
    bus.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportScriptableSlots);
    // A name that is taken makes this fail at once instead of joining a queue, and once owned it
    // cannot be taken over by a later process.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        QLatin1String(kServiceName), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::Owned;
    // Without the name the object must not stay exported. A valid reply here means that the bus
    // answered but did not grant the name; an invalid one means the request itself failed, which
    // is treated as having no bus.
    bus.unregisterObject(QLatin1String(kObjectPath));
    return reply.isValid() ? Claim::OwnedByAnother : Claim::NoBus;
}

// Blocks until the owner replies. error must not be null, as each failure writes to it.
bool HostBusService::forward(const QString& action, QString* error)
{
    const char* method = methodOf(action);
    if (!method) {
        *error = QStringLiteral("unknown action '%1'").arg(action);
        return false;
    }
    // The service name is passed a second time as the interface, which matches the interface named
    // in the class's Q_CLASSINFO.
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kServiceName), QLatin1String(kObjectPath),
                                                       QLatin1String(kServiceName), QLatin1String(method));
    // The owner may be inside a modal dialog; it still answers from its nested event loop.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    // Covers a name without an owner as well as no answer within 10 seconds. The slots return
    // nothing, so a normal reply has no value to read.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        *error = reply.errorMessage();
        return false;
    }
    return true;
}

// performAction is an optional symbol and may be null even after a successful load; the action is
// then dropped and the caller still gets a normal reply.
void HostBusService::perform(const char* action)
{
    if (m_framework.performAction)
        m_framework.performAction(action);
}

void HostBusService::ShowPanel() { perform("show-panel"); }
void HostBusService::StartRecording() { perform("new-recording"); }
void HostBusService::StopRecording() { perform("stop-recording"); }
void HostBusService::PauseOrResumeRecording() { perform("pause-resume"); }
void HostBusService::Screenshot() { perform("screenshot"); }
void HostBusService::SelectRegion() { perform("select-region"); }

void HostBusService::Quit()
{
    // Empty until setQuitHandler is called, and calling an empty std::function throws.
    if (m_quit)
        m_quit();
}
