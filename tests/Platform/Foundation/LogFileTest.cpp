// The log file: nothing on disk until a line comes, earlier runs kept rotated, lines from
// many threads all there in each thread's order, a queue that overflows says how much it lost.
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/LogFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

TEST(LogFile, MadeOnTheFirstLineAndRotatedPerRun)
{
    const QString folder = TestSupport::makeTempDir("log") + "/state/sub";
    const QString path = folder + "/zarkon.log";
    {
        auto silent = LogFile::open(path, true);
        silent->flush();
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << "a run that logs nothing leaves nothing";

    // Seven runs: the last is the file, the five before it are .1 (newest) to .5.
    for (int run = 1; run <= 7; ++run) {
        auto log = LogFile::open(path, true);
        log->append(QStringLiteral("run %1").arg(run));
    }
    EXPECT_EQ(linesOf(path), QStringList{"run 7"});
    for (int i = 1; i <= LogFile::kKeep; ++i)
        EXPECT_EQ(linesOf(QStringLiteral("%1.%2").arg(path).arg(i)), QStringList{QStringLiteral("run %1").arg(7 - i)}) << i;
    EXPECT_FALSE(QFileInfo::exists(path + ".6"));

    // Without rotation a run adds to the current file.
    {
        auto log = LogFile::open(path, false);
        log->append("run 8");
    }
    EXPECT_EQ(linesOf(path), (QStringList{"run 7", "run 8"}));
}

TEST(LogFile, LinesFromManyThreadsKeepTheirOrder)
{
    const QString path = TestSupport::makeTempDir("log") + "/threads.log";
    zr::logToFile(path, false, false);
    constexpr int kThreads = 4, kLines = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                zrLog("%s %d %d", "writer", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    zr::flushLogFile();
    const QStringList lines = linesOf(path);
    zr::closeLogFile();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const QStringList parts = line.split(' ');
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        const int t = parts[1].toInt();
        EXPECT_EQ(parts[2].toInt(), next[t]++) << "thread " << t;
    }
}

TEST(LogFile, AFullQueueDropsLinesAndSaysHowMany)
{
    // A log whose folder cannot be made (a file stands there) loses its lines, never blocks.
    const QString blocked = TestSupport::makeTempDir("log") + "/file";
    QFile(blocked).open(QIODevice::WriteOnly);
    {
        auto log = LogFile::open(blocked + "/zarkon.log", true);
        for (size_t i = 0; i < LogFile::kQueueLimit * 2; ++i)
            log->append("line");
        log->flush();
    }
    EXPECT_TRUE(QFileInfo(blocked).isFile());

    // A disk that does not keep up: the log is a pipe nobody reads yet, so the writer waits
    // in its first write while the callers go on appending.
    const QString path = TestSupport::makeTempDir("log") + "/slow.log";
    ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    const size_t total = LogFile::kQueueLimit * 2;
    QByteArray received;
    std::thread reader;
    {
        auto log = LogFile::open(path, false);
        for (size_t i = 0; i < total; ++i)
            log->append(QStringLiteral("line %1").arg(i));
        reader = std::thread([&] {
            QFile pipe(path);
            if (pipe.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                received = pipe.readAll();
        });
        log->flush();
    } // closing the log ends the pipe
    reader.join();
    qint64 written = 0, dropped = 0;
    for (const QString& line : QString::fromUtf8(received).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("LogFile "))
            dropped += line.section(' ', 1, 1).toLongLong();
        else
            ++written;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(written + dropped, qint64(total)) << "every line written or counted";
}
