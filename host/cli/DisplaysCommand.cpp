// `zarkon displays`: the displays the framework sees, one line each.
#include "CommandRegistry.h"

#include "Platform/X11/Screen.h"
#include "Platform/X11/XConnection.h"

#include <QCommandLineParser>
#include <cstdio>

namespace {
// Both ways of having no display are told apart before the screens are asked for, and each ends
// with exit code 1 and its own message.
int runDisplays(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QString description = QStringLiteral(
        "List the displays, one line each, fields separated by tabs:\n"
        "  <id> <name> <x>,<y> <width>x<height> <scale> [main]\n"
        "id: the display id used by the other commands and the settings; name: the monitor's\n"
        "product name, or '-' when it reports none; the frame is in X's pixel space (origin at\n"
        "the top-left corner of the desktop, y down); scale: pixels per point; 'main' marks the\n"
        "primary display.");
    const int parsed = CommandRegistry::parse(parser, QStringLiteral("displays"), description, arguments,
                                              CommandRegistry::exitStatusHelp());
    if (parsed >= 0)
        return parsed;

    const QByteArray display = qgetenv("DISPLAY");
    // An unset and an empty DISPLAY both arrive as an empty byte array, so one message covers
    // them.
    if (display.isEmpty()) {
        CommandRegistry::printError(QStringLiteral("displays"), QStringLiteral("no X display (DISPLAY is not set)"));
        return 1;
    }
    if (!XConnection::display()) {
        CommandRegistry::printError(QStringLiteral("displays"), QStringLiteral("cannot open the X display '%1'")
                                                                    .arg(QString::fromLocal8Bit(display)));
        return 1;
    }
    const QList<Screen> screens = Screen::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const Screen& s = screens[i];
        const QRect g = s.xGeometry();
        const QString name = s.displayName().value_or(QStringLiteral("-"));
        // The main mark depends on the position alone: index 0 gets it, so the list has to keep
        // the primary display first. The last format takes the mark with its own leading tab,
        // which leaves no empty field on the other lines.
        std::printf("%u\t%s\t%d,%d %dx%d\t%g%s\n", s.displayId(), qPrintable(name), g.x(), g.y(), g.width(), g.height(),
                    s.backingScaleFactor(), i == 0 ? "\tmain" : "");
    }
    return 0;
}
} // namespace

// Registered with ZR_COMMAND, so startsNewLog stays false and a listing adds to the current log
// file.
ZR_COMMAND("displays", "list the displays", runDisplays);
