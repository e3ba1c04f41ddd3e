#pragma once
// One row of the media table as the library shows it: id, type, path, date, and the
// thumbnail once made. The path is kept as the file system's bytes too, so a name that is
// not UTF-8 is shown, opened and deleted as it is. Main thread only; shared by the model.
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>

class ZRMediaItem {
public:
    // From a row's columns; a path column holding bytes (not UTF-8) is taken as such.
    ZRMediaItem(qint64 itemId, qint64 itemType, const QVariant& pathColumn, const QDateTime& addedDate);

    qint64 itemId() const { return m_itemId; }
    qint64 itemType() const { return m_itemType; }
    // For people: the path decoded (bytes that are not UTF-8 become U+FFFD).
    QString itemPath() const { return m_itemPath; }
    // For the file system: exactly the stored bytes.
    QByteArray nativePath() const { return m_nativePath; }
    // The stored value was not UTF-8.
    bool hasNativeOnlyPath() const { return m_nativeOnly; }
    QDateTime itemAddedDate() const { return m_itemAddedDate; }

    QString imageUID() const { return QString::number(m_itemId); }
    // The file name, with line breaks shown as "↵" so a title stays on its lines.
    QString imageTitle() const;
    // "IDS_MEDIA_IMAGE", "IDS_MEDIA_AUDIO", "IDS_MEDIA_VIDEO"; empty for any other type.
    QString imageSubtitle() const;
    // The file's URL, percent-encoding any byte that needs it.
    QUrl previewItemURL() const;
    // Something (file or not) exists at the path.
    bool fileExists() const;
    bool isRegularFile() const;

    QImage imageRepresentation() const { return m_imageRef; }
    void setImageRepresentation(const QImage& image) { m_imageRef = image; }
    bool thumbnailRequested() const { return m_thumbnailRequested; }
    void setThumbnailRequested(bool requested) { m_thumbnailRequested = requested; }

    // file:// URL of raw path bytes.
    static QUrl urlForNativePath(const QByteArray& nativePath);

private:
    qint64 m_itemId;
    qint64 m_itemType;
    QString m_itemPath;
    QByteArray m_nativePath;
    bool m_nativeOnly = false;
    QDateTime m_itemAddedDate;
    QImage m_imageRef;
    bool m_thumbnailRequested = false;
};
