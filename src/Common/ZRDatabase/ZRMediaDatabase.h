#pragma once
// The media database: the output directories chosen (with a bookmark of each) and every
// media file produced (with its type and the time it was added), in "capture_V1.db" under
// StandardPaths::dataDirectory(). One shared object, never destroyed; main thread only,
// not locked. addMedia() posts ZRDataUpdatedNotification (no sender) on the default
// ZRNotificationCenter, synchronously. Dates are REAL seconds since 1970 (ZRSQLDatabase).
//
// A file that cannot be opened leaves the object without tables: every later call fails
// softly (false or no rows) and logs SQLite's error. A database that holds tables of another
// program and none of ours is left as it is (no tables are added) and refuses every change.
// problem() and lastAddError() say why, in words for people.
//
// Bookmark: compact JSON {"path": canonical path, "device": st_dev, "inode": st_ino}, an
// opaque blob that identifies the directory even after a rename; NULL when it cannot be made.
#include "Common/ZRDatabase/ZRSQLDatabase.h"

#include <optional>

class ZRMediaDatabase : public ZRSQLDatabase {
public:
    // Column positions of "SELECT * FROM zr_mediaPath ...".
    enum MediaColumn { MediaColumnId = 0, MediaColumnPath = 1, MediaColumnType = 2, MediaColumnAddedDate = 3 };
    // Column positions of "SELECT * FROM zr_exportPath ...".
    enum ExportColumn { ExportColumnId = 0, ExportColumnPath = 1, ExportColumnAddedDate = 2, ExportColumnBookmark = 3 };
    // Media types: 0 image (".png"), 1 audio (".m4a"), 2 video (".mp4").
    enum MediaType : qint64 { MediaTypeImage = 0, MediaTypeAudio = 1, MediaTypeVideo = 2 };

    // The shared database, opened on first use. Never null.
    static ZRMediaDatabase* sharedDB();
    // StandardPaths::dataDirectory() + "/capture_V1.db"; creates the directory when needed.
    static QString databaseFile();

    // Turns error logging on and opens `file` (openDatabase); check isOpen().
    explicit ZRMediaDatabase(const QString& file = databaseFile());

    // Opens the file and creates each table that is missing; false (creating nothing) when
    // the file cannot be opened.
    bool openDatabase();
    bool buildExportTable();
    bool buildMediaTable();

    // Enters a chosen directory once: true when it is there afterwards, or when nothing
    // exists at the path (nothing is entered then).
    bool addExportPath(const QString& path);
    bool removeExportPath(const QString& path);
    ZRSQLRows queryExportPaths();

    // Enters a produced file: true and a notification only when a new row was inserted;
    // false for a path with nothing behind it or one already entered.
    bool addMedia(const QString& path, qint64 type);
    // Why the last addMedia entered nothing although the file is there (the database cannot
    // be opened or written, is locked, or is another program's); empty otherwise.
    QString lastAddError() const { return m_lastAddError; }
    // Why the database cannot be used at all; empty when it can.
    QString problem() const { return m_problem; }
    // Posts nothing.
    bool removeMedia(const QString& path);
    // The same for a path stored as bytes that are not UTF-8.
    bool removeMedia(const QByteArray& nativePath);
    ZRSQLRows queryMedia(qint64 type);
    // The library listing, newest first: "SELECT * FROM zr_mediaPath ORDER BY addedDate DESC".
    ZRSQLRows queryMediaNewestFirst();

    // The bookmark blob described above; none when the path cannot be examined.
    static std::optional<QByteArray> bookmarkForPath(const QString& path);

private:
    QString m_problem;
    QString m_lastAddError;
};
