#pragma once
// What a finished media file says about itself, read from its container header.
// Any thread; opens and closes the file on each call.
#include <QString>
#include <optional>

namespace MediaFileInfo {
// Playing time in seconds of an MP4/M4A file; none when it cannot be read or has none.
std::optional<double> durationSeconds(const QString& path);
} // namespace MediaFileInfo
