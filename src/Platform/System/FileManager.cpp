/*
 * Asks the desktop's file manager over D-Bus to show files, and opens a folder through Qt when
 * there is no session bus or the call returns an error.
 */
#include "Platform/System/FileManager.h"

#include "Platform/Foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>

bool FileManager::showItems(const QList<QUrl>& fileUrls)
{
    if (fileUrls.isEmpty())
        return false;
    QStringList uris;
    // The encoded form is plain ASCII with percent escapes, so reading it as Latin-1 loses
    // nothing.
    for (const QUrl& url : fileUrls)
        uris << QString::fromLatin1(url.toEncoded());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << uris << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        zrLog("%s  the file manager did not answer (%s): opening the folder", __func__, qPrintable(reply.errorName()));
    }
    return openWithDefaultApplication(fileUrls.first().adjusted(QUrl::RemoveFilename));
}

bool FileManager::openWithDefaultApplication(const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    zrLog("%s  no application opened %s", __func__, url.toEncoded().constData());
    return false;
}
