// `zarkon select`: the selection overlay; prints the chosen region as "DISPLAY X,Y,W,H",
// the form that `zarkon record --display DISPLAY --region X,Y,W,H` takes. Exit 1 on Escape.
#include "CaptureCommandOptions.h"
#include "CommandRegistry.h"
#include "RegionPicker.h"

#include <QCommandLineParser>
#include <cstdio>

namespace {

const QString kCommand = QStringLiteral("select");

int runSelect(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption display("display", "Choose on this display only (see 'zarkon displays'); default: every display.", "ID");
    parser.addOption(display);
    const int parsed = CommandRegistry::parse(
        parser, kCommand,
        QStringLiteral("Dim the displays and let you click a window or drag a rectangle; prints it as "
                       "'DISPLAY X,Y,W,H' (pixels from the display's top-left corner). Escape cancels (exit 1)."),
        arguments,
        QStringLiteral("Output:\n"
                       "  One line 'DISPLAY X,Y,W,H', e.g. '1 100,250,200,150', so that\n"
                       "  zarkon record --display DISPLAY --region X,Y,W,H records it.\n\n"
                       "Exit status:\n"
                       "  0    a region was chosen\n"
                       "  1    cancelled with Escape, or failed (the message on standard error says why)\n"
                       "  2    usage error: an unknown option or a value out of range\n"));
    if (parsed >= 0)
        return parsed;
    QString error;
    if (!CaptureCommandOptions::checkDisplay(&error)) {
        CommandRegistry::printError(kCommand, error);
        return 1;
    }
    std::optional<quint32> displayId;
    if (parser.isSet(display)) {
        bool ok = false;
        displayId = parser.value(display).toUInt(&ok);
        if (!ok)
            return CommandRegistry::usageError(kCommand, QStringLiteral("--display wants a display id, not '%1'").arg(parser.value(display)));
    }
    RegionPicker::Choice choice;
    switch (RegionPicker::pick(displayId, &choice, &error)) {
    case RegionPicker::Outcome::Chosen:
        std::printf("%s\n", qPrintable(RegionPicker::describe(choice)));
        return 0;
    case RegionPicker::Outcome::Cancelled:
        CommandRegistry::printError(kCommand, QStringLiteral("cancelled"));
        return 1;
    case RegionPicker::Outcome::Failed:
        break;
    }
    CommandRegistry::printError(kCommand, error);
    return 1;
}

} // namespace

ZR_COMMAND("select", "choose a region of the screen with the pointer and print it", runSelect);
