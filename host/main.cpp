// zarkon: the screen recorder a person starts, and its command line.
#include "DisplayProbe.h"
#include "FrameworkLoader.h"
#include "HostApplication.h"
#include "HostBusService.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kUsageHead =
    "Usage: zarkon [COMMAND [OPTIONS]]\n"
    "\n"
    "Without a command, starts the recorder's floating control panel; when Zarkon already\n"
    "runs in this session, brings its panel to the front instead.\n"
    "\n"
    "Commands:\n";
// Only when the command module cannot be loaded (it lists its own commands).
constexpr const char* kCommandsFallback =
    "  record      record the screen, the microphone or a camera into a file\n"
    "  screenshot  save a PNG image of a display or a region\n"
    "  devices     list microphones and cameras\n"
    "  displays    list the displays\n"
    "  library     list the recorded media, newest first\n";
constexpr const char* kUsageTail =
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "  --version   show the version of zarkon and of its framework\n"
    "  --action <ACTION>\n"
    "              run an action of the panel, in the Zarkon that already runs (else in\n"
    "              a new one): new-recording, stop-recording, pause-resume, screenshot,\n"
    "              select-region, show-panel, quit (asks first while recording)\n"
    "\n"
    "Run 'zarkon COMMAND --help' for the options of a command.\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    failed (the message on standard error says why)\n"
    "  2    usage error: an unknown command or option, or a value out of range\n"
    "\n"
    "Log file:\n"
    "  The engine's log lines go to ~/.local/state/io.zarkon.Zarkon/zarkon.log\n"
    "  ($XDG_STATE_HOME/io.zarkon.Zarkon/zarkon.log when XDG_STATE_HOME is set);\n"
    "  the last five earlier ones are kept as zarkon.log.1 to zarkon.log.5.\n";

int printUsage()
{
    FrameworkLoader framework;
    const char* commands = framework.loadCommands() && framework.commandList ? framework.commandList() : kCommandsFallback;
    std::fputs(kUsageHead, stdout);
    std::fputs(commands, stdout);
    std::fputs(kUsageTail, stdout);
    return 0;
}

int printVersion()
{
    FrameworkLoader framework;
    const QString version = framework.frameworkVersion();
    if (version.isEmpty())
        std::printf("zarkon %s (framework not loaded: %s)\n", ZARKON_VERSION, qPrintable(framework.error()));
    else
        std::printf("zarkon %s (framework %s)\n", ZARKON_VERSION, qPrintable(version));
    return 0;
}

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("zarkon"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zarkon.io"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zarkon"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.zarkon.Zarkon"));
}

int runCommand(int argc, char** argv)
{
    FrameworkLoader framework;
    if (!framework.loadCommands()) {
        std::fprintf(stderr, "zarkon: cannot load the command module: %s\n", qPrintable(framework.error()));
        return 1;
    }
    setIdentity();
    return framework.commandMain(argc, argv);
}

int runApplication(int argc, char** argv, const QString& action)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "zarkon: no X display (DISPLAY is not set); the command line works without one, see 'zarkon --help'\n");
        return 1;
    }
    if (!displayIsReachable()) {
        std::fprintf(stderr, "zarkon: cannot connect to the X display '%s'; the command line works without one, see 'zarkon --help'\n", display);
        return 1;
    }
    setIdentity();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    FrameworkLoader framework;
    // One Zarkon per session: a later start hands its action to the running one.
    HostBusService bus(framework);
    const HostBusService::Claim claim = bus.claim();
    if (claim == HostBusService::Claim::OwnedByAnother) {
        QString error;
        if (HostBusService::forward(action.isEmpty() ? QStringLiteral("show-panel") : action, &error))
            return 0;
        std::fprintf(stderr, "zarkon: the Zarkon that runs in this session did not answer: %s\n", qPrintable(error));
        return 1;
    }
    // No Zarkon runs here: there is nothing to quit.
    if (action == QLatin1String("quit"))
        return 0;
    if (!framework.loadFramework()) {
        std::fprintf(stderr, "zarkon: cannot load the framework: %s\n", qPrintable(framework.error()));
        return 1;
    }
    HostApplication host(framework);
    host.start();
    bus.setQuitHandler([&host] { host.quit(); });
    if (!action.isEmpty() && framework.performAction) {
        const QByteArray name = action.toUtf8();
        QTimer::singleShot(0, &app, [&framework, name] { framework.performAction(name.constData()); });
    }
    return app.exec();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2) {
        const char* first = argv[1];
        if (!std::strcmp(first, "--help") || !std::strcmp(first, "-h"))
            return printUsage();
        if (!std::strcmp(first, "--version"))
            return printVersion();
        if (!std::strcmp(first, "--action") || !std::strncmp(first, "--action=", 9)) {
            const bool joined = first[8] == '=';
            if ((!joined && argc != 3) || (joined && argc != 2)) {
                std::fprintf(stderr, "zarkon: --action takes one action name and nothing else (see 'zarkon --help')\n");
                return 2;
            }
            const QString action = QString::fromUtf8(joined ? first + 9 : argv[2]);
            if (!HostBusService::isAction(action)) {
                std::fprintf(stderr, "zarkon: unknown action '%s' (see 'zarkon --help')\n", qPrintable(action));
                return 2;
            }
            return runApplication(1, argv, action);
        }
        if (first[0] == '-') {
            std::fprintf(stderr, "zarkon: unknown option '%s' (see 'zarkon --help')\n", first);
            return 2;
        }
        return runCommand(argc, argv);
    }
    return runApplication(argc, argv, QString());
}
