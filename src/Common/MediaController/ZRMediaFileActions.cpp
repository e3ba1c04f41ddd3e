/*
 * Hands library files to the desktop: clipboard, drags, default application, mail and file
 * manager. Clipboard and drag share mimeDataForFiles(), which describes the same files in several
 * formats so that the receiver can pick one it knows. The clipboard, drag and reveal paths first
 * drop items whose files are gone, and report failure when nothing is left.
 */
#include "Common/MediaController/ZRMediaFileActions.h"

#include "Platform/Foundation/Log.h"
#include "Platform/System/FileManager.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <fcntl.h>
#include <unistd.h>

ZRMediaFileActions::Items ZRMediaFileActions::existing(const Items& items)
{
    Items result;
    // Null pointers are dropped as well, so callers may use the result unchecked.
    for (const auto& item : items)
        if (item && item->fileExists())
            result << item;
    return result;
}

// The caller owns the result until it gives it to a clipboard or a drag.
QMimeData* ZRMediaFileActions::mimeDataForFiles(const Items& items, bool withImage)
{
    const Items files = existing(items);
    if (files.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    QList<QUrl> urls;
    // The word copy comes first, then each encoded URL on its own line, with no line break at the
    // end.
    QByteArray gnome = QByteArrayLiteral("copy");
    QStringList paths;
    for (const auto& item : files) {
        const QUrl url = item->previewItemURL();
        urls << url;
        gnome += '\n' + url.toEncoded();
        paths << item->itemPath();
    }
    data->setUrls(urls); // text/uri-list
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    data->setText(paths.join(QLatin1Char('\n')));
    // Counts the files that remain: of three items with one file left, that one can still bring
    // its picture.
    if (withImage && files.size() == 1 && files.first()->itemType() == 0) {
        // Opened by the name's bytes, which need not be UTF-8.
        QFile file;
        const int fd = ::open(files.first()->nativePath().constData(), O_RDONLY | O_CLOEXEC);
        QImage image;
        // On success the QFile closes the descriptor; if it cannot take it, the descriptor is
        // closed by hand below.
        if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            image = QImageReader(&file).read();
        else if (fd >= 0)
            ::close(fd);
        // A picture that cannot be decoded is left out; the file formats above still stand.
        if (!image.isNull())
            data->setImageData(image);
    }
    return data;
}

bool ZRMediaFileActions::copyToClipboard(const Items& items, bool withImage)
{
    QClipboard* clipboard = QApplication::clipboard();
    QMimeData* data = mimeDataForFiles(items, withImage);
    if (!data) {
        // Emptied so that a later paste does not bring back what was copied before.
        clipboard->clear();
        return false;
    }
    clipboard->setMimeData(data);
    return true;
}

bool ZRMediaFileActions::openWithDefaultApplication(const ZRMediaItem& item)
{
    return FileManager::openWithDefaultApplication(item.previewItemURL());
}

// True means only that the mail helper was started, not that a message was made or sent.
bool ZRMediaFileActions::sendByEmail(const ZRMediaItem& item)
{
    if (!item.fileExists())
        return false;
    // The path as an argument, never through a shell.
    if (QProcess::startDetached(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), item.itemPath()}))
        return true;
    zrLog("%s  xdg-email could not be started", __func__);
    return false;
}

bool ZRMediaFileActions::reveal(const Items& items)
{
    QList<QUrl> urls;
    for (const auto& item : existing(items))
        urls << item->previewItemURL();
    if (urls.isEmpty())
        return false;
    return FileManager::showItems(urls);
}
