// `zarkon recover [DIR]`: finishes the recordings that a killed or crashed recorder left
// unfinished in the library's output folders (and in DIR), enters them in the library and
// prints one line for each. Exit 1 when one of them could not be recovered.
#include "CommandRegistry.h"

#include "Common/ZRRecordingRecovery.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

namespace {
const QString kCommand = QStringLiteral("recover");

int runRecover(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument("DIR", "Also look in this folder.", "[DIR]");
    const int parsed = CommandRegistry::parse(parser, kCommand,
                                              QStringLiteral("Finish recordings that were cut off by a crash, a kill or "
                                                             "a power cut, and add them to the library."),
                                              arguments, CommandRegistry::exitStatusHelp(), 1);
    if (parsed >= 0)
        return parsed;
    const QStringList folders = parser.positionalArguments();
    if (!folders.isEmpty() && !QFileInfo(folders.first()).isDir()) {
        CommandRegistry::printError(kCommand, QStringLiteral("'%1' is not a folder").arg(folders.first()));
        return 1;
    }
    int status = 0;
    for (const ZRRecordingRecovery::Outcome& outcome :
         [&] { auto o = ZRRecordingRecovery::recover(ZRRecordingRecovery::directories(folders)); ZRRecordingRecovery::enter(o); return o; }()) {
        std::printf("%s\n", qPrintable(outcome.line));
        if (!outcome.recovered && outcome.line.startsWith(QLatin1String("could not")))
            status = 1;
    }
    return status;
}
} // namespace

ZR_COMMAND("recover", "finish recordings cut off by a crash or a kill", runRecover);
