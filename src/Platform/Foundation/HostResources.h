#pragma once
// What the framework reads from its host: identity, strings table, named images.
// Main thread for the image lookup; the rest is safe from any thread.
#include <QImage>
#include <QString>

namespace HostResources {
// Reverse-DNS application id ("io.zarkon.Zarkon"): names the settings, data and cache folders.
QString applicationId();
// The name shown to people ("Zarkon").
QString applicationDisplayName();
// The host's text for an IDS_ key; empty when the key is missing.
QString localizedString(const QString& key);
// `imageNamed:bundle:`. Without a bundle: the host's ":/images/<name>.png" (the @2x file
// when it exists and the screen is high-density), else ":/images/<name>.svg" rendered at
// the display's scale (its device-pixel ratio set to match). With a bundle (a resource
// prefix such as ":/Zarkon"), only that bundle is searched. Null image when not found.
QImage imageNamed(const QString& name, const QString* bundle = nullptr);
} // namespace HostResources
