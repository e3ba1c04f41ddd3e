/*
 * Keeps a media row's path in two forms, text for people and bytes for the file system, and
 * derives the rest from them on demand. The constructor fills both from whichever form the column
 * holds; titles are cut from the text, while the URL and the two file checks use the bytes.
 */
#include "Common/MediaController/ZRMediaItem.h"

#include "Platform/Foundation/HostResources.h"

#include <QFile>
#include <sys/stat.h>

ZRMediaItem::ZRMediaItem(qint64 itemId, qint64 itemType, const QVariant& pathColumn, const QDateTime& addedDate)
    : m_itemId(itemId)
    , m_itemType(itemType)
    , m_itemAddedDate(addedDate)
{
    if (pathColumn.typeId() == QMetaType::QByteArray) {
        m_nativePath = pathColumn.toByteArray();
        m_itemPath = QString::fromUtf8(m_nativePath);
        m_nativeOnly = true;
    } else {
        m_itemPath = pathColumn.toString();
        m_nativePath = QFile::encodeName(m_itemPath);
    }
}

QString ZRMediaItem::imageTitle() const
{
    // Without a slash the whole path is the name; "/a/b.png" gives "b.png".
    const qsizetype slash = m_itemPath.lastIndexOf(QLatin1Char('/'));
    QString name = slash >= 0 ? m_itemPath.mid(slash + 1) : m_itemPath;
    name.replace(QLatin1Char('\n'), QChar(0x21B5));
    name.replace(QLatin1Char('\r'), QChar(0x21B5));
    return name;
}

QString ZRMediaItem::imageSubtitle() const
{
    switch (m_itemType) {
    case 0: return HostResources::localizedString(QStringLiteral("IDS_MEDIA_IMAGE"));
    case 1: return HostResources::localizedString(QStringLiteral("IDS_MEDIA_AUDIO"));
    case 2: return HostResources::localizedString(QStringLiteral("IDS_MEDIA_VIDEO"));
    default: return {};
    }
}

QUrl ZRMediaItem::urlForNativePath(const QByteArray& nativePath)
{
    // Percent-encode the bytes themselves: QUrl::fromLocalFile would first decode them.
    return QUrl(QStringLiteral("file://") + QString::fromLatin1(nativePath.toPercentEncoding("/")), QUrl::StrictMode);
}

QUrl ZRMediaItem::previewItemURL() const
{
    return urlForNativePath(m_nativePath);
}

bool ZRMediaItem::fileExists() const
{
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return !m_nativePath.isEmpty() && ::lstat(m_nativePath.constData(), &st) == 0;
}

bool ZRMediaItem::isRegularFile() const
{
    struct stat st {};
    // stat follows links, so a link to a regular file passes, while a folder or a dangling link
    // does not.
    return !m_nativePath.isEmpty() && ::stat(m_nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode);
}
