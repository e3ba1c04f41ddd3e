// The Debian package CPack builds from this build tree: its control data (dependencies from
// dpkg-shlibdeps and the toolkit's run-time plugins), its file list, a program that runs
// from the unpacked tree, and apt's answer that it installs here.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
using Outcome = TestSupport::ProgramRun;

Outcome run(const QString& program, const QStringList& arguments, const QString& workingDir = {})
{
    return TestSupport::runToEnd(program, arguments, 300000, QProcessEnvironment::systemEnvironment(), workingDir);
}

// Built once, into a scratch directory so the build tree's own packages stay as they are.
const QString& package()
{
    static const QString deb = [] {
        const QString dir = TestSupport::makeTempDir(QStringLiteral("package"));
        const Outcome cpack = run(QStringLiteral("cpack"), {"-G", "DEB", "--config", ZARKON_BINARY_DIR "/CPackConfig.cmake", "-B", dir});
        EXPECT_EQ(cpack.exitCode, 0) << cpack.out.toStdString() << cpack.err.toStdString();
        const QStringList debs = QDir(dir).entryList({QStringLiteral("zarkon_*.deb")});
        return debs.size() == 1 ? dir + '/' + debs.first() : QString();
    }();
    return deb;
}

QString field(const QString& name)
{
    return run(QStringLiteral("dpkg-deb"), {"--field", package(), name}).out.trimmed();
}
} // namespace

TEST(DebianPackage, ControlDataNamesWhatTheProgramNeeds)
{
    ASSERT_FALSE(package().isEmpty());
    EXPECT_EQ(field("Package"), QStringLiteral("zarkon"));
    EXPECT_EQ(field("Version"), QStringLiteral("1.0"));
    EXPECT_EQ(field("Architecture"), QStringLiteral("amd64"));
    EXPECT_EQ(field("Section"), QStringLiteral("video"));
    EXPECT_FALSE(field("Maintainer").isEmpty());
    EXPECT_FALSE(field("Description").isEmpty());
    const QStringList depends = field("Depends").split(QStringLiteral(", "));
    // Package names without their versions.
    QStringList names;
    for (const QString& entry : depends)
        names << entry.section(QLatin1Char(' '), 0, 0);
    // What the libraries link (found by dpkg-shlibdeps) and the plugins loaded at run time.
    for (const char* needed : {"libqt6widgets6", "libqt6dbus6", "libqt6svg6", "libavcodec59", "libavformat59", "libswscale6",
                               "libswresample4", "libx11-6", "libxfixes3", "libxrandr2", "libxi6", "libpulse0",
                               "libsqlite3-0", "libc6", "qt6-qpa-plugins", "qt6-image-formats-plugins"})
        EXPECT_TRUE(names.contains(QLatin1String(needed))) << needed << " in " << field("Depends").toStdString();
    // Versioned where dpkg-shlibdeps knows the symbols' versions.
    EXPECT_TRUE(field("Depends").contains(QRegularExpression(QStringLiteral("libqt6core6 \\(>= 6\\.[0-9.]+\\)"))));
    // Never the development packages or the build's own private library.
    for (const QString& name : names) {
        EXPECT_FALSE(name.endsWith(QStringLiteral("-dev"))) << name.toStdString();
        EXPECT_FALSE(name.contains(QStringLiteral("zarkon"), Qt::CaseInsensitive)) << name.toStdString();
    }
    // A Debian 12 machine with these packages installs it (this one has them: it built it).
    if (!QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty()) {
        const Outcome apt = run(QStringLiteral("apt-get"), {"install", "--simulate", "--no-install-recommends", package()});
        EXPECT_EQ(apt.exitCode, 0) << apt.out.toStdString() << apt.err.toStdString();
        EXPECT_TRUE(apt.out.contains(QStringLiteral("Inst zarkon (1.0"))) << apt.out.toStdString();
    }
}

TEST(DebianPackage, FileListAndAProgramThatRunsFromIt)
{
    ASSERT_FALSE(package().isEmpty());
    const Outcome list = run(QStringLiteral("dpkg-deb"), {"--contents", package()});
    ASSERT_EQ(list.exitCode, 0);
    QStringList files;
    for (const QString& line : list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString path = line.section(QLatin1Char(' '), -1);
        if (!path.endsWith(QLatin1Char('/'))) {
            files << path.mid(1); // "./usr/bin/zarkon" -> "/usr/bin/zarkon"
            EXPECT_TRUE(line.contains(QStringLiteral("root/root"))) << line.toStdString();
        }
    }
    QStringList expected = {"/usr/bin/zarkon", "/usr/lib/zarkon/libZarkon.so", "/usr/lib/zarkon/libZarkonCommands.so",
                            "/usr/share/applications/io.zarkon.Zarkon.desktop",
                            "/usr/share/metainfo/io.zarkon.Zarkon.metainfo.xml",
                            "/usr/share/icons/hicolor/scalable/apps/io.zarkon.Zarkon.svg",
                            "/usr/share/man/man1/zarkon.1", "/usr/share/bash-completion/completions/zarkon"};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        expected << QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/io.zarkon.Zarkon.png").arg(size);
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected) << "nothing of the tests, benchmarks or build tools";

    // Unpacked into a scratch root, the program finds its framework beside itself.
    const QString root = TestSupport::makeTempDir(QStringLiteral("root"));
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {"--extract", package(), root}).exitCode, 0);
    const Outcome version = run(root + "/usr/bin/zarkon", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.contains(QStringLiteral("(framework Quillmark-1, 1.0)"))) << version.out.toStdString();
    // Stripped: the installed size stays small.
    const Outcome file = run(QStringLiteral("file"), {QFileInfo(root + "/usr/lib/zarkon/libZarkon.so").canonicalFilePath()});
    if (file.exitCode == 0) {
        EXPECT_TRUE(file.out.contains(QStringLiteral("stripped")) && !file.out.contains(QStringLiteral("not stripped"))) << file.out.toStdString();
    }
    EXPECT_LT(field("Installed-Size").toInt(), 15 * 1024) << "KiB";
}
