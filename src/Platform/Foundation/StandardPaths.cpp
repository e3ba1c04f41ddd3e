/*
 * Works out the user's folders from environment variables, with fixed places under the home folder
 * as defaults. The four application folders share baseFromEnv() and append the application id; the
 * videos folder has the user-dirs file as a second source and gets no id. The variables are read
 * again on each call.
 */
#include "Platform/Foundation/StandardPaths.h"

#include "Platform/Foundation/HostResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
QString baseFromEnv(const char* variable, const char* fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid by the XDG rules and are ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}
} // namespace

QString StandardPaths::configDirectory()
{
    return baseFromEnv("XDG_CONFIG_HOME", ".config") + QLatin1Char('/') + HostResources::applicationId();
}

QString StandardPaths::dataDirectory()
{
    return baseFromEnv("XDG_DATA_HOME", ".local/share") + QLatin1Char('/') + HostResources::applicationId();
}

QString StandardPaths::cacheDirectory()
{
    return baseFromEnv("XDG_CACHE_HOME", ".cache") + QLatin1Char('/') + HostResources::applicationId();
}

QString StandardPaths::stateDirectory()
{
    return baseFromEnv("XDG_STATE_HOME", ".local/state") + QLatin1Char('/') + HostResources::applicationId();
}

QString StandardPaths::videosDirectory()
{
    QString value = qEnvironmentVariable("XDG_VIDEOS_DIR");
    // The file is consulted only when the variable is unset or empty; a relative value in the
    // variable skips it and ends at ~/Videos.
    if (value.isEmpty()) {
        QFile dirs(baseFromEnv("XDG_CONFIG_HOME", ".config") + QStringLiteral("/user-dirs.dirs"));
        if (dirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
            static const QRegularExpression line(QStringLiteral("^XDG_VIDEOS_DIR=\"(.*)\"$"));
            while (!dirs.atEnd()) {
                const auto m = line.match(QString::fromUtf8(dirs.readLine()).trimmed());
                // With the home folder /home/u, an entry "$HOME/Films" becomes /home/u/Films.
                // Reading goes on to the end of the file, so the last matching line wins.
                if (m.hasMatch())
                    value = m.captured(1).replace(QStringLiteral("$HOME"), QDir::homePath());
            }
        }
    }
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QStringLiteral("/Videos");
}

bool StandardPaths::ensureDirectory(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path);
}
