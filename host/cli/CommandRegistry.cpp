#include "CommandRegistry.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdio>
#include <vector>

namespace {
std::vector<CliCommand>& commands()
{
    static std::vector<CliCommand> list;
    return list;
}

QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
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

int CommandRegistry::usageError(const QString& commandName, const QString& message)
{
    printError(commandName, message + QStringLiteral(" (see 'zarkon %1 --help')").arg(commandName));
    return 2;
}

QString CommandRegistry::parserErrorText(const QCommandLineParser& parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option '%1'").arg(dashed(unknown.first()));
    const QString text = parser.errorText();
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.+)'\\.$"));
    if (const auto m = missing.match(text); m.hasMatch())
        return QStringLiteral("%1 needs a value").arg(m.captured(1));
    if (const auto m = unexpected.match(text); m.hasMatch())
        return QStringLiteral("%1 takes no value").arg(m.captured(1));
    // Anything else Qt may say, in the same style: lower case, no full stop.
    QString plain = text;
    if (plain.endsWith(QLatin1Char('.')))
        plain.chop(1);
    if (!plain.isEmpty())
        plain[0] = plain[0].toLower();
    return plain;
}

int CommandRegistry::parse(QCommandLineParser& parser, const QString& commandName, const QString& description,
                           const QStringList& arguments, const QString& epilogue)
{
    parser.setApplicationDescription(description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    QStringList full = arguments;
    full.prepend(QStringLiteral("zarkon ") + commandName);
    if (!parser.parse(full))
        return usageError(commandName, parserErrorText(parser));
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Qt names the program in the first line; name the command too.
        const qsizetype eol = text.indexOf(QLatin1Char('\n'));
        text.replace(0, eol, QStringLiteral("Usage: zarkon %1 [options]").arg(commandName));
        if (!epilogue.isEmpty()) {
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            text += QLatin1Char('\n') + epilogue;
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
        }
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(commandName, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    return -1;
}

QString CommandRegistry::exitStatusHelp(bool withAbort)
{
    QString text = QStringLiteral("Exit status:\n"
                                  "  0    done\n"
                                  "  1    failed (the message on standard error says why)\n"
                                  "  2    usage error: an unknown option or a value out of range\n");
    if (withAbort)
        text += QStringLiteral("  130  aborted by a third Ctrl-C while the file was being finished\n");
    return text;
}

QString CommandRegistry::logFileHelp()
{
    return QStringLiteral("Log file:\n"
                          "  The engine's log lines go to ~/.local/state/io.zarkon.Zarkon/zarkon.log\n"
                          "  ($XDG_STATE_HOME/io.zarkon.Zarkon/zarkon.log when XDG_STATE_HOME is set);\n"
                          "  the last five earlier ones are kept as zarkon.log.1 to zarkon.log.5.\n");
}
