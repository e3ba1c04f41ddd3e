/*
 * Answers picture requests from memory or makes them on a thread pool. request() runs on the main
 * thread, computes the key and marks the path as pending; the worker then reads or makes the image
 * without touching any member. Its result is queued back to the application's thread, where
 * deliver() stores it under the key and emits the signal. Both m_images and m_pending are
 * therefore used without a lock, which holds only while workers keep away from them.
 */
#include "Common/MediaController/ZRThumbnailCache.h"

#include "Platform/Foundation/Log.h"
#include "Common/MediaController/ZRMediaItem.h"
#include "Platform/Media/MediaThumbnailer.h"
#include "Platform/System/FreedesktopThumbnails.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <sys/stat.h>

ZRThumbnailCache* ZRThumbnailCache::shared()
{
    static ZRThumbnailCache* cache = new ZRThumbnailCache; // lives with the process
    return cache;
}

ZRThumbnailCache::ZRThumbnailCache(int threads, int capacity, QObject* parent)
    : QObject(parent)
    , m_pool(new QThreadPool(this))
{
    // Leaves a core to the interface (and a recording) on small machines.
    const int ideal = QThread::idealThreadCount();
    // A positive argument is taken as given. Otherwise 8 cores give 7 threads, while 2 give 2 and
    // 1 gives 1, so there is always at least one worker.
    m_pool->setMaxThreadCount(threads > 0 ? threads : std::max(1, ideal > 2 ? ideal - 1 : ideal));
    m_pool->setThreadPriority(QThread::LowPriority);
    // Each picture is inserted with cost 1, so the maximum cost is a number of pictures, not
    // bytes.
    m_images.setMaxCost(capacity);
}

ZRThumbnailCache::~ZRThumbnailCache()
{
    // Tasks not yet started are dropped, then the running ones are waited for. Results they have
    // already queued find weakSelf null later and are discarded.
    m_pool->clear();
    m_pool->waitForDone();
}

QByteArray ZRThumbnailCache::keyFor(const QByteArray& nativePath, qint64 mediaType)
{
    struct stat st {};
    // Path and type come first so that forget() can match on the path. A 2048-byte file of type 0
    // ends up as "path\n0\n2048\n100.5" for a time of 100 s and 5 ns; a file that can't be read by
    // stat gets "-" in place of size and time.
    const QByteArray head = nativePath + '\n' + QByteArray::number(mediaType);
    if (::stat(nativePath.constData(), &st) != 0)
        return head + QByteArrayLiteral("\n-");
    return head + '\n' + QByteArray::number(qint64(st.st_size)) + '\n'
        + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

QImage ZRThumbnailCache::cached(const QByteArray& nativePath, qint64 mediaType) const
{
    const QImage* image = m_images.object(keyFor(nativePath, mediaType));
    return image ? *image : QImage();
}

void ZRThumbnailCache::request(const QByteArray& nativePath, qint64 mediaType)
{
    const QByteArray key = keyFor(nativePath, mediaType);
    // On a hit the signal is emitted before request() returns, so receivers must be ready for it
    // at the call.
    if (const QImage* image = m_images.object(key)) {
        emit thumbnailReady(nativePath, *image);
        return;
    }
    // The check is by path alone, so a second request during the work is answered by the first
    // one's signal, even if the type differs.
    if (m_pending.contains(nativePath))
        return;
    m_pending.insert(nativePath);
    QPointer<ZRThumbnailCache> weakSelf(this);
    m_pool->start([weakSelf, nativePath, key, mediaType] {
        // Pictures of images and videos are shared with the file managers through the
        // desktop's cache; an audio icon or a placeholder is ours alone.
        const QUrl url = ZRMediaItem::urlForNativePath(nativePath);
        MediaThumbnailer::Thumbnail t;
        const bool sharable = mediaType == 0 || mediaType == 2;
        const QImage shared = sharable ? FreedesktopThumbnails::read(nativePath, url) : QImage();
        if (!shared.isNull()) {
            // Larger pictures are only shrunk, keeping their proportions: 256 x 128 becomes 120 x
            // 60. Smaller ones stay as they are.
            t.image = shared.width() > thumbnailSize().width() || shared.height() > thumbnailSize().height()
                ? shared.scaled(thumbnailSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : shared;
        } else {
            t = MediaThumbnailer::make(nativePath, mediaType, thumbnailSize());
            if (!t.error.isEmpty())
                zrLog("%s  %s: %s", "thumbnail", nativePath.constData(), qPrintable(t.error));
            const bool matches = (mediaType == 0 && t.kind == MediaThumbnailer::Kind::Image)
                || (mediaType == 2 && t.kind == MediaThumbnailer::Kind::Video);
            if (matches)
                FreedesktopThumbnails::write(nativePath, url, t.image);
        }
        // The application object is the receiver because the cache may be gone by now; weakSelf is
        // tested on the main thread, where the cache lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weakSelf, nativePath, key, image = t.image] {
                if (weakSelf)
                    weakSelf->deliver(nativePath, key, image);
            },
            Qt::QueuedConnection);
    });
}

void ZRThumbnailCache::deliver(const QByteArray& nativePath, const QByteArray& key, const QImage& image)
{
    // Cleared before the signal, so a receiver may request the same path again from its slot.
    m_pending.remove(nativePath);
    // The cache owns the copy. The key dates from the request, so if the file changed during the
    // work a later lookup misses and makes it anew.
    m_images.insert(key, new QImage(image), 1);
    emit thumbnailReady(nativePath, image);
}

void ZRThumbnailCache::forget(const QByteArray& nativePath)
{
    const QList<QByteArray> keys = m_images.keys();
    // One file can have several keys, by type or by age. The newline in the prefix keeps "/a/b"
    // from also matching "/a/b.png".
    for (const QByteArray& key : keys)
        if (key.startsWith(nativePath + '\n'))
            m_images.remove(key);
}

void ZRThumbnailCache::waitForDone()
{
    // The workers only queue their results, so the events must be processed afterwards for
    // deliver() to run and the pending set to empty.
    m_pool->waitForDone();
    QCoreApplication::processEvents();
}
