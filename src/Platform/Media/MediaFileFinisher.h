#pragma once
// Makes the final MPEG-4 file of a recording from the fragmented partial file it was written
// into: the complete fragments are copied stream by stream (no re-encoding) into a file with its
// movie header in front, which then takes the final name in one rename, and the partial file is
// removed. Used when a recording stops and when an unfinished one is found after a crash.
// Any thread (one call per file at a time); blocking file work, no locks of its own.
#include <QString>
#include <cstdint>

class MediaFileFinisher {
public:
    struct Result {
        bool ok = false;           // a final file is at the final path
        QString error;             // why not, or what went wrong on the way
        bool outOfSpace = false;   // the file system had no room for the copy
        bool keptFragmented = false;  // no room for a copy: the partial file itself, cut to its
                                      // complete fragments, became the final file
    };

    // Bytes of `path` that form complete boxes up to the end of its last complete media fragment
    // (0 when there is no header or no complete fragment); `fragments` counts them.
    static int64_t completeLength(const QString& path, int64_t* fragments = nullptr);

    // `appleM4V` gives the file the "M4V " brand (audio-only recordings). `partialPath` is cut to
    // its complete length first. A non-empty file at `finalPath` is never replaced.
    static Result finish(const QString& partialPath, const QString& finalPath, bool appleM4V);
};
