/*
 * Keeps two tables in one SQLite file, one for output directories with their bookmarks and one for
 * produced media files. The constructor opens the file through openDatabase, which checks whose
 * tables it holds, creates ours where missing and records an obstacle in m_problem. The add
 * methods consult m_problem and look the path up before inserting, since the schema itself does
 * not forbid duplicates. Removals and listings go straight to the SQL calls of the base class.
 */
#include "Common/ZRDatabase/ZRMediaDatabase.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {
// Kept byte for byte as existing database files carry them (with the runs of spaces).
const QString kCreateExportTable = QStringLiteral(
    "CREATE TABLE zr_exportPath ('id' INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, 'exportPath' VARCHAR(1024), "
    "'addedDate' DATE, 'bookmark' BLOB)");
const QString kCreateMediaTable = QStringLiteral(
    "CREATE TABLE zr_mediaPath ('id' INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,           'mediaPath' VARCHAR(1024), "
    "'mediaType' INTEGER NOT NULL,         'addedDate' DATE)");

const QString kExportTable = QStringLiteral("zr_exportPath");
const QString kMediaTable = QStringLiteral("zr_mediaPath");
} // namespace

ZRMediaDatabase* ZRMediaDatabase::sharedDB()
{
    // Only the pointer is static, so no destructor runs at exit and the object stays usable by
    // code that runs late in the shutdown.
    static ZRMediaDatabase* const instance = new ZRMediaDatabase();
    return instance;
}

// A directory that cannot be created is only logged. The path is returned all the same, and the
// trouble surfaces when the file is opened.
QString ZRMediaDatabase::databaseFile()
{
    const QString directory = StandardPaths::dataDirectory();
    if (!StandardPaths::ensureDirectory(directory))
        zrLogError(__func__, QStringLiteral("cannot create the directory %1").arg(directory));
    return directory + QStringLiteral("/capture_V1.db");
}

ZRMediaDatabase::ZRMediaDatabase(const QString& file)
    : ZRSQLDatabase(file)
{
    // Logging first, so that a file that cannot be opened says why.
    setLogsErrors(true);
    openDatabase();
}

bool ZRMediaDatabase::openDatabase()
{
    if (!open()) {
        m_problem = lastErrorMessage();
        return false;
    }
    // Our tables go only into a database that is ours or empty.
    bool listed = false;
    // The filter leaves out SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT
    // brings along.
    const ZRSQLRows tables = executeQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"), {}, &listed);
    // An empty list could mean a new file or a failed query; only the flag tells them apart.
    if (!listed) {
        m_problem = lastErrorMessage();
        return false;
    }
    QStringList names;
    for (const ZRSQLRow& row : tables)
        names << row.value(0).toString();
    // One of our two tables is enough to call the file ours. An empty list passes as a new
    // database, zr_mediaPath beside a foreign table passes, and a foreign table alone is refused.
    if (!names.isEmpty() && !names.contains(kExportTable, Qt::CaseInsensitive) && !names.contains(kMediaTable, Qt::CaseInsensitive)) {
        m_problem = QStringLiteral("%1 is another program's database (tables %2)").arg(databasePath(), names.join(QStringLiteral(", ")));
        zrLogError(__func__, m_problem);
        // The connection stays open here; it is m_problem that stops the add methods.
        return false;
    }
    m_problem.clear();
    // Each build call stands to the left of &&, so a failure with the first table does not keep
    // the second from being tried.
    bool ok = true;
    if (!tableExists(kExportTable))
        ok = buildExportTable() && ok;
    if (!tableExists(kMediaTable))
        ok = buildMediaTable() && ok;
    return ok;
}

bool ZRMediaDatabase::buildExportTable()
{
    return executeUpdate(kCreateExportTable);
}

bool ZRMediaDatabase::buildMediaTable()
{
    return executeUpdate(kCreateMediaTable);
}

bool ZRMediaDatabase::addExportPath(const QString& path)
{
    if (!m_problem.isEmpty())
        return false;
    // 1. Nothing at the path: nothing to remember.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    // 2. Already entered: the first choice's bookmark stays.
    bool ok = false;
    // A failed lookup must not lead to an insert, because the unread table may already hold the
    // path.
    const ZRSQLRows rows = executeQuery(QStringLiteral("SELECT * FROM zr_exportPath WHERE exportPath = ?"), {path}, &ok);
    if (!ok)
        return false;
    if (!rows.isEmpty())
        return true;
    // 3. A failed bookmark enters the row with a NULL bookmark.
    const std::optional<QByteArray> bookmark = bookmarkForPath(path);
    if (!bookmark)
        zrLogError(__func__, QStringLiteral("no bookmark for %1").arg(path));
    // The invalid QVariant used without a bookmark is bound as NULL.
    return executeUpdate(QStringLiteral("INSERT INTO zr_exportPath (exportPath,addedDate,bookmark) VALUES(?,?,?)"),
                         {path, currentSecondsSince1970(), bookmark ? QVariant(*bookmark) : QVariant()});
}

// True also when no row matched, since deleting nothing is no error in SQL.
bool ZRMediaDatabase::removeExportPath(const QString& path)
{
    return executeUpdate(QStringLiteral("DELETE FROM zr_exportPath WHERE exportPath = ?"), {path});
}

ZRSQLRows ZRMediaDatabase::queryExportPaths()
{
    return executeQuery(QStringLiteral("SELECT * FROM zr_exportPath"));
}

bool ZRMediaDatabase::addMedia(const QString& path, qint64 type)
{
    // Emptied before the file check, so a missing file returns false with no error text.
    m_lastAddError.clear();
    // 1. A file that was never written is not entered.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    if (!m_problem.isEmpty()) {
        m_lastAddError = m_problem;
        return false;
    }
    // 2. Each path once.
    bool ok = false;
    const ZRSQLRows rows = executeQuery(QStringLiteral("SELECT * FROM zr_mediaPath WHERE mediaPath = ?"), {path}, &ok);
    if (!ok)
        m_lastAddError = lastErrorMessage();
    // Both cases return false, but only the failed lookup leaves a text in m_lastAddError; a path
    // already entered leaves it empty.
    if (!ok || !rows.isEmpty())
        return false;
    // 3.
    if (!executeUpdate(QStringLiteral("INSERT INTO zr_mediaPath (mediaPath,mediaType,addedDate) VALUES(?,?,?)"),
                       {path, type, currentSecondsSince1970()})) {
        m_lastAddError = lastErrorMessage();
        return false;
    }
    // Posted after the insert, so an observer that queries at once finds the new row.
    ZRNotificationCenter::defaultCenter().post(ZRDataUpdatedNotification, nullptr);
    return true;
}

bool ZRMediaDatabase::removeMedia(const QString& path)
{
    return executeUpdate(QStringLiteral("DELETE FROM zr_mediaPath WHERE mediaPath = ?"), {path});
}

// The argument is bound as a BLOB, which SQLite never finds equal to TEXT. The cast relabels the
// bytes as text without checking them, so a stored path that is not valid UTF-8 can match.
// executeQuery hands out such paths as QByteArray, the type taken here.
bool ZRMediaDatabase::removeMedia(const QByteArray& nativePath)
{
    return executeUpdate(QStringLiteral("DELETE FROM zr_mediaPath WHERE mediaPath = CAST(? AS TEXT)"), {nativePath});
}

ZRSQLRows ZRMediaDatabase::queryMedia(qint64 type)
{
    return executeQuery(QStringLiteral("SELECT * FROM zr_mediaPath WHERE mediaType = ?"), {type});
}

ZRSQLRows ZRMediaDatabase::queryMediaNewestFirst()
{
    return executeQuery(QStringLiteral("SELECT * FROM zr_mediaPath ORDER BY addedDate DESC"));
}

std::optional<QByteArray> ZRMediaDatabase::bookmarkForPath(const QString& path)
{
    // Resolves symbolic links and is empty when nothing exists at the path, so the bookmark
    // describes the real directory.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    struct stat info {};
    if (::stat(QFile::encodeName(canonical).constData(), &info) != 0)
        return std::nullopt;
    QJsonObject object;
    object.insert(QStringLiteral("path"), canonical);
    // As qint64 the numbers stay integers in Qt 6's JSON; a double would round values above 2^53.
    object.insert(QStringLiteral("device"), qint64(info.st_dev));
    object.insert(QStringLiteral("inode"), qint64(info.st_ino));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
