// `cmake --install` into a scratch prefix gives what a desktop expects of an application: the
// program finds its private framework there, the menu entry and AppStream data pass the
// desktop's own validators, the icon is in the hicolor theme at every size.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

namespace {
using Outcome = TestSupport::ProgramRun;

Outcome run(const QString& program, const QStringList& arguments)
{
    return TestSupport::runToEnd(program, arguments, 120000);
}

// One installation for the whole program.
const QString& installedPrefix()
{
    static const QString prefix = [] {
        const QString dir = TestSupport::makeTempDir(QStringLiteral("prefix"));
        const Outcome install = run(QStringLiteral("cmake"), {"--install", ZARKON_BINARY_DIR, "--prefix", dir});
        EXPECT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
        return dir;
    }();
    return prefix;
}
} // namespace

TEST(DesktopIntegration, InstalledProgramFindsItsFrameworkAndCommands)
{
    const QString prefix = installedPrefix();
    for (const char* file : {"bin/zarkon", "lib/zarkon/libZarkon.so", "lib/zarkon/libZarkonCommands.so",
                             "share/man/man1/zarkon.1", "share/bash-completion/completions/zarkon"})
        EXPECT_TRUE(QFileInfo::exists(prefix + '/' + file)) << file;
    // Nothing of the build tree stays in the installed files' search paths.
    for (const char* file : {"bin/zarkon", "lib/zarkon/libZarkon.so", "lib/zarkon/libZarkonCommands.so"}) {
        const Outcome dynamic = run(QStringLiteral("readelf"), {"-d", prefix + '/' + file});
        ASSERT_EQ(dynamic.exitCode, 0);
        EXPECT_FALSE(dynamic.out.contains(QStringLiteral(ZARKON_BINARY_DIR))) << file << dynamic.out.toStdString();
    }
    const Outcome version = run(prefix + "/bin/zarkon", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.contains(QStringLiteral("(framework Quillmark-1, 1.0)"))) << version.out.toStdString();
    // The command module loads the framework from beside itself.
    const Outcome displays = run(prefix + "/bin/zarkon", {"displays"});
    EXPECT_EQ(displays.exitCode, 0) << displays.err.toStdString();
    EXPECT_TRUE(displays.out.contains(QStringLiteral("1920x1080"))) << displays.out.toStdString();
}

TEST(DesktopIntegration, MenuEntryAndAppStreamDataPassTheValidators)
{
    const QString prefix = installedPrefix();
    const QString desktop = prefix + "/share/applications/io.zarkon.Zarkon.desktop";
    const QString metainfo = prefix + "/share/metainfo/io.zarkon.Zarkon.metainfo.xml";
    const Outcome desktopCheck = run(QStringLiteral("desktop-file-validate"), {desktop});
    EXPECT_EQ(desktopCheck.exitCode, 0) << desktopCheck.out.toStdString() << desktopCheck.err.toStdString();
    EXPECT_EQ(desktopCheck.out.trimmed(), QString()) << "no warnings either";
    const Outcome appstream = run(QStringLiteral("appstreamcli"), {"validate", "--no-net", "--explain", metainfo});
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out.toStdString() << appstream.err.toStdString();

    // Each menu action names an action the installed program takes.
    QSettings entry(desktop, QSettings::IniFormat);
    EXPECT_EQ(entry.value("Desktop Entry/Exec").toString(), QStringLiteral("zarkon"));
    EXPECT_EQ(entry.value("Desktop Entry/Icon").toString(), QStringLiteral("io.zarkon.Zarkon"));
    struct Action { const char* id; const char* name; };
    const Action actions[] = {{"new-recording", "New recording"}, {"screenshot", "Screenshot"}, {"select-region", "Select region"}};
    QStringList ids;
    for (const Action& action : actions) {
        SCOPED_TRACE(action.id);
        const QString group = QStringLiteral("Desktop Action %1/").arg(QLatin1String(action.id));
        EXPECT_EQ(entry.value(group + "Name").toString(), QLatin1String(action.name));
        EXPECT_EQ(entry.value(group + "Exec").toString(), QStringLiteral("zarkon --action %1").arg(QLatin1String(action.id)));
        ids << QLatin1String(action.id);
    }
    // Read as text: QSettings takes ';' for the start of a comment.
    QFile file(desktop);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(("\nActions=" + ids.join(';') + ";\n").toUtf8()));
    // The program refuses an action it does not know, as a usage error.
    EXPECT_EQ(run(prefix + "/bin/zarkon", {"--action", "no-such-action"}).exitCode, 2);
}

TEST(DesktopIntegration, IconAtEverySizeOfTheThemeAndScalable)
{
    const QString icons = installedPrefix() + "/share/icons/hicolor";
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        QImageReader reader(QStringLiteral("%1/%2x%2/apps/io.zarkon.Zarkon.png").arg(icons).arg(size));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel());
        // Drawn, not blank: the corners are see-through, the middle (the record button) is not.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2 - size / 32)), 255);
    }
    QFile svg(icons + "/scalable/apps/io.zarkon.Zarkon.svg");
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
}
