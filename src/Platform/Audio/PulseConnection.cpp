#include "Platform/Audio/PulseConnection.h"

struct PulseConnection::Watchers {};

PulseConnection& PulseConnection::shared()
{
    static PulseConnection* connection = new PulseConnection();
    return *connection;
}

PulseConnection::PulseConnection() = default;
QList<PulseSourceInfo> PulseConnection::sources() { return {}; }
std::optional<QString> PulseConnection::defaultSourceName() { return std::nullopt; }
pa_context* PulseConnection::lockedContext() { return nullptr; }
void PulseConnection::unlock() {}
int PulseConnection::addSourceRemovedHandler(const QString&, std::function<void()>) { return 0; }
void PulseConnection::removeSourceRemovedHandler(int) {}
bool PulseConnection::ensureConnectedLocked() { return false; }
