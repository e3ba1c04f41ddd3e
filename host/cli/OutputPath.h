#pragma once
// Where a command's file goes, from its --output value. Main thread.
//  - empty: the stored export directory when it is one, else the videos folder (made when missing);
//  - an existing directory, or a path ending in '/': the dated name inside (a missing last
//    folder is made when its parent exists);
//  - anything else names the file itself: its parent must exist, its extension must fit
//    (.mp4 video, .m4a sound alone, .png image), and it must not exist yet.
// Nothing is made above what the value names.
#include <QString>
#include <optional>

class OutputPath {
public:
    enum class Kind { Video, Audio, Image };

    struct Resolved {
        QString directory;           // absolute; where a dated name goes, or the file's folder
        std::optional<QString> file; // absolute path of the named file, if one was named
        bool madeDirectory = false;  // `directory` did not exist and resolve() made it
    };

    // 0 when resolved; 1 when the file system refuses (missing parent, not writable, the file
    // exists); 2 when the value is wrong for the kind (its extension). *error says why.
    static int resolve(const QString& text, Kind kind, Resolved* resolved, QString* error);
    // A command that ends before it writes anything takes back the folder resolve() made,
    // as long as nothing has been put into it.
    static void removeMadeDirectory(const Resolved& resolved);
    static QString extension(Kind kind); // "mp4", "m4a", "png"
    static QString kindName(Kind kind);  // "a video", "a sound recording", "a screenshot"
};
