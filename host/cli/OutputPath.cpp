/*
 * Turns the text of an --output value into a directory and, when the value names a file, that
 * file's path, checking the file system on the way. An empty value, a directory and a file name
 * take separate branches in resolve(); the directory branches end in one writability check that
 * also fills the result. Functions return 0 on success, 1 for a refusal by the file system and 2
 * for a value that does not fit, with the message in *error. A caller that gives up later passes
 * the same result back, so that a folder made here can be removed again.
 */
#include "OutputPath.h"

#include "Common/ZRSettings.h"
#include "Platform/Foundation/StandardPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Fills the result for a dated name inside `path`. It resets madeDirectory, so a caller that has
// made the folder must set the flag after this call.
int writableDirectory(const QString& path, OutputPath::Resolved* resolved, QString* error)
{
    if (!QFileInfo(path).isWritable()) {
        *error = QStringLiteral("cannot write to the directory '%1'").arg(path);
        return 1;
    }
    resolved->directory = path;
    resolved->file.reset();
    resolved->madeDirectory = false;
    return 0;
}

// The parent of `path` must be an existing directory; nothing is made.
int checkParent(const QString& path, QString* error)
{
    // absolutePath() gives the containing folder without the last name: for "/a/b/clip.mp4" it is
    // "/a/b".
    const QString parent = QFileInfo(path).absolutePath();
    const QFileInfo info(parent);
    if (!info.exists()) {
        *error = QStringLiteral("the directory '%1' does not exist").arg(parent);
        return 1;
    }
    if (!info.isDir()) {
        *error = QStringLiteral("'%1' is not a directory").arg(parent);
        return 1;
    }
    return 0;
}
} // namespace

QString OutputPath::extension(Kind kind)
{
    switch (kind) {
    case Kind::Video:
        return QStringLiteral("mp4");
    case Kind::Audio:
        return QStringLiteral("m4a");
    case Kind::Image:
        return QStringLiteral("png");
    }
    return {};
}

QString OutputPath::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Video:
        return QStringLiteral("a video");
    case Kind::Audio:
        return QStringLiteral("a sound recording");
    case Kind::Image:
        return QStringLiteral("a screenshot");
    }
    return {};
}

int OutputPath::resolve(const QString& text, Kind kind, Resolved* resolved, QString* error)
{
    if (text.isEmpty()) {
        const std::optional<QString> stored = ZRSettings::sharedSettings()->exportDirectory();
        // A stored directory that has since gone is passed over without an error, and the videos
        // folder is used instead.
        const QString path = stored && QFileInfo(*stored).isDir() ? QDir(*stored).absolutePath()
                                                                  : StandardPaths::videosDirectory();
        // The user's own videos folder is the one place made with its parents.
        const bool existed = QFileInfo(path).isDir();
        if (!StandardPaths::ensureDirectory(path)) {
            *error = QStringLiteral("cannot create the directory '%1'").arg(path);
            return 1;
        }
        const int code = writableDirectory(path, resolved, error);
        resolved->madeDirectory = !existed;
        return code;
    }

    // Cleaning drops a trailing slash, which is why the test for one further down looks at `text`
    // and not at this path.
    const QString absolute = QDir::cleanPath(QDir(text).absolutePath());
    const QFileInfo info(absolute);
    if (info.isDir())
        return writableDirectory(absolute, resolved, error);
    if (text.endsWith(QLatin1Char('/'))) {
        if (info.exists()) {
            *error = QStringLiteral("'%1' is not a directory").arg(absolute);
            return 1;
        }
        if (const int code = checkParent(absolute, error))
            return code;
        // mkdir makes a single level, so "new/sub/" fails in checkParent() while "new" is missing.
        if (!QDir().mkdir(absolute)) {
            *error = QStringLiteral("cannot create the directory '%1'").arg(absolute);
            return 1;
        }
        const int code = writableDirectory(absolute, resolved, error);
        resolved->madeDirectory = true;
        return code;
    }

    // The value names the file.
    const QString wanted = extension(kind);
    const QString suffix = info.suffix();
    const QString fits = QStringLiteral("%1 is saved as .%2").arg(kindName(kind), wanted);
    // exists() follows links and is false for one whose target is gone, so isSymLink() is needed
    // to refuse a dangling link as well.
    if (info.exists() || info.isSymLink()) {
        *error = QStringLiteral("'%1' exists already; name a new file or a directory").arg(absolute);
        return 1;
    }
    // The order of the checks picks the message. A wrong extension is reported before a missing
    // folder, and a missing folder before a missing extension: for "clips/today" without "clips"
    // the user hears about the folder first. The comparison is exact, so "clip.MP4" is refused for
    // a video.
    if (!suffix.isEmpty() && suffix != wanted) {
        *error = QStringLiteral("--output %1: %2").arg(text, fits);
        return 2;
    }
    if (const int code = checkParent(absolute, error))
        return code;
    if (suffix.isEmpty()) {
        *error = QStringLiteral("--output %1: %2 (a directory must exist or end in '/')").arg(text, fits);
        return 2;
    }
    const QString parent = info.absolutePath();
    if (!QFileInfo(parent).isWritable()) {
        *error = QStringLiteral("cannot write to the directory '%1'").arg(parent);
        return 1;
    }
    resolved->directory = parent;
    resolved->file = absolute;
    resolved->madeDirectory = false;
    return 0;
}

void OutputPath::removeMadeDirectory(const Resolved& resolved)
{
    // rmdir refuses a folder that holds anything, so nothing of anyone's is lost.
    if (resolved.madeDirectory)
        QDir().rmdir(resolved.directory);
}
