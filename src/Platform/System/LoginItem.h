#pragma once
// Start at login: an XDG autostart entry $XDG_CONFIG_HOME/autostart/<identifier>.desktop
// (default ~/.config/autostart) that starts the given program. Any thread; blocking file
// I/O only. setEnabled() reports success; on failure nothing is left half-written.
#include <QString>

namespace LoginItem {
// The identifier of the entry the framework switches: the application id.
QString defaultIdentifier();
// The entry's path for an identifier.
QString autostartFile(const QString& identifier);
// Writes (enabled) or removes (disabled) the entry; `program` defaults to this process's
// executable. True when the entry is in the asked state afterwards.
bool setEnabled(const QString& identifier, bool enabled, const QString& program = QString());
// The entry exists.
bool isEnabled(const QString& identifier);
// The Exec= value for a program path, quoted by the desktop-entry rules.
QString execLine(const QString& program);
} // namespace LoginItem
