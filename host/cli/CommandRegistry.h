#pragma once
// The host's commands (record, screenshot, devices, displays, library). Each
// command file registers itself with ZR_COMMAND; main thread only.
#include <QCommandLineParser>
#include <QStringList>
#include <vector>

struct CliCommand {
    const char* name;
    const char* summary;
    // Runs with the arguments after the command name; returns the exit code.
    int (*run)(const QStringList& arguments);
    // Commands that make a file start a new log file (the earlier ones are kept rotated);
    // the others add to the current one.
    bool startsNewLog = false;
};

namespace CommandRegistry {
bool add(const CliCommand& command);
const CliCommand* find(const QString& name);
// Every command, in the order the overall help lists them.
std::vector<CliCommand> all();

// Parses `arguments` (without the program and command names) with `parser`, which
// the caller filled with options. Adds --help. Returns -1 to go on, or the exit
// code to return now: 0 after --help, 2 after an unknown option or more than
// `positionalAllowed` arguments. `epilogue` follows the options in the help (sections such
// as exit status and examples).
int parse(QCommandLineParser& parser, const QString& commandName, const QString& description,
          const QStringList& arguments, const QString& epilogue = QString(), int positionalAllowed = 0);
int parse(QCommandLineParser& parser, const QString& commandName, const QString& description,
          const QStringList& arguments, int positionalAllowed);
// Prints "zarkon <command>: <message>" on standard error.
void printError(const QString& commandName, const QString& message);
// Prints the message with "(see 'zarkon <command> --help')" and returns 2.
int usageError(const QString& commandName, const QString& message);
// Qt's parser message in the commands' own words ("unknown option '--json'").
QString parserErrorText(const QCommandLineParser& parser);

// Help sections shared by the commands.
QString exitStatusHelp(bool withAbort = false);
QString logFileHelp();
} // namespace CommandRegistry

#define ZR_COMMAND_CONCAT2(a, b) a##b
#define ZR_COMMAND_CONCAT(a, b) ZR_COMMAND_CONCAT2(a, b)
#define ZR_COMMAND(name, summary, fn) \
    static const bool ZR_COMMAND_CONCAT(zr_command_registered_, __LINE__) = CommandRegistry::add({name, summary, fn})
// A command that makes a file: it starts a new log file.
#define ZR_FILE_COMMAND(name, summary, fn) \
    static const bool ZR_COMMAND_CONCAT(zr_command_registered_, __LINE__) = CommandRegistry::add({name, summary, fn, true})
