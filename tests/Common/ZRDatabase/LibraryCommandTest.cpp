// `zarkon library` run as a program without an X display, on a media database made here.
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
const QString kProgram = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");

// Runs the command with the given data home and no DISPLAY, then puts the environment back.
QString runLibrary(const QString& dataHome, const QStringList& arguments, int* exitCode)
{
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    // Both variables are changed in this process and the started program inherits them, so they
    // have to be in place before runProgram. They are restored right after it, or later tests in
    // the same process would work with this test's data home.
    qunsetenv("DISPLAY");
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    const QString out = TestSupport::runProgram(kProgram, QStringList{QStringLiteral("library")} + arguments, exitCode);
    qputenv("DISPLAY", savedDisplay);
    qputenv("XDG_DATA_HOME", savedData);
    return out;
}

// The type and path columns of a tab-separated listing, one "type path" line per row.
QString typesAndPaths(const QString& tsv)
{
    QString out;
    // Skipping empty parts drops the piece behind the last newline. Empty output and a header
    // alone both give an empty string, which is what the cases without rows compare with.
    const QStringList rows = tsv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < rows.size(); ++i) { // row 0 is the header
        const QStringList f = rows[i].split(QLatin1Char('\t'));
        // A listing row has six columns, with the type at index 1 and the path at index 5. A line
        // with another number of columns, such as a row whose path held a tab, is left out and so
        // shows up as a missing line in the comparison.
        if (f.size() == 6)
            out += f[1] + QLatin1Char(' ') + f[5] + QLatin1Char('\n');
    }
    return out;
}

// Builds a row in exactly the shape typesAndPaths returns, closing newline included, so expected
// listings can be joined with +.
QString line(const char* type, const QString& path)
{
    return QString::fromLatin1(type) + QLatin1Char(' ') + path + QLatin1Char('\n');
}
} // namespace

TEST(LibraryCommandTest, ListsNewestFirstAndFiltersByType)
{
    if (!QFileInfo::exists(kProgram))
        GTEST_SKIP() << "build the zarkon program first: " << kProgram.toStdString();
    const QString dataHome = TestSupport::makeTempDir(QStringLiteral("library-data"));
    const QString folder = dataHome + QStringLiteral("/io.zarkon.Zarkon");
    ASSERT_TRUE(QDir().mkpath(folder));
    const double t = 1766400000.5;
    const QString a = QStringLiteral("/videos/2026-12-22 10.40.00.mp4");
    const QString b = QStringLiteral("/videos/2026-12-22 10.41.00.png");
    const QString c = QStringLiteral("/videos/2026-12-22 10.40.30.m4a");
    const QString d = QStringLiteral("/videos/unknown kind.xyz");
    {
        // The object lives in this block alone, so it is destroyed before the program opens the
        // same file.
        ZRMediaDatabase db(folder + QStringLiteral("/capture_V1.db"));
        ASSERT_TRUE(db.isOpen());
        const QString insert = QStringLiteral("INSERT INTO zr_mediaPath (mediaPath,mediaType,addedDate) VALUES(?,?,?)");
        // Rows go in by plain SQL because addMedia refuses paths with no file behind them and
        // offers no way to pass a date. Insertion order is a, b, c, d while the dates are t, t+60,
        // t+30 and t-10, so newest first has to give b, c, a, d and cannot match by accident. Type
        // 9 has no name, and its row must show the number itself.
        ASSERT_TRUE(db.executeUpdate(insert, {a, 2, t}));
        ASSERT_TRUE(db.executeUpdate(insert, {b, 0, t + 60}));
        ASSERT_TRUE(db.executeUpdate(insert, {c, 1, t + 30}));
        ASSERT_TRUE(db.executeUpdate(insert, {d, 9, t - 10}));
    }
    const struct {
        QStringList arguments;
        int exitCode;
        QString output;
    } cases[] = {
        {{}, 0, line("image", b) + line("audio", c) + line("video", a) + line("9", d)},
        {{QStringLiteral("--type"), QStringLiteral("video")}, 0, line("video", a)},
        {{QStringLiteral("--type=image")}, 0, line("image", b)},
        {{QStringLiteral("--type"), QStringLiteral("audio")}, 0, line("audio", c)},
        {{QStringLiteral("--type"), QStringLiteral("movie")}, 2, QString()},
        {{QStringLiteral("--type")}, 2, QString()},
        {{QStringLiteral("--bogus")}, 2, QString()},
        {{QStringLiteral("stray")}, 2, QString()},
    };
    for (const auto& k : cases) {
        int exitCode = -1;
        // The option --tsv comes last, so the case with a lone --type runs as "--type --tsv". It
        // must still end with code 2 rather than take the next option for a type. The exit code
        // starts at -1, which no case expects, so a value that was not filled in fails.
        const QString out = typesAndPaths(runLibrary(dataHome, k.arguments + QStringList{QStringLiteral("--tsv")}, &exitCode));
        EXPECT_EQ(exitCode, k.exitCode) << k.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(out.toStdString(), k.output.toStdString()) << k.arguments.join(QLatin1Char(' ')).toStdString();
    }
    int exitCode = -1;
    EXPECT_TRUE(runLibrary(dataHome, {QStringLiteral("--help")}, &exitCode).contains(QStringLiteral("Usage: zarkon library")));
    EXPECT_EQ(exitCode, 0);
}

TEST(LibraryCommandTest, NoDatabaseOrAnEmptyOneListsNoRows)
{
    if (!QFileInfo::exists(kProgram))
        GTEST_SKIP() << "build the zarkon program first: " << kProgram.toStdString();
    const QString dataHome = TestSupport::makeTempDir(QStringLiteral("library-none"));
    int exitCode = -1;
    const QStringList tsv{QStringLiteral("--tsv")};
    // This run comes before the folder is made: a missing database counts as an empty library,
    // with exit code 0.
    EXPECT_EQ(typesAndPaths(runLibrary(dataHome, tsv, &exitCode)), QString());
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(QDir(dataHome).isEmpty()) << "listing creates no folder and no file";

    // Second state: constructing the database object and letting it go leaves a file with both
    // tables and no rows.
    ASSERT_TRUE(QDir().mkpath(dataHome + QStringLiteral("/io.zarkon.Zarkon")));
    { ZRMediaDatabase db(dataHome + QStringLiteral("/io.zarkon.Zarkon/capture_V1.db")); }
    EXPECT_EQ(typesAndPaths(runLibrary(dataHome, tsv, &exitCode)), QString());
    EXPECT_EQ(exitCode, 0);
}

TEST(LibraryCommandTest, AnUnreadableDatabaseIsAnError)
{
    if (!QFileInfo::exists(kProgram))
        GTEST_SKIP() << "build the zarkon program first: " << kProgram.toStdString();
    const QString dataHome = TestSupport::makeTempDir(QStringLiteral("library-bad"));
    // mkpath makes a directory under the database's own name. Something is there, so this is not
    // the "no database" case, yet SQLite cannot open it. Unlike removed read permission, this also
    // holds when the tests run as root.
    ASSERT_TRUE(QDir().mkpath(dataHome + QStringLiteral("/io.zarkon.Zarkon/capture_V1.db")));
    int exitCode = -1;
    // The raw output is compared here, since typesAndPaths would hide a header line.
    EXPECT_EQ(runLibrary(dataHome, {}, &exitCode), QString());
    EXPECT_EQ(exitCode, 1);
}
