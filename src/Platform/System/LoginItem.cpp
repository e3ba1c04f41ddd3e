#include "Platform/System/LoginItem.h"

#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString LoginItem::defaultIdentifier()
{
    return HostResources::applicationId();
}

QString LoginItem::autostartFile(const QString& identifier)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/") + identifier + QStringLiteral(".desktop");
}

QString LoginItem::execLine(const QString& program)
{
    // Inside double quotes, `"`, `` ` ``, `$` and `\` are escaped with a backslash; a
    // literal `%` is doubled because Exec= gives it a meaning of its own.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // The file format escapes backslashes once more.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool LoginItem::setEnabled(const QString& identifier, bool enabled, const QString& program)
{
    const QString path = autostartFile(identifier);
    if (!enabled) {
        if (!QFileInfo::exists(path))
            return true;
        QFile file(path);
        if (!file.remove()) {
            zrLog("%s  cannot remove %s: %s", __func__, qPrintable(path), qPrintable(file.errorString()));
            return false;
        }
        return true;
    }
    const QString executable = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    if (executable.contains(QLatin1Char('\n')) || executable.isEmpty()) {
        zrLog("%s  the program path cannot be written into an autostart entry", __func__);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).path())) {
        zrLog("%s  cannot create %s", __func__, qPrintable(QFileInfo(path).path()));
        return false;
    }
    QString name = HostResources::applicationDisplayName();
    name.remove(QLatin1Char('\n'));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(name.isEmpty() ? identifier : name, execLine(executable));
    // Written whole or not at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        zrLog("%s  cannot write %s: %s", __func__, qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

bool LoginItem::isEnabled(const QString& identifier)
{
    return QFileInfo::exists(autostartFile(identifier));
}
