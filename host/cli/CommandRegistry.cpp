#include "CommandRegistry.h"

#include <QCoreApplication>
#include <cstdio>
#include <vector>

namespace {
std::vector<CliCommand>& commands()
{
    static std::vector<CliCommand> list;
    return list;
}
} // namespace

bool CommandRegistry::add(const CliCommand& command)
{
    commands().push_back(command);
    return true;
}

const CliCommand* CommandRegistry::find(const QString& name)
{
    for (const CliCommand& c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

void CommandRegistry::printError(const QString& commandName, const QString& message)
{
    std::fprintf(stderr, "zarkon %s: %s\n", qPrintable(commandName), qPrintable(message));
}

int CommandRegistry::parse(QCommandLineParser& parser, const QString& commandName, const QString& description,
                           const QStringList& arguments, int positionalAllowed)
{
    parser.setApplicationDescription(description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    QStringList full = arguments;
    full.prepend(QStringLiteral("zarkon ") + commandName);
    if (!parser.parse(full)) {
        printError(commandName, parser.errorText() + QStringLiteral(" (see 'zarkon ") + commandName + QStringLiteral(" --help')"));
        return 2;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Qt names the program in the first line; name the command too.
        const qsizetype eol = text.indexOf(QLatin1Char('\n'));
        text.replace(0, eol, QStringLiteral("Usage: zarkon %1 [options]").arg(commandName));
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.positionalArguments().size() > positionalAllowed) {
        printError(commandName, QStringLiteral("unexpected argument '%1' (see 'zarkon %2 --help')")
                                    .arg(parser.positionalArguments().value(positionalAllowed), commandName));
        return 2;
    }
    return -1;
}
