/*
 * Holds the list of commands and gives them common option parsing, help and error wording.
 * Commands enter through add, and find and all read the same list. A command hands its parser to
 * parse, which returns -1 to carry on or else the exit status to end with: 0 after printing help,
 * 2 after a usage error. When Qt's parser fails, parserErrorText rewrites its message and may
 * suggest the closest option, found by reading the parser's own help text.
 */
#include "CommandRegistry.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// The list is built on first use, so add also works from static initialisers in other source
// files, whose order is not fixed.
std::vector<CliCommand>& commands()
{
    static std::vector<CliCommand> list;
    return list;
}

// One letter gets a single dash and longer names get two: "h" becomes "-h", "region" becomes
// "--region".
QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Edits (insert, delete, change, swap two neighbours) that turn a into b.
int editDistance(const QString& a, const QString& b)
{
    const qsizetype n = a.size(), m = b.size();
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. Row 0 is
    // all inserts and column 0 all deletes, so the answer ends up in the last cell.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Counts a swap of neighbours as one edit: "dispaly" is 1 away from "display", where
            // two changes would make it 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// The option the user probably meant: the one a typo or two away, or the only one that starts
// with what was typed. The parser lists its options only in its help text.
QString closestOption(const QCommandLineParser& parser, const QString& typed)
{
    // Captures the long name without its dashes, so a help line starting "  -h, --help" gives
    // "help". The multiline option lets ^ match at each line and not just at the start of the
    // text. Names with capitals or digits are not captured whole.
    static const QRegularExpression optionLine(QStringLiteral("^  (?:-\\w, )?--([a-z][a-z-]*)"),
                                               QRegularExpression::MultilineOption);
    QStringList names;
    for (auto it = optionLine.globalMatch(parser.helpText()); it.hasNext();)
        names << it.next().captured(1);
    QString best;
    // Up to three typed characters allow one edit, longer input two; two edits in so short a word
    // would match almost anything.
    int bestDistance = typed.size() <= 3 ? 1 : 2;
    for (const QString& name : names) {
        const int distance = editDistance(typed, name);
        // The first match may be exactly at the limit, but after that only a strictly smaller
        // distance wins, so on a tie the option listed earlier in the help stays.
        if (distance <= bestDistance && (best.isEmpty() || distance < bestDistance)) {
            best = name;
            bestDistance = distance;
        }
    }
    if (best.isEmpty()) {
        // Catches abbreviations too far off for the edit limit: "reg" is 3 edits from "region" but
        // is still suggested if no other option starts that way. Two candidates or more give no
        // suggestion.
        QStringList prefixed;
        for (const QString& name : names)
            if (typed.size() >= 2 && name.startsWith(typed))
                prefixed << name;
        if (prefixed.size() == 1)
            best = prefixed.first();
    }
    return best.isEmpty() ? QString() : QStringLiteral("--") + best;
}
} // namespace

// Stores a copy and returns true in each case. Duplicate names are not checked for; find returns
// the one added first.
bool CommandRegistry::add(const CliCommand& command)
{
    commands().push_back(command);
    return true;
}

// The pointer refers into the list, so a later add can invalidate it when the vector grows.
const CliCommand* CommandRegistry::find(const QString& name)
{
    for (const CliCommand& c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

std::vector<CliCommand> CommandRegistry::all()
{
    // Making files first, then what lists and repairs; a command not named here comes last.
    static const QStringList order = {QStringLiteral("record"), QStringLiteral("screenshot"), QStringLiteral("select"),
                                      QStringLiteral("devices"), QStringLiteral("displays"), QStringLiteral("library"),
                                      QStringLiteral("recover")};
    // Sorts a copy, so the list itself keeps the order of registration.
    std::vector<CliCommand> list = commands();
    auto rank = [](const CliCommand& c) {
        const qsizetype at = order.indexOf(QLatin1String(c.name));
        // A name that is not listed ranks 7, one past the last listed one. Such commands tie with
        // each other and are then sorted by name.
        return at < 0 ? order.size() : at;
    };
    std::stable_sort(list.begin(), list.end(), [&](const CliCommand& a, const CliCommand& b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : std::strcmp(a.name, b.name) < 0;
    });
    return list;
}

void CommandRegistry::printError(const QString& commandName, const QString& message)
{
    std::fprintf(stderr, "zarkon %s: %s\n", qPrintable(commandName), qPrintable(message));
}

// Returns the exit status for a usage error, so a caller can print and return in one statement.
int CommandRegistry::usageError(const QString& commandName, const QString& message)
{
    printError(commandName, message + QStringLiteral(" (see 'zarkon %1 --help')").arg(commandName));
    return 2;
}

// Meant for a parser whose parse has just failed. Unknown options are looked at first, and only
// the first of them is reported.
QString CommandRegistry::parserErrorText(const QCommandLineParser& parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString suggestion = closestOption(parser, unknown.first());
        return QStringLiteral("unknown option '%1'%2")
            .arg(dashed(unknown.first()),
                 suggestion.isEmpty() ? QString() : QStringLiteral(" (did you mean '%1'?)").arg(suggestion));
    }
    const QString text = parser.errorText();
    // These match Qt's English wording; a message in any other form falls through to the general
    // case below. The quoted option already has its dashes, so it does not go through dashed.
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
    // An empty message has no first character to change.
    if (!plain.isEmpty())
        plain[0] = plain[0].toLower();
    return plain;
}

int CommandRegistry::parse(QCommandLineParser& parser, const QString& commandName, const QString& description,
                           const QStringList& arguments, int positionalAllowed)
{
    return parse(parser, commandName, description, arguments, QString(), positionalAllowed);
}

// The caller adds its own options before this call and leaves h and help free, since they are
// added here. A result of 0 or more means the command should end with that status.
int CommandRegistry::parse(QCommandLineParser& parser, const QString& commandName, const QString& description,
                           const QStringList& arguments, const QString& epilogue, int positionalAllowed)
{
    parser.setApplicationDescription(description);
    // Reads "-region" as "--region" instead of as a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    QStringList full = arguments;
    // Qt takes the first entry for the program name and skips it; without this the first real
    // argument would be lost.
    full.prepend(QStringLiteral("zarkon ") + commandName);
    // Comes before the help check, so an unknown option is reported even when --help is also
    // given.
    if (!parser.parse(full))
        return usageError(commandName, parserErrorText(parser));
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Qt names the program in the first line; name the command too.
        const qsizetype eol = text.indexOf(QLatin1Char('\n'));
        // The newline at eol is not replaced, so the rest of the help stays on its own lines.
        text.replace(0, eol, QStringLiteral("Usage: zarkon %1 [options]").arg(commandName));
        if (!epilogue.isEmpty()) {
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            // The text ends in a newline by now, so this one leaves a blank line before the
            // epilogue.
            text += QLatin1Char('\n') + epilogue;
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
        }
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    // positionalAllowed is a maximum and also the index of the first surplus argument: with 1
    // allowed and "a b" given, "b" is reported. Too few arguments are left for the command to
    // notice.
    if (parser.positionalArguments().size() > positionalAllowed)
        return usageError(commandName,
                          QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().value(positionalAllowed)));
    return -1;
}

QString CommandRegistry::exitStatusHelp(bool withAbort)
{
    QString text = QStringLiteral("Exit status:\n"
                                  "  0    done\n"
                                  "  1    failed (the message on standard error says why)\n"
                                  "  2    usage error: an unknown option or a value out of range\n");
    // 130 follows the shell convention of 128 plus the signal number, which is 2 for SIGINT.
    if (withAbort)
        text += QStringLiteral("  130  aborted by a third Ctrl-C while the file was being finished\n");
    return text;
}

// The path and the number of kept files are fixed text here, so a change to where or how logs are
// kept has to be repeated in this help.
QString CommandRegistry::logFileHelp()
{
    return QStringLiteral("Log file:\n"
                          "  The engine's log lines go to ~/.local/state/io.zarkon.Zarkon/zarkon.log\n"
                          "  ($XDG_STATE_HOME/io.zarkon.Zarkon/zarkon.log when XDG_STATE_HOME is set);\n"
                          "  the last five earlier ones are kept as zarkon.log.1 to zarkon.log.5.\n");
}
