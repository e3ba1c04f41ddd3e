#pragma once
// The desktop's shared thumbnail cache ($XDG_CACHE_HOME/thumbnails, default ~/.cache/thumbnails),
// which file managers read and write too: "normal" pictures of at most 128 x 128 named by the
// MD5 of the file's URI, valid while their Thumb::MTime matches the file's modification time.
// Any thread; plain file I/O, written whole (temporary file, then rename) with mode 0600.
#include <QByteArray>
#include <QImage>
#include <QUrl>

namespace FreedesktopThumbnails {
// The cache folder of the "normal" size.
QString normalDirectory();
// The cached picture of the file when one is there and still matches it; null otherwise.
QImage read(const QByteArray& nativePath, const QUrl& fileUrl);
// Stores a picture (at most 128 x 128) for the file; false when it cannot.
bool write(const QByteArray& nativePath, const QUrl& fileUrl, const QImage& image);
} // namespace FreedesktopThumbnails
