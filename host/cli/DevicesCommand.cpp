// `zarkon devices`: the microphones and cameras that recordings can use, one line each.
#include "CommandRegistry.h"

#include "Platform/Capture/CaptureDevice.h"

#include <QCommandLineParser>
#include <cstdio>

namespace {

int runDevices(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QString description = QStringLiteral(
        "List the microphones and cameras, one line each, fields separated by tabs:\n"
        "  <kind> <unique id> <name> [default]\n"
        "kind: 'microphone' or 'camera'; the unique id is what 'zarkon record --mic' and '--webcam' take.");
    const int parsed = CommandRegistry::parse(parser, QStringLiteral("devices"), description, arguments);
    if (parsed >= 0)
        return parsed;

    const struct {
        CaptureMediaType type;
        const char* kind;
    } kinds[] = {{CaptureMediaType::Audio, "microphone"}, {CaptureMediaType::Video, "camera"}};
    for (const auto& k : kinds) {
        const std::optional<CaptureDevice> fallback = CaptureDevice::defaultDeviceWithMediaType(k.type);
        for (const CaptureDevice& device : CaptureDevice::devicesWithMediaType(k.type)) {
            const bool isDefault = fallback && fallback->uniqueID() == device.uniqueID();
            std::printf("%s\t%s\t%s%s\n", k.kind, qPrintable(device.uniqueID()), qPrintable(device.localizedName()),
                        isDefault ? "\tdefault" : "");
        }
    }
    return 0;
}

} // namespace

ZR_COMMAND("devices", "list microphones and cameras", runDevices);
