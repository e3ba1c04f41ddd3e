/*
 * Claims output names by creating empty files and later puts finished content over them by rename.
 * The reserve functions rely on O_EXCL, where the kernel checks and creates in one step, so of two
 * processes asking for the same name only one creates it. Partial and finishing names are derived
 * from the final path and stay in its folder, which keeps the closing rename inside one directory.
 * An empty regular file is treated throughout as a reservation, a non-empty one as content to
 * keep.
 */
#include "Platform/Foundation/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPartialSuffix = QStringLiteral(".part");
const QString kFinishingSuffix = QStringLiteral(".finishing");

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// O_EXCL creation: 0 when created, else the errno.
int createExclusively(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Keeps the folder and wraps only the file name: /v/a.mp4 with "." and ".part" gives
// /v/.a.mp4.part.
QString siblingPath(const QString& path, const QString& prefix, const QString& suffix)
{
    const QFileInfo info(path);
    return info.dir().filePath(prefix + info.fileName() + suffix);
}

} // namespace

namespace OutputFile {

std::optional<QString> reserve(const QString& directory, const QString& stem, const QString& extension, QString* error)
{
    const QDir dir(directory);
    // The plain name is tried first, so the second file becomes "a (2).mp4"; the search gives up
    // after 9999.
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? QStringLiteral("%1.%2").arg(stem, extension)
                                    : QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(extension);
        const QString path = dir.filePath(name);
        // An unfinished recording of that name will become that file.
        if (QFileInfo::exists(partialPathFor(path)))
            continue;
        const int result = createExclusively(path);
        if (result == 0)
            return path;
        // Only a taken name is worth another number; a missing folder or a refused permission
        // would fail the same way each time.
        if (result != EEXIST) {
            if (error)
                *error = QStringLiteral("cannot create %1: %2").arg(path, errnoText(result));
            return std::nullopt;
        }
    }
    if (error)
        *error = QStringLiteral("no free name for %1 in %2").arg(stem, directory);
    return std::nullopt;
}

bool reserveExactly(const QString& path, QString* error)
{
    const int result = createExclusively(path);
    if (result == 0)
        return true;
    if (result == EEXIST) {
        // An empty regular file passes as an earlier reservation, so reserving the same path twice
        // succeeds. A folder or device at that path does not.
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
            return true;
        if (error)
            *error = QStringLiteral("a file already exists at %1").arg(path);
        return false;
    }
    if (error)
        *error = QStringLiteral("cannot create %1: %2").arg(path, errnoText(result));
    return false;
}

QString partialPathFor(const QString& finalPath)
{
    return siblingPath(finalPath, QStringLiteral("."), kPartialSuffix);
}

std::optional<QString> finalPathForPartial(const QString& partialPath)
{
    const QFileInfo info(partialPath);
    const QString name = info.fileName();
    // The length test demands at least one character between the dot and the suffix: "..part" has
    // 6, which is 1 + 5, and is refused, while ".a.part" gives "a".
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(kPartialSuffix) || name.size() <= 1 + kPartialSuffix.size())
        return std::nullopt;
    return info.dir().filePath(name.mid(1, name.size() - 1 - kPartialSuffix.size()));
}

QString finishingPathFor(const QString& finalPath)
{
    return siblingPath(finalPath, QStringLiteral("."), kFinishingSuffix);
}

bool moveIntoPlace(const QString& source, const QString& finalPath, QString* error)
{
    const QByteArray target = QFile::encodeName(finalPath);
    struct stat info {};
    // Tested beforehand because rename() replaces an existing file without asking. When stat()
    // fails, usually because nothing is there, the move goes ahead and rename() reports what is
    // wrong, if anything.
    if (::stat(target.constData(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size != 0)) {
        if (error)
            *error = QStringLiteral("a file already exists at %1").arg(finalPath);
        return false;
    }
    if (::rename(QFile::encodeName(source).constData(), target.constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot move %1 to %2: %3").arg(source, finalPath, errnoText(errno));
        return false;
    }
    return true;
}

void removeIfEmpty(const QString& path)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(name.constData());
}

bool isNoSpaceError(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

} // namespace OutputFile
