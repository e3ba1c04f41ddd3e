// The SQLite access layer: what each argument type becomes in the file and what comes
// back, and the statements it refuses.
#include "Common/ZRDatabase/ZRSQLDatabase.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QSize>
#include <gtest/gtest.h>
#include <ostream>

// The type is printed beside the value because a failed comparison often differs in the type
// alone: an integer 1 and a true would otherwise be hard to tell apart.
inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << (v.isValid() ? v.typeName() : "invalid") << "(" << v.toString().toStdString() << ")";
}

namespace {
class ZRSQLDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_file = TestSupport::makeTempDir(QStringLiteral("sqllayer")) + QStringLiteral("/scratch.db");
        m_db = std::make_unique<ZRSQLDatabase>(m_file);
        // The test of refused statements reads the log, so error logging is turned on for the
        // whole fixture.
        m_db->setLogsErrors(true);
        ASSERT_TRUE(m_db->open());
        // The column has no declared type, so SQLite stores each value just as it was bound. A
        // column declared INTEGER or TEXT would convert some of them and hide a wrong binding.
        ASSERT_TRUE(m_db->executeUpdate(QStringLiteral("CREATE TABLE t (v)")));
    }
    QString m_file;
    std::unique_ptr<ZRSQLDatabase> m_db;
};
} // namespace

TEST_F(ZRSQLDatabaseTest, ArgumentsKeepTheirTypes)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1766418753250, Qt::UTC);
    // Some values come back as another type: a bool as the 64-bit integer 1, and a date as
    // seconds, where 1766418753250 ms become 1766418753.25. The quarter second is exact in binary,
    // so the date can be compared for equality. A null byte array is stored as NULL, while an
    // empty one stays a blob of length zero.
    const struct {
        const char* label;
        QVariant argument;
        const char* storedType;
        QVariant readBack;
    } cases[] = {
        {"null", QVariant(), "null", QVariant()},
        {"bool", QVariant(true), "integer", QVariant(qint64(1))},
        {"int", QVariant(int(-7)), "integer", QVariant(qint64(-7))},
        {"64-bit", QVariant(qint64(1) << 60), "integer", QVariant(qint64(1) << 60)},
        {"double", QVariant(2.5), "real", QVariant(2.5)},
        {"date", QVariant(date), "real", QVariant(1766418753.25)},
        {"text", QVariant(QStringLiteral("grün ' \" ?")), "text", QVariant(QStringLiteral("grün ' \" ?"))},
        {"blob", QVariant(QByteArray("\0\1\2", 3)), "blob", QVariant(QByteArray("\0\1\2", 3))},
        {"empty blob", QVariant(QByteArray("")), "blob", QVariant(QByteArray(""))},
        {"null blob", QVariant(QByteArray()), "null", QVariant()},
    };
    for (const auto& c : cases) {
        // The table is emptied for each case so that the query returns just the row under test.
        ASSERT_TRUE(m_db->executeUpdate(QStringLiteral("DELETE FROM t")));
        ASSERT_TRUE(m_db->executeUpdate(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {c.argument})) << c.label;
        bool ok = false;
        const ZRSQLRows rows = m_db->executeQuery(QStringLiteral("SELECT typeof(v), v FROM t"), {}, &ok);
        ASSERT_TRUE(ok) << c.label;
        ASSERT_EQ(rows.size(), 1) << c.label;
        EXPECT_EQ(rows[0][0].toString(), QString::fromLatin1(c.storedType)) << c.label;
        // The type is checked separately because QVariant converts numbers when comparing: an
        // integer 1 equals a double 1.0.
        EXPECT_EQ(rows[0][1].typeId(), c.readBack.typeId()) << c.label;
        EXPECT_EQ(rows[0][1], c.readBack) << c.label;
    }
    EXPECT_EQ(ZRSQLDatabase::dateFromColumn(QVariant(1766418753.25)), date);
    EXPECT_EQ(ZRSQLDatabase::secondsSince1970(date), 1766418753.25);
    // Text that is no number and NULL both give an invalid date rather than 1970.
    EXPECT_FALSE(ZRSQLDatabase::dateFromColumn(QVariant(QStringLiteral("yesterday"))).isValid());
    EXPECT_FALSE(ZRSQLDatabase::dateFromColumn(QVariant()).isValid());
}

TEST_F(ZRSQLDatabaseTest, RefusedStatementsFailWithALogLine)
{
    // The largest quint64, 2^64 - 1, is above 2^63 - 1, the most an SQLite integer can hold; it is
    // refused instead of being stored as a negative number.
    const struct {
        const char* label;
        QString sql;
        QVariantList arguments;
    } cases[] = {
        {"too few arguments", QStringLiteral("INSERT INTO t (v) VALUES (?)"), {}},
        {"too many arguments", QStringLiteral("INSERT INTO t (v) VALUES (?)"), {1, 2}},
        {"a second statement", QStringLiteral("INSERT INTO t (v) VALUES (1); DROP TABLE t"), {}},
        {"an unsupported argument type", QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QVariant(QSize(1, 2))}},
        {"an unsigned value beyond 63 bits", QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QVariant(~quint64(0))}},
        {"a syntax error", QStringLiteral("INSERT INTO"), {}},
        {"a missing table", QStringLiteral("SELECT * FROM nowhere"), {}},
    };
    for (const auto& c : cases) {
        TestSupport::LogCapture log;
        EXPECT_FALSE(m_db->executeUpdate(c.sql, c.arguments)) << c.label;
        // Each case has its own capture, so one line means one report per refused statement,
        // without a second from an outer layer.
        EXPECT_EQ(log.lines().size(), 1) << c.label;
        EXPECT_TRUE(log.contains(QStringLiteral("zr_error:"))) << c.label;
        EXPECT_FALSE(m_db->lastErrorMessage().isEmpty()) << c.label;
    }
    EXPECT_TRUE(m_db->tableExists(QStringLiteral("t"))) << "nothing after the first statement ran";
    // The case with two statements starts with a valid INSERT. An empty table shows that the text
    // was refused before its first statement ran, not just before the DROP.
    EXPECT_TRUE(m_db->executeQuery(QStringLiteral("SELECT * FROM t")).isEmpty());

    m_db->close();
    TestSupport::LogCapture log;
    // It starts as true, so the false checked below must have been written by executeQuery. An
    // empty result alone could also come from a query without rows.
    bool ok = true;
    EXPECT_TRUE(m_db->executeQuery(QStringLiteral("SELECT 1"), {}, &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(m_db->lastErrorMessage(), QStringLiteral("database not open"));
    EXPECT_TRUE(log.contains(QStringLiteral("database not open")));
}
