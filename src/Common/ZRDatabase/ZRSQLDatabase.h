#pragma once
// A thin access layer over one SQLite database file (sqlite3 directly): statements with
// positional "?" parameters only, rows read by column position, transactions. Not
// thread-safe: one owner thread (the main thread for the media database).
//
// Binding: an invalid or null QVariant binds NULL; bool and integer types bind INTEGER;
// double and float bind REAL; QDateTime binds REAL seconds since 1970-01-01 00:00 UTC;
// QString binds TEXT; QByteArray binds a BLOB (a null QByteArray binds NULL). Other types,
// a wrong number of arguments or text after the first statement fail the call.
// Reading: INTEGER -> qint64, REAL -> double, TEXT -> QString (QByteArray when not UTF-8), BLOB -> QByteArray,
// NULL -> a null QVariant. Dates come back as the REAL seconds; dateFromColumn() converts.
// With logsErrors() on, every failure writes one "zr_error:" log line with SQLite's message.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

struct sqlite3;

using ZRSQLRow = QVariantList;       // one result row, columns in statement order
using ZRSQLRows = QList<ZRSQLRow>;   // every row of a query

class ZRSQLDatabase {
public:
    // How long a statement waits for a database that another connection has locked.
    static constexpr int kBusyTimeoutMs = 5000;

    explicit ZRSQLDatabase(QString databasePath);
    virtual ~ZRSQLDatabase();
    ZRSQLDatabase(const ZRSQLDatabase&) = delete;
    ZRSQLDatabase& operator=(const ZRSQLDatabase&) = delete;

    QString databasePath() const { return m_databasePath; }

    // Opens (creating when missing) the file and checks that it reads as a database;
    // false, with the handle closed again, otherwise.
    bool open();
    void close();
    bool isOpen() const { return m_db != nullptr; }

    bool logsErrors() const { return m_logsErrors; }
    void setLogsErrors(bool logsErrors) { m_logsErrors = logsErrors; }

    // Runs one statement that returns no rows; true when it ran to completion.
    bool executeUpdate(const QString& sql, const QVariantList& arguments = {});
    // Runs one query; its rows (empty on failure; `ok` tells the two apart).
    ZRSQLRows executeQuery(const QString& sql, const QVariantList& arguments = {}, bool* ok = nullptr);
    // Rows changed by the last successful update.
    qint64 changes() const;

    // A table (case-insensitive name) exists in the main schema.
    bool tableExists(const QString& tableName);

    bool beginTransaction();
    bool commit();
    bool rollback();
    bool isInTransaction() const { return m_inTransaction; }

    // SQLite's message and code for the last failed call ("not open" when closed).
    QString lastErrorMessage() const { return m_lastErrorMessage; }
    int lastErrorCode() const { return m_lastErrorCode; }

    // The date form stored: floating-point seconds since 1970-01-01 00:00 UTC.
    static double secondsSince1970(const QDateTime& date);
    // The system clock now, to the microsecond, as stored.
    static double currentSecondsSince1970();
    // A REAL (or INTEGER) column read back as a date; invalid for anything else.
    static QDateTime dateFromColumn(const QVariant& value);

private:
    struct Statement;
    bool prepare(const char* operation, const QString& sql, const QVariantList& arguments, Statement& statement);
    void fail(const char* operation, const QString& sql, int code, const QString& message);

    QString m_databasePath;
    sqlite3* m_db = nullptr;
    bool m_logsErrors = false;
    bool m_inTransaction = false;
    QString m_lastErrorMessage;
    int m_lastErrorCode = 0;
};
