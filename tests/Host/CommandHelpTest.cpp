// What the commands say about themselves: the version, the help texts and the ranges and
// exit codes they promise (each range is held to), and Qt's parser messages in the
// commands' own words.
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// Runs the built program as a child process, once per argument list, and compares its exit code,
// standard output and standard error with texts written out in the tests. Each test goes through
// zarkon(), which puts the binary's path in front, and reads the returned ProgramRun. The tests
// share nothing but that path, so their order does not matter. A change of wording in the program
// needs the same change here.
const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");

using Result = TestSupport::ProgramRun;

Result zarkon(const QStringList& arguments)
{
    return TestSupport::runToEnd(kZarkon, arguments, 30000);
}
} // namespace

TEST(CommandHelp, VersionNamesTheProgramAndItsFramework)
{
    const Result r = zarkon({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The ^ lets nothing come before the version line, and the dots and parentheses are escaped so
    // that they match only themselves.
    EXPECT_TRUE(QRegularExpression(R"(^zarkon 1\.0 \(framework Quillmark-1, 1\.0\)\n$)").match(r.out).hasMatch()) << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty());
}

TEST(CommandHelp, EveryHelpPromisesItsExitCodes)
{
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"record", "--help"}, QStringList{"screenshot", "--help"},
                                         QStringList{"devices", "--help"}, QStringList{"displays", "--help"}, QStringList{"library", "--help"},
                                         QStringList{"recover", "--help"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Result r = zarkon(arguments);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.err.isEmpty());
        // The spaces before each text may vary, so columns can be realigned. Since . does not
        // match a newline, "failed" may be followed by more words but status 2 must stand on the
        // very next line. The pattern is open at its end, which leaves room for further codes.
        EXPECT_TRUE(r.out.contains(QRegularExpression(R"(Exit status:\n  0 +done\n  1 +failed.*\n  2 +usage error)"))) << r.out.toStdString();
    }
    const Result main = zarkon({"--help"});
    EXPECT_TRUE(main.out.contains("--version"));
    EXPECT_TRUE(main.out.contains("~/.local/state/io.zarkon.Zarkon/zarkon.log"));
    // The command list comes from the commands themselves.
    for (const char* command : {"record", "screenshot", "select", "devices", "displays", "library", "recover"})
        EXPECT_TRUE(main.out.contains(QRegularExpression(QStringLiteral("\\n  %1 +[a-z]").arg(QLatin1String(command))))) << command;
}

TEST(CommandHelp, RecordHelpGivesRangesNamesLogAndExamples)
{
    const Result r = zarkon({"record", "--help"});
    ASSERT_EQ(r.exitCode, 0);
    // Help text is wrapped, so a promise may be split over two lines. With each run of whitespace
    // made one space, "Frames per second,\n    1 to 60" still matches.
    const QString help = QString(r.out).replace(QRegularExpression(R"(\s+)"), " ");
    for (const char* promise : {"Frames per second, 1 to 60", "29.97", "bit rate in whole kbit/s, 1 to 100000",
                                "8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200 or 96000",
                                "at least 16x16 and inside the display", "at most 604800", "\"yyyy-MM-dd HH.mm.ss\"",
                                ".m4a", "N frames dropped (x %)", "130 aborted", "zarkon.log", "zarkon.log.5", "needs no X display"})
        EXPECT_TRUE(help.contains(QLatin1String(promise))) << promise;
    // Searched in the raw output, because the count below needs the line breaks that help has
    // lost.
    const qsizetype examples = r.out.indexOf("Examples:");
    ASSERT_GE(examples, 0);
    EXPECT_EQ(r.out.mid(examples).count(QRegularExpression(R"(\n  zarkon record )")), 3);

    // The ranges hold, edges included (refusals only: a value inside starts a recording).
    struct Case { QStringList arguments; const char* option; };
    // Most values sit just past an edge: 0.99 and 60.01 around 1 to 60, 604801 one above 604800.
    // The others break a different rule: 2.5 is not whole, and 44101 is in range but not a listed
    // rate.
    const Case outside[] = {
        {{"--fps", "0.99"}, "--fps"}, {{"--fps", "60.01"}, "--fps"}, {{"--bitrate", "0"}, "--bitrate"},
        {{"--bitrate", "100001"}, "--bitrate"}, {{"--bitrate", "2.5"}, "--bitrate"}, {{"--sample-rate", "44101"}, "--sample-rate"},
        {{"--seconds", "0"}, "--seconds"}, {{"--seconds", "604801"}, "--seconds"},
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Result refused = zarkon(QStringList{"record"} + c.arguments);
        EXPECT_EQ(refused.exitCode, 2);
        // Exit code 2 alone could come from some other usage error, so the message must also name
        // the option at fault.
        EXPECT_TRUE(refused.err.startsWith(QStringLiteral("zarkon record: %1").arg(c.option))) << refused.err.toStdString();
    }
}

TEST(CommandHelp, ParserMessagesInTheCommandsOwnWords)
{
    struct Case { QStringList arguments; QString message; };
    // A suggestion is expected for swapped letters (--fsp), a missing letter (--outpt) and a
    // shortened name (--js), but none for --bogus or -x.
    const Case cases[] = {
        {{"library", "--json", "--bogus"}, "zarkon library: unknown option '--bogus' (see 'zarkon library --help')\n"},
        {{"devices", "-x"}, "zarkon devices: unknown option '-x' (see 'zarkon devices --help')\n"},
        {{"record", "--fsp", "30"}, "zarkon record: unknown option '--fsp' (did you mean '--fps'?) (see 'zarkon record --help')\n"},
        {{"record", "--outpt", "x"}, "zarkon record: unknown option '--outpt' (did you mean '--output'?) (see 'zarkon record --help')\n"},
        {{"library", "--js"}, "zarkon library: unknown option '--js' (did you mean '--json'?) (see 'zarkon library --help')\n"},
        {{"record", "--fps"}, "zarkon record: --fps needs a value (see 'zarkon record --help')\n"},
        {{"record", "--no-mic=yes"}, "zarkon record: --no-mic takes no value (see 'zarkon record --help')\n"},
        {{"displays", "stray"}, "zarkon displays: unexpected argument 'stray' (see 'zarkon displays --help')\n"},
        {{"library", "--type", "film"}, "zarkon library: unknown type 'film' (image, audio or video) (see 'zarkon library --help')\n"},
    };
    for (const Case& c : cases) {
        const Result r = zarkon(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(r.out.isEmpty());
    }
}
