#pragma once
// What a finished media file holds, read back with libavformat: whether players can open it
// (a known container with at least one audio or video track and a first sample that reads) and
// how long it plays. Any thread; reads the file's header and, for fragmented files, its index,
// with FFmpeg's own messages held back meanwhile.
#include <QString>
#include <optional>

class MediaFileProbe {
public:
    struct Summary {
        bool hasVideo = false;
        bool hasAudio = false;
        double durationSeconds = 0;
    };
    // None when the file does not open or nothing in it plays.
    static std::optional<Summary> probe(const QString& path);
    // "HH:MM:SS" of whole seconds (rounded down).
    static QString clockText(double seconds);
};
