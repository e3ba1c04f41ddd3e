// The media database on real SQLite files, checked through the class and through the
// sqlite3 command-line client.
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds PrintTo through the namespace of the argument's type, and QVariant is in the
// global one, so this cannot move into the unnamed namespace below. An invalid QVariant has a null
// typeName, which must not reach the stream; hence the test first.
inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << (v.isValid() ? v.typeName() : "invalid") << "(" << v.toString().toStdString() << ")";
}

#include <sys/stat.h>

namespace {
// Both statements are compared character by character with what SQLite keeps of the CREATE text,
// so the runs of spaces and the quoted column names are part of the expected value. Reformatting
// them breaks the schema test.
const char* const kExportCreate =
    "CREATE TABLE zr_exportPath ('id' INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, 'exportPath' VARCHAR(1024), "
    "'addedDate' DATE, 'bookmark' BLOB)";
const char* const kMediaCreate =
    "CREATE TABLE zr_mediaPath ('id' INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,           'mediaPath' VARCHAR(1024), "
    "'mediaType' INTEGER NOT NULL,         'addedDate' DATE)";

// The client is a separate process with its own connection, so it sees what has been committed to
// the file and nothing that is still pending in the object under test. A failed command is
// recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
QString sqlite(const QString& file, const QString& command)
{
    int exitCode = -1;
    const QString out = TestSupport::runProgram(QStringLiteral("sqlite3"), {file, command}, &exitCode);
    EXPECT_EQ(exitCode, 0) << command.toStdString();
    return out;
}

// addMedia enters paths that exist, so tests need a real file; one byte is enough. The file is
// closed when f leaves scope, before the path is used.
QString touch(const QString& dir, const QString& name)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return path;
}

// Counts ZRDataUpdatedNotification while alive.
class NotificationCounter {
public:
    NotificationCounter()
    {
        // The observer holds a pointer to this counter, so it must be removed before the counter
        // is gone. The destructor does that with the token kept here.
        m_token = ZRNotificationCenter::defaultCenter().addObserver(ZRDataUpdatedNotification, nullptr,
                                                                    [this](const ZRNotification& n) {
                                                                        ++m_count;
                                                                        m_lastObject = n.object;
                                                                    });
    }
    ~NotificationCounter() { ZRNotificationCenter::defaultCenter().removeObserver(m_token); }
    int count() const { return m_count; }
    const void* lastObject() const { return m_lastObject; }

private:
    ZRNotificationCenter::Token m_token = 0;
    int m_count = 0;
    // The start value is an address no real object has. A null lastObject() therefore proves that
    // a notification came and carried no object, rather than that none came.
    const void* m_lastObject = reinterpret_cast<const void*>(1);
};

class ZRMediaDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = TestSupport::makeTempDir(QStringLiteral("mediadb"));
        m_file = m_dir + QStringLiteral("/capture_V1.db");
    }
    QString m_dir;
    QString m_file;
};

QStringList paths(const ZRSQLRows& rows, int column = ZRMediaDatabase::MediaColumnPath)
{
    QStringList list;
    for (const ZRSQLRow& row : rows)
        list << row.value(column).toString();
    return list;
}
} // namespace

TEST_F(ZRMediaDatabaseTest, NewFileGetsBothTablesExactlyAsWritten)
{
    ZRMediaDatabase db(m_file);
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(db.tableExists(QStringLiteral("zr_exportPath")));
    // The name is given in capitals on purpose: table names are matched without regard to case, as
    // SQLite itself does.
    EXPECT_TRUE(db.tableExists(QStringLiteral("ZR_MEDIAPATH")));
    const QString schema = sqlite(m_file, QStringLiteral(".schema"));
    // The .schema command ends each statement with a semicolon that the constants lack, so it is
    // added before the search.
    EXPECT_TRUE(schema.contains(QString::fromLatin1(kExportCreate) + QLatin1Char(';'))) << schema.toStdString();
    EXPECT_TRUE(schema.contains(QString::fromLatin1(kMediaCreate) + QLatin1Char(';'))) << schema.toStdString();
    // The two runs of spaces are checked once more as literals, so collapsing them in both the
    // class and the constant above would still be noticed.
    EXPECT_TRUE(schema.contains(QStringLiteral(",           'mediaPath'")));
    EXPECT_TRUE(schema.contains(QStringLiteral("NOT NULL,         'addedDate'")));
}

TEST_F(ZRMediaDatabaseTest, MediaIsEnteredOncePostingOnceAndListedNewestFirst)
{
    ZRMediaDatabase db(m_file);
    NotificationCounter notifications;
    const QString first = touch(m_dir, QStringLiteral("2026-01-01 10.00.00.mp4"));
    const QString second = touch(m_dir, QStringLiteral("2026-01-01 10.05.00.png"));
    // Quote, semicolon and comment dashes are legal in a file name. The path comes through
    // unchanged if it is bound as an argument; pasted into the statement it would end the string
    // early.
    const QString third = touch(m_dir, QStringLiteral("it's; DROP TABLE zr_mediaPath; --.m4a"));

    // The two clock readings enclose all three additions, which gives the bounds for each stored
    // date further down.
    const double before = ZRSQLDatabase::currentSecondsSince1970();
    EXPECT_TRUE(db.addMedia(first, ZRMediaDatabase::MediaTypeVideo));
    EXPECT_EQ(notifications.count(), 1);
    EXPECT_EQ(notifications.lastObject(), nullptr);
    // The path alone decides whether an entry exists. Giving another type neither adds a second
    // row nor posts again, and the rows read below still show the first type.
    EXPECT_FALSE(db.addMedia(first, ZRMediaDatabase::MediaTypeVideo)) << "the same path a second time";
    EXPECT_FALSE(db.addMedia(first, ZRMediaDatabase::MediaTypeImage)) << "the same path with another type";
    EXPECT_EQ(notifications.count(), 1);
    // Without a pause two additions could get the same date, and then newest first would not
    // settle their order.
    QThread::msleep(2);
    EXPECT_TRUE(db.addMedia(second, ZRMediaDatabase::MediaTypeImage));
    QThread::msleep(2);
    EXPECT_TRUE(db.addMedia(third, ZRMediaDatabase::MediaTypeAudio));
    const double after = ZRSQLDatabase::currentSecondsSince1970();
    EXPECT_EQ(notifications.count(), 3);

    const ZRSQLRows rows = db.queryMediaNewestFirst();
    EXPECT_EQ(paths(rows), (QStringList{third, second, first}));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].size(), 4);
    // Row 0 is the last file added, the audio one stored as 1; row 2 is the first, the video
    // stored as 2.
    EXPECT_EQ(rows[0][ZRMediaDatabase::MediaColumnType].toLongLong(), 1);
    EXPECT_EQ(rows[2][ZRMediaDatabase::MediaColumnType].toLongLong(), 2);
    for (const ZRSQLRow& row : rows) {
        const double added = row[ZRMediaDatabase::MediaColumnAddedDate].toDouble();
        EXPECT_GE(added, before);
        EXPECT_LE(added, after);
        // Dates are stored as seconds with a fraction and come back rounded to the millisecond, so
        // 1766400000.5 gives 1766400000500.
        EXPECT_EQ(ZRSQLDatabase::dateFromColumn(row[ZRMediaDatabase::MediaColumnAddedDate]).toMSecsSinceEpoch(),
                  qint64(std::llround(added * 1000)));
    }
    EXPECT_EQ(paths(db.queryMedia(ZRMediaDatabase::MediaTypeImage)), QStringList{second});
    EXPECT_EQ(paths(db.queryMedia(ZRMediaDatabase::MediaTypeVideo)), QStringList{first});
    // A type that no row has gives an empty list, not an error.
    EXPECT_TRUE(db.queryMedia(7).isEmpty());

    // What another reader of the file sees: REAL seconds since 1970, paths unchanged.
    const QString dump = sqlite(m_file, QStringLiteral("SELECT typeof(addedDate), mediaType, mediaPath FROM zr_mediaPath ORDER BY id"));
    // Ordering by id gives the order of insertion, the reverse of the listing above. The three
    // paths are filled in by one arg call, so a percent sign in one of them would not be taken for
    // a placeholder.
    EXPECT_EQ(dump, QStringLiteral("real|2|%1\nreal|0|%2\nreal|1|%3\n").arg(first, second, third));
    const QString seconds = sqlite(m_file, QStringLiteral("SELECT CAST(min(addedDate) AS INTEGER) FROM zr_mediaPath"));
    // The cast cuts off the fraction: a date of 100.9 reads as 100. The tolerance of one second
    // covers that loss.
    EXPECT_NEAR(double(seconds.trimmed().toLongLong()), before, 1.0);
}

TEST_F(ZRMediaDatabaseTest, PathsWithNothingBehindThemAreNotEntered)
{
    ZRMediaDatabase db(m_file);
    NotificationCounter notifications;
    // The empty path is refused in the same way as a missing file: false, no row and no
    // notification.
    for (const QString& path : {m_dir + QStringLiteral("/never-written.mp4"), QString()})
        EXPECT_FALSE(db.addMedia(path, ZRMediaDatabase::MediaTypeVideo)) << path.toStdString();
    EXPECT_EQ(notifications.count(), 0);
    EXPECT_TRUE(db.queryMediaNewestFirst().isEmpty());

    // The two add methods differ here. A missing directory is passed over and still returns true,
    // while addMedia returns false for a missing file, so the result does not tell whether a row
    // was written.
    EXPECT_TRUE(db.addExportPath(m_dir + QStringLiteral("/no-such-dir"))) << "nothing to remember is no failure";
    EXPECT_TRUE(db.queryExportPaths().isEmpty());
}

TEST_F(ZRMediaDatabaseTest, RemovingMediaPostsNothingAndTransactionsGroupDeletes)
{
    ZRMediaDatabase db(m_file);
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << touch(m_dir, QStringLiteral("%1.png").arg(i));
        ASSERT_TRUE(db.addMedia(files.last(), ZRMediaDatabase::MediaTypeImage));
        QThread::msleep(1);
    }
    // Created after the three additions, which post one notification each, so that it counts the
    // deletions alone.
    NotificationCounter notifications;

    ASSERT_TRUE(db.beginTransaction());
    EXPECT_TRUE(db.isInTransaction());
    // Deletions report success while the transaction is open, but rollback takes both back and all
    // three rows are there again.
    EXPECT_TRUE(db.removeMedia(files[0]));
    EXPECT_TRUE(db.removeMedia(files[1]));
    ASSERT_TRUE(db.rollback());
    EXPECT_EQ(db.queryMediaNewestFirst().size(), 3);

    ASSERT_TRUE(db.beginTransaction());
    EXPECT_TRUE(db.removeMedia(files[0]));
    EXPECT_TRUE(db.removeMedia(files[1]));
    // The result tells whether the statement ran, not whether it found a row. Callers can thus
    // remove a path twice without an error that would make them give up the transaction.
    EXPECT_TRUE(db.removeMedia(m_dir + QStringLiteral("/not-in-the-table.png"))) << "a statement that deletes no row still ran";
    ASSERT_TRUE(db.commit());
    EXPECT_FALSE(db.isInTransaction());
    EXPECT_EQ(paths(db.queryMediaNewestFirst()), QStringList{files[2]});
    EXPECT_EQ(notifications.count(), 0);
    EXPECT_EQ(sqlite(m_file, QStringLiteral("SELECT count(*) FROM zr_mediaPath")).trimmed(), QStringLiteral("1"));
}

TEST_F(ZRMediaDatabaseTest, ReopeningAnExistingDatabaseChangesNothing)
{
    const QString media = touch(m_dir, QStringLiteral("clip.mp4"));
    {
        ZRMediaDatabase db(m_file);
        ASSERT_TRUE(db.addMedia(media, ZRMediaDatabase::MediaTypeVideo));
        ASSERT_TRUE(db.addExportPath(m_dir));
    }
    // The dump holds the table definitions and all rows as text. Taken after the first object is
    // destroyed, it is the state that reopening has to leave untouched.
    const QString dumpBefore = sqlite(m_file, QStringLiteral(".dump"));
    TestSupport::LogCapture log;
    ZRMediaDatabase again(m_file);
    EXPECT_TRUE(again.isOpen());
    // The constructor has already opened the file; a second openDatabase call on an open database
    // succeeds and does nothing to the content.
    EXPECT_TRUE(again.openDatabase());
    EXPECT_EQ(sqlite(m_file, QStringLiteral(".dump")), dumpBefore);
    EXPECT_EQ(paths(again.queryMediaNewestFirst()), QStringList{media});
    // The capture starts before the database is reopened, so even a harmless complaint, for
    // example about tables that already exist, fails the test.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ZRMediaDatabaseTest, ExportDirectoryChosenTwiceKeepsTheFirstBookmark)
{
    ZRMediaDatabase db(m_file);
    const QString chosen = m_dir + QStringLiteral("/Recordings");
    ASSERT_TRUE(QDir().mkpath(chosen));
    struct stat firstInfo {};
    // Device and inode are noted while the first directory is in place; they identify it
    // independently of its name.
    ASSERT_EQ(::stat(QFile::encodeName(chosen).constData(), &firstInfo), 0);
    ASSERT_TRUE(db.addExportPath(chosen));

    // The same path, now a different directory: a second bookmark would name another inode.
    ASSERT_TRUE(QDir().rename(chosen, chosen + QStringLiteral("-old")));
    ASSERT_TRUE(QDir().mkpath(chosen));
    // The earlier directory was renamed, not deleted, so it keeps its inode and the new one cannot
    // be given the same number. With a deleted directory the file system might reuse it, and the
    // check below could no longer tell the two bookmarks apart.
    EXPECT_TRUE(db.addExportPath(chosen));

    const ZRSQLRows rows = db.queryExportPaths();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][ZRMediaDatabase::ExportColumnPath].toString(), chosen);
    EXPECT_EQ(rows[0][ZRMediaDatabase::ExportColumnAddedDate].typeId(), QMetaType::Double);
    const QJsonObject bookmark = QJsonDocument::fromJson(rows[0][ZRMediaDatabase::ExportColumnBookmark].toByteArray()).object();
    // The bookmark holds the canonical path, which differs from the chosen one if a parent
    // directory is a symbolic link. The path column keeps the text as chosen.
    EXPECT_EQ(bookmark.value(QStringLiteral("path")).toString(), QFileInfo(chosen).canonicalFilePath());
    EXPECT_EQ(bookmark.value(QStringLiteral("inode")).toInteger(), qint64(firstInfo.st_ino));
    EXPECT_EQ(bookmark.value(QStringLiteral("device")).toInteger(), qint64(firstInfo.st_dev));
    EXPECT_EQ(sqlite(m_file, QStringLiteral("SELECT typeof(addedDate), typeof(bookmark) FROM zr_exportPath")),
              QStringLiteral("real|blob\n"));

    EXPECT_TRUE(db.removeExportPath(chosen));
    EXPECT_TRUE(db.queryExportPaths().isEmpty());
}

TEST_F(ZRMediaDatabaseTest, AFileThatCannotBeOpenedFailsSoftly)
{
    const QString plainFile = touch(m_dir, QStringLiteral("plain"));
    const QString notADatabase = m_dir + QStringLiteral("/notes.db");
    {
        QFile f(notADatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These bytes lack the header of an SQLite file. SQLite notices that when it first reads
        // the file, not in the open call, so isOpen can be false here because opening goes on to
        // use the database.
        f.write(QByteArray(4096, 'z'));
    }
    const QString directoryInPlace = m_dir + QStringLiteral("/dir.db");
    ASSERT_TRUE(QDir().mkpath(directoryInPlace));
    const struct {
        const char* label;
        QString file;
    } cases[] = {
        {"a directory in the file's place", directoryInPlace},
        {"a path under a plain file", plainFile + QStringLiteral("/capture_V1.db")},
        {"a file that is no database", notADatabase},
    };
    // This file exists, so a refused addMedia in the loop is due to the database and not to a
    // missing file.
    const QString media = touch(m_dir, QStringLiteral("a.png"));
    for (const auto& c : cases) {
        // Capture, counter and database are new for each case, so a log line from one case cannot
        // satisfy the next.
        TestSupport::LogCapture log;
        NotificationCounter notifications;
        ZRMediaDatabase db(c.file);
        EXPECT_FALSE(db.isOpen()) << c.label;
        // Asking again must fail as well; the object does not count as open after the first failed
        // attempt.
        EXPECT_FALSE(db.openDatabase()) << c.label;
        EXPECT_FALSE(db.addMedia(media, ZRMediaDatabase::MediaTypeImage)) << c.label;
        EXPECT_FALSE(db.addExportPath(m_dir)) << c.label;
        EXPECT_FALSE(db.removeMedia(media)) << c.label;
        EXPECT_FALSE(db.beginTransaction()) << c.label;
        EXPECT_TRUE(db.queryMediaNewestFirst().isEmpty()) << c.label;
        EXPECT_TRUE(db.queryExportPaths().isEmpty()) << c.label;
        EXPECT_EQ(notifications.count(), 0) << c.label;
        EXPECT_TRUE(log.contains(QStringLiteral("zr_error:"))) << c.label;
    }
    // The file that was no database is left as it was.
    EXPECT_EQ(QFileInfo(notADatabase).size(), 4096);
    // The size alone would not show bytes that were overwritten in place, for example by a new
    // SQLite header.
    QFile f(notADatabase);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'z'));
}

TEST_F(ZRMediaDatabaseTest, SharedDatabaseLivesInTheDataDirectory)
{
    const QString expected = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/io.zarkon.Zarkon/capture_V1.db");
    // The directory is removed so that databaseFile has to make it. This must come before the
    // process first takes the shared database, because later the file would vanish under an open
    // connection.
    QDir(QFileInfo(expected).path()).removeRecursively();
    EXPECT_EQ(ZRMediaDatabase::databaseFile(), expected);
    EXPECT_TRUE(QFileInfo(QFileInfo(expected).path()).isDir()) << "the directory is made on demand";
    ZRMediaDatabase* shared = ZRMediaDatabase::sharedDB();
    // Both calls return one object, so everything that uses the shared database also shares its
    // connection and its transaction.
    EXPECT_EQ(shared, ZRMediaDatabase::sharedDB());
    EXPECT_EQ(shared->databasePath(), expected);
    EXPECT_TRUE(shared->isOpen());
    EXPECT_TRUE(QFileInfo::exists(expected));
}
