/*
 * Reads and writes thumbnails in the desktop's shared cache, as PNG files named by the MD5 of the
 * file's encoded URL. write() stores that URL and the file's modification time inside the picture,
 * and read() accepts a picture only when both still match. Callers must therefore pass the same
 * URL form to both, or the lookup misses.
 */
#include "Platform/System/FreedesktopThumbnails.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <sys/stat.h>

namespace {
QString cachePathFor(const QUrl& fileUrl)
{
    const QByteArray md5 = QCryptographicHash::hash(fileUrl.toEncoded(), QCryptographicHash::Md5).toHex();
    return FreedesktopThumbnails::normalDirectory() + QLatin1Char('/') + QString::fromLatin1(md5) + QStringLiteral(".png");
}

bool modificationTime(const QByteArray& nativePath, qint64* seconds)
{
    struct stat st {};
    // Folders, devices and files that cannot be examined have no thumbnail here. stat follows
    // symbolic links, so the time is the target's.
    if (::stat(nativePath.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *seconds = qint64(st.st_mtim.tv_sec);
    return true;
}
} // namespace

QString FreedesktopThumbnails::normalDirectory()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is treated as unset, so the cache place does not depend on the
    // working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails/normal");
}

QImage FreedesktopThumbnails::read(const QByteArray& nativePath, const QUrl& fileUrl)
{
    qint64 mtime = 0;
    if (!modificationTime(nativePath, &mtime))
        return {};
    // The picture's own texts: the reader's text() splits keys at their first colon.
    QImageReader reader(cachePathFor(fileUrl), "png");
    const QImage image = reader.read();
    // A null image covers both a missing cache file and one that cannot be decoded.
    if (image.isNull() || image.width() > 128 || image.height() > 128)
        return {};
    // Only a picture made for this very file in its present state counts.
    if (image.text(QStringLiteral("Thumb::URI")) != QString::fromLatin1(fileUrl.toEncoded())
        || image.text(QStringLiteral("Thumb::MTime")) != QString::number(mtime))
        return {};
    return image;
}

bool FreedesktopThumbnails::write(const QByteArray& nativePath, const QUrl& fileUrl, const QImage& image)
{
    qint64 mtime = 0;
    if (image.isNull() || image.width() > 128 || image.height() > 128 || !modificationTime(nativePath, &mtime))
        return false;
    const QString directory = normalDirectory();
    if (!QDir().mkpath(directory))
        return false;
    ::chmod(QFile::encodeName(directory).constData(), 0700);
    const QString target = cachePathFor(fileUrl);
    // The temporary file sits beside the target so the rename stays within one file system. The
    // image's address in its name keeps apart writes of different image objects running at once in
    // this process.
    const QString temporary = target + QStringLiteral(".zarkon-") + QString::number(quintptr(&image), 16);
    // QImage shares its pixels until changed, so setting the texts detaches this copy and leaves
    // the caller's image as it was.
    QImage tagged = image;
    tagged.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(fileUrl.toEncoded()));
    tagged.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    tagged.setText(QStringLiteral("Software"), QStringLiteral("Zarkon"));
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Narrowed to the owner before any picture data is written.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QImageWriter writer(&file, "png");
        writer.setCompression(1); // a small picture written often: speed over size
        if (!writer.write(tagged)) {
            file.remove();
            return false;
        }
    }
    // The file was closed at the end of the block above, so its data has been handed over before
    // the rename. The rename replaces an older thumbnail in one step, and readers see either the
    // old picture or the whole new one.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}
