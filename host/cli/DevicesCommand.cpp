// `zarkon devices`: the microphones and cameras that recordings can use, one line each.
#include "CommandRegistry.h"

#include "Platform/Capture/CaptureDevice.h"

#include <QCommandLineParser>
#include <cstdio>

namespace {

// Lists the microphones before the cameras and holds back a sound server problem until the cameras
// are printed, so the output is still usable when the exit code is 1.
int runDevices(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QString description = QStringLiteral(
        "List the microphones and cameras, one line each, fields separated by tabs:\n"
        "  <kind> <unique id> <name> [default]\n"
        "kind: 'microphone' or 'camera'; the unique id is what 'zarkon record --mic' and '--webcam' take.\n"
        "Without a sound server the cameras are listed and the command fails with \"no sound server: ...\".");
    const int parsed = CommandRegistry::parse(parser, QStringLiteral("devices"), description, arguments,
                                              CommandRegistry::exitStatusHelp());
    if (parsed >= 0)
        return parsed;

    // Without a sound server there is no microphone to list; the cameras still are.
    const QString soundProblem = CaptureDevice::soundServerProblem();
    const struct {
        CaptureMediaType type;
        const char* kind;
    } kinds[] = {{CaptureMediaType::Audio, "microphone"}, {CaptureMediaType::Video, "camera"}};
    for (const auto& k : kinds) {
        if (k.type == CaptureMediaType::Audio && !soundProblem.isEmpty())
            continue;
        // The default is fetched once per kind and matched by unique id. Without a default device
        // the optional is empty and no line of that kind gets the fourth field.
        const std::optional<CaptureDevice> fallback = CaptureDevice::defaultDeviceWithMediaType(k.type);
        for (const CaptureDevice& device : CaptureDevice::devicesWithMediaType(k.type)) {
            const bool isDefault = fallback && fallback->uniqueID() == device.uniqueID();
            std::printf("%s\t%s\t%s%s\n", k.kind, qPrintable(device.uniqueID()), qPrintable(device.localizedName()),
                        isDefault ? "\tdefault" : "");
        }
    }
    if (!soundProblem.isEmpty()) {
        // Standard output is buffered when it goes to a pipe or a file and standard error is not.
        // Flushing first keeps the camera lines ahead of the error when both end up in the same
        // place.
        std::fflush(stdout);
        CommandRegistry::printError(QStringLiteral("devices"), QStringLiteral("no sound server: %1").arg(soundProblem));
        return 1;
    }
    return 0;
}

} // namespace

ZR_COMMAND("devices", "list microphones and cameras", runDevices);
