/*
 * Wraps one SQLite connection in calls that take SQL with positional arguments and return rows of
 * QVariants. Statements run through executeUpdate or executeQuery, and both rely on prepare to
 * compile exactly one statement and bind its arguments. Errors end in fail(), which stores the
 * code and message, while the caller sees only false or no rows. open() has to succeed first;
 * until then a statement fails as "database not open".
 */
#include "Common/ZRDatabase/ZRSQLDatabase.h"

#include "Platform/Foundation/Log.h"

#include <QStringDecoder>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <limits>

// Finalizes the statement on every way out of a method, early returns included. The handle may
// still be null after a failed prepare, which sqlite3_finalize accepts.
struct ZRSQLDatabase::Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

ZRSQLDatabase::ZRSQLDatabase(QString databasePath)
    : m_databasePath(std::move(databasePath))
{
}

ZRSQLDatabase::~ZRSQLDatabase()
{
    close();
}

bool ZRSQLDatabase::open()
{
    if (m_db)
        return true;
    const QByteArray path = m_databasePath.toUtf8();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It carries the message and
        // must still be closed; when it is null, the general text for the code has to do.
        fail(__func__, m_databasePath, rc, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close(db);
        return false;
    }
    // Set before the probe below, because executeQuery works on m_db.
    m_db = db;
    // Another process (a second recorder, the library command) may hold the file for a moment.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // SQLite opens lazily: a directory or a file that is no database only shows at the first read.
    bool ok = false;
    executeQuery(QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, &ok);
    if (!ok) {
        // The probe's statement was finalized when executeQuery returned, so a plain close is
        // enough. The reason for the failure is already stored.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

void ZRSQLDatabase::close()
{
    if (!m_db)
        return;
    // Closing rolls back a transaction that is still open, so the flag is reset with it.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_inTransaction = false;
}

// Nothing here clears the stored error after a later success, so it is meaningful only right after
// a call that failed.
void ZRSQLDatabase::fail(const char* operation, const QString& sql, int code, const QString& message)
{
    m_lastErrorCode = code;
    m_lastErrorMessage = message;
    if (m_logsErrors)
        zrLogError(operation, QStringLiteral("SQLite error %1 \"%2\" in \"%3\" (%4)").arg(code).arg(message, sql, m_databasePath));
}

// On success the statement is bound and ready to step. On failure the error is recorded, and the
// caller's Statement still owns whatever was compiled.
bool ZRSQLDatabase::prepare(const char* operation, const QString& sql, const QVariantList& arguments, Statement& statement)
{
    if (!m_db) {
        fail(operation, sql, SQLITE_MISUSE, QStringLiteral("database not open"));
        return false;
    }
    // A named variable because tail points into this buffer and is read after the call.
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement.handle, &tail);
    if (rc != SQLITE_OK) {
        fail(operation, sql, rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    // Blank text compiles to a null handle. SQLite compiles only the first statement, so a second
    // one would silently not run: "DELETE ...; DELETE ..." is refused, while a trailing line break
    // passes.
    if (!statement.handle || (tail && !QByteArray(tail).trimmed().isEmpty())) {
        fail(operation, sql, SQLITE_MISUSE, QStringLiteral("exactly one statement expected"));
        return false;
    }
    // SQLite treats an unbound parameter as NULL, so "mediaPath = ?" without its argument would
    // quietly match nothing. A wrong count is therefore an error.
    const int expected = sqlite3_bind_parameter_count(statement.handle);
    if (expected != arguments.size()) {
        fail(operation, sql, SQLITE_RANGE,
             QStringLiteral("%1 parameters, %2 arguments").arg(expected).arg(arguments.size()));
        return false;
    }
    for (int i = 0; i < arguments.size(); ++i) {
        const QVariant& value = arguments.at(i);
        // SQLite numbers parameters from 1, the list counts from 0.
        const int index = i + 1;
        // A null variant goes to the first case whatever its type, and so becomes NULL.
        switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(statement.handle, index);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(statement.handle, index, value.toLongLong());
            break;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // SQLite integers are signed 64-bit: 2^63 - 1 passes, while 2^63 would be stored as a
            // negative number and is refused.
            if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
                fail(operation, sql, SQLITE_RANGE, QStringLiteral("argument %1 does not fit 64 signed bits").arg(index));
                return false;
            }
            rc = sqlite3_bind_int64(statement.handle, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(statement.handle, index, value.toDouble());
            break;
        case QMetaType::QDateTime:
            // Stored as REAL seconds, the form that dateFromColumn reads back.
            rc = sqlite3_bind_double(statement.handle, index, secondsSince1970(value.toDateTime()));
            break;
        case QMetaType::QString: {
            const QByteArray utf8 = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone before
            // the statement is stepped.
            rc = sqlite3_bind_text64(statement.handle, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // In Qt 6 a variant holding a null QByteArray is not null itself, so the test in the
            // switch misses it. Null bytes become NULL; empty but non-null bytes are stored as a
            // zero-length BLOB.
            if (bytes.isNull()) {
                rc = sqlite3_bind_null(statement.handle, index);
                break;
            }
            rc = sqlite3_bind_blob64(statement.handle, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default:
            fail(operation, sql, SQLITE_MISMATCH,
                 QStringLiteral("argument %1 has an unsupported type %2").arg(index).arg(QString::fromLatin1(value.typeName())));
            return false;
        }
        if (rc != SQLITE_OK) {
            fail(operation, sql, rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
            return false;
        }
    }
    return true;
}

bool ZRSQLDatabase::executeUpdate(const QString& sql, const QVariantList& arguments)
{
    Statement statement;
    if (!prepare(__func__, sql, arguments, statement))
        return false;
    int rc;
    // Rows that a statement returns are stepped over, since it has run to its end only at
    // SQLITE_DONE.
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        fail(__func__, sql, rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    return true;
}

ZRSQLRows ZRSQLDatabase::executeQuery(const QString& sql, const QVariantList& arguments, bool* ok)
{
    // Cleared first, so every early return reports failure; it turns true only after the last row
    // was read.
    if (ok)
        *ok = false;
    Statement statement;
    if (!prepare(__func__, sql, arguments, statement))
        return {};
    ZRSQLRows rows;
    const int columns = sqlite3_column_count(statement.handle);
    int rc;
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        ZRSQLRow row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // The type belongs to the stored value and not to the column, as SQLite lets one
            // column hold several types.
            switch (sqlite3_column_type(statement.handle, c)) {
            case SQLITE_INTEGER:
                row << QVariant(qint64(sqlite3_column_int64(statement.handle, c)));
                break;
            case SQLITE_FLOAT:
                row << QVariant(sqlite3_column_double(statement.handle, c));
                break;
            case SQLITE_TEXT: {
                const QByteArrayView bytes(reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, c)),
                                           sqlite3_column_bytes(statement.handle, c));
                // Text that is not UTF-8 (a file name's raw bytes) comes back as those bytes,
                // which a QString could not carry unchanged.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QString text = decoder(bytes);
                if (decoder.hasError())
                    row << QVariant(bytes.toByteArray());
                else
                    row << QVariant(text);
                break;
            }
            case SQLITE_BLOB: {
                const void* blob = sqlite3_column_blob(statement.handle, c);
                const int size = sqlite3_column_bytes(statement.handle, c);
                // SQLite returns a null pointer for a zero-length BLOB. The empty, non-null array
                // keeps it apart from NULL, which comes out as an invalid QVariant.
                row << QVariant(blob ? QByteArray(static_cast<const char*>(blob), size) : QByteArray(""));
                break;
            }
            default:
                row << QVariant();
                break;
            }
        }
        rows << row;
    }
    // Rows read before an error are dropped, so a partial result cannot pass for a whole one.
    if (rc != SQLITE_DONE) {
        fail(__func__, sql, rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return {};
    }
    if (ok)
        *ok = true;
    return rows;
}

// Counts the rows of the latest INSERT, UPDATE or DELETE. Queries do not reset the number, so it
// has to be read right after the change it is meant for.
qint64 ZRSQLDatabase::changes() const
{
    return m_db ? qint64(sqlite3_changes64(m_db)) : 0;
}

// A failed query gives false as well, the same answer as for a missing table.
bool ZRSQLDatabase::tableExists(const QString& tableName)
{
    const ZRSQLRows rows = executeQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"), {tableName});
    return !rows.isEmpty();
}

bool ZRSQLDatabase::beginTransaction()
{
    // EXCLUSIVE takes the lock now, so a wait for another process happens here and not at the
    // first write. SQLite does not nest transactions: a second BEGIN fails and leaves the flag as
    // it was.
    const bool ok = executeUpdate(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION"));
    if (ok)
        m_inTransaction = true;
    return ok;
}

bool ZRSQLDatabase::commit()
{
    // A COMMIT that finds the file busy leaves the transaction open, so the flag stays set and the
    // caller can commit again or roll back.
    const bool ok = executeUpdate(QStringLiteral("COMMIT TRANSACTION"));
    if (ok)
        m_inTransaction = false;
    return ok;
}

bool ZRSQLDatabase::rollback()
{
    const bool ok = executeUpdate(QStringLiteral("ROLLBACK TRANSACTION"));
    if (ok)
        m_inTransaction = false;
    return ok;
}

double ZRSQLDatabase::secondsSince1970(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

double ZRSQLDatabase::currentSecondsSince1970()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Whole microseconds become fractional seconds: 1500000 gives 1.5. The fraction helps order
    // rows added within the same second.
    return double(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1e6;
}

QDateTime ZRSQLDatabase::dateFromColumn(const QVariant& value)
{
    // executeQuery delivers numbers as Double or LongLong; anything else, NULL included, gives an
    // invalid date.
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::LongLong)
        return {};
    const double seconds = value.toDouble();
    // Keeps the conversion below in range: 1e14 seconds are 1e17 milliseconds, and a qint64 holds
    // about 9.2e18.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14)
        return {};
    // Rounded to the nearest millisecond, so 1.2345678 seconds become 1235 ms and finer digits are
    // lost.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}
