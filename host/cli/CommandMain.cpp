// Entry of the command module: picks the command and gives it an application object.
#include "CommandRegistry.h"
#include "DisplayProbe.h"

#include "Platform/Foundation/Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" __attribute__((visibility("default"))) int zarkon_command_main(int argc, char** argv)
{
    const QString name = QString::fromLocal8Bit(argv[1]);
    const CliCommand* command = CommandRegistry::find(name);
    if (!command) {
        std::fprintf(stderr, "zarkon: unknown command '%s' (see 'zarkon --help')\n", argv[1]);
        return 2;
    }
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Commands that touch the X server open their own connection; a GUI application
    // object is made only when the display answers, so `library` works without one
    // and a stale $DISPLAY cannot abort the toolkit.
    int appArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    if (displayIsReachable())
        app = std::make_unique<QApplication>(appArgc, argv);
    else
        app = std::make_unique<QCoreApplication>(appArgc, argv);
    // Engine lines go to the log file, never the terminal (--verbose adds standard error).
    // Without a usable file they stay on standard error.
    zr::logToFile(zr::defaultLogFilePath(), command->startsNewLog, false);
    const int code = command->run(arguments);
    zr::closeLogFile();
    return code;
}
