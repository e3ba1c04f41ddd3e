#pragma once
// Synthetic media and file inspection shared by the media tests.
#include "Platform/Media/SampleBuffer.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace MediaTestSupport {
// A BGRA picture with a gradient and a bright square that moves with `index`.
std::shared_ptr<const VideoFrame> movingPattern(int width, int height, int index);
// A BGRA picture filled with one colour.
std::shared_ptr<const VideoFrame> solidPicture(int width, int height, uint8_t b, uint8_t g, uint8_t r);
// Interleaved float sine tone (440 Hz), `frames` frames starting at frame `first`.
std::shared_ptr<const AudioPayload> tone(int sampleRate, int channels, int frames, int64_t first);
// ffprobe -show_streams -show_format as JSON (empty object on failure).
QJsonObject probe(const QString& path, bool countFrames = false);
QJsonObject streamOfType(const QJsonObject& probe, const QString& codecType);
// The top-level box types of an ISO media file, in file order.
QStringList topLevelBoxes(const QString& path);
// The first decoded picture as 8-bit luma, width x height bytes (empty on failure).
QByteArray firstFrameLuma(const QString& path, int width, int height);
} // namespace MediaTestSupport
