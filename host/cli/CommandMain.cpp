// Entry of the command module: picks the command and gives it an application object.
#include "CommandRegistry.h"
#include "DisplayProbe.h"

#include "Platform/Foundation/Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

// "  name        summary" lines for the host's overall help.
extern "C" __attribute__((visibility("default"))) const char* zarkon_command_list()
{
    static const QByteArray text = [] {
        QByteArray lines;
        for (const CliCommand& c : CommandRegistry::all())
            lines += QStringLiteral("  %1  %2\n").arg(QLatin1String(c.name), -10).arg(QLatin1String(c.summary)).toUtf8();
        return lines;
    }();
    return text.constData();
}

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
    // Unless the command shows a window (choosing a region with the pointer), the toolkit
    // keeps off the X server: its connection would end the process the moment the server
    // goes away, before a recording could finish its file (the engine's own connections
    // survive that).
    int appArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    if (displayIsReachable()) {
        const bool showsWindows = name == QLatin1String("select") || arguments.contains(QStringLiteral("--select"));
        if (!showsWindows)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(appArgc, argv);
    }
    else {
        app = std::make_unique<QCoreApplication>(appArgc, argv);
    }
    // Engine lines go to the log file, never the terminal (--verbose adds standard error).
    // Without a usable file they stay on standard error.
    zr::logToFile(zr::defaultLogFilePath(), command->startsNewLog, false);
    const int code = command->run(arguments);
    zr::closeLogFile();
    return code;
}
