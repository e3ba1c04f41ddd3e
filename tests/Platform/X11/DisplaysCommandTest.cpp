// `zarkon displays` run as a person would run it.
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
using Result = TestSupport::ProgramRun;

// Each call starts a new process from the build directory and returns once it has ended, so no
// state passes from one run to the next except through the environment. The default environment is
// read anew at every call, because C++ evaluates default arguments at the call.
Result runZarkon(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return TestSupport::runToEnd(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon"), arguments, 30000, environment);
}
} // namespace

TEST(DisplaysCommand, ListsTheTestServersDisplay)
{
    const Result r = runZarkon({"displays"});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << qPrintable(r.out);
    // Five tab-separated fields: a decimal number without leading zeros, a lone dash, origin and
    // size, scale, and the word main. The anchors make extra fields fail too.
    const QRegularExpression line(QStringLiteral("^([1-9][0-9]*)\t-\t0,0 1920x1080\t1\tmain$"));
    EXPECT_TRUE(line.match(lines.first()).hasMatch()) << qPrintable(lines.first());
}

TEST(DisplaysCommand, HelpFlagsAndMissingDisplay)
{
    const Result help = runZarkon({"displays", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("zarkon displays")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("top-left")));

    const Result unknown = runZarkon({"displays", "--all"});
    // Wrong usage exits with 2 and a failed run with 1, as the headless case below shows; both
    // leave standard output empty.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("zarkon displays:")));
    EXPECT_EQ(runZarkon({"displays", "extra"}).exitCode, 2);

    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    // Only this copy loses the variable; the test's own environment keeps it.
    noDisplay.remove(QStringLiteral("DISPLAY"));
    const Result headless = runZarkon({"displays"}, noDisplay);
    EXPECT_EQ(headless.exitCode, 1);
    EXPECT_TRUE(headless.out.isEmpty());
    const QStringList errors = headless.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 1) << qPrintable(headless.err);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("zarkon displays: "))) << qPrintable(headless.err);
}
