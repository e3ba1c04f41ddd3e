#pragma once
// Makes the small pictures of the library: an image scaled down through Qt's image reader,
// a video's frame about one second in (FFmpeg), an audio file's icon with its duration,
// and a placeholder for whatever is missing, unreadable or not media. Pure functions, safe
// on any thread (each call opens its own decoder); nothing is cached here. Paths are the
// file system's bytes, so names that are not UTF-8 work too.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace MediaThumbnailer {
enum class Kind { Image = 0, Audio = 1, Video = 2, Placeholder = 3 };

struct Thumbnail {
    QImage image;           // never larger than the asked size; never null
    Kind kind = Kind::Placeholder;
    std::optional<double> durationSeconds; // audio and video
    QString error;          // why a placeholder was drawn, for the log
};

// The thumbnail of `nativePath` for media type 0 image, 1 audio, 2 video (any other type is
// judged by the file's contents) fitting `maxSize` (120 x 120 in the library).
Thumbnail make(const QByteArray& nativePath, qint64 mediaType, QSize maxSize = QSize(120, 120));
// A video frame at about `seconds` (the last one before it for a shorter video), fitted
// into maxSize; null with *error on failure. *duration receives the file's length.
QImage videoFrame(const QByteArray& nativePath, double seconds, QSize maxSize, QString* error = nullptr,
                  std::optional<double>* duration = nullptr);
// The file's length from its container; none when it cannot be read.
std::optional<double> duration(const QByteArray& nativePath);
// Drawn pictures.
QImage audioIcon(QSize size, std::optional<double> durationSeconds);
QImage placeholder(QSize size);
// "m:ss" or "h:mm:ss".
QString durationText(double seconds);
} // namespace MediaThumbnailer
