#pragma once
// Makes library thumbnails off the main thread and keeps them (pictures of images and videos
// also read from and written to the desktop's shared thumbnail cache): requests go to a pool of
// worker threads (at most one task per file at a time), results come back on the main
// thread through thumbnailReady(). Kept by path, type, size and modification time, so a changed
// file is made again. Memory: about 57 KB per 120 x 120 picture; the cache holds at most
// `capacity` pictures (oldest dropped). Main thread only, except the workers it owns.
#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>

class QThreadPool;

class ZRThumbnailCache : public QObject {
    Q_OBJECT
public:
    static ZRThumbnailCache* shared();

    explicit ZRThumbnailCache(int threads = 0, int capacity = 4000, QObject* parent = nullptr);
    ~ZRThumbnailCache() override;

    static QSize thumbnailSize() { return {120, 120}; }
    // The picture when made already (and the file unchanged); null otherwise.
    QImage cached(const QByteArray& nativePath, qint64 mediaType) const;
    // Asks for the picture; thumbnailReady() follows (at once from the cache, else later).
    void request(const QByteArray& nativePath, qint64 mediaType);
    // Forget what is kept for a file (it was deleted).
    void forget(const QByteArray& nativePath);
    // Waits for every task in flight (tests and benchmarks).
    void waitForDone();
    int pendingCount() const { return int(m_pending.size()); }

signals:
    void thumbnailReady(const QByteArray& nativePath, const QImage& image);

private:
    static QByteArray keyFor(const QByteArray& nativePath, qint64 mediaType);
    void deliver(const QByteArray& nativePath, const QByteArray& key, const QImage& image);

    QThreadPool* m_pool;
    QCache<QByteArray, QImage> m_images; // key -> picture
    QSet<QByteArray> m_pending;          // paths in flight
};
