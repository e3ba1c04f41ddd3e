/*
 * Moves log lines from any thread to disk through a bounded queue, so a caller pays for a text
 * conversion and a short lock, not for file access. append() fills m_queue and wakes run(), which
 * swaps the queue out under m_mutex, writes it through writeBatch() with the lock released, then
 * advances m_done. flush() waits until m_done reaches the count it saw in m_appended. The
 * destructor sets m_stopping and joins the thread, which ends only with an empty queue.
 */
#include "Platform/Foundation/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pthread.h>

#include <chrono>
#include <cstdio>

namespace {
constexpr auto kBatchInterval = std::chrono::milliseconds(200);
constexpr size_t kEarlyWakeLines = 512;
} // namespace

void LogFile::rotateFiles(const QString& path, int keep)
{
    // Renaming runs from the oldest file to the newest because QFile::rename() refuses a target
    // that exists. With keep 5, .5 is removed, .4 becomes .5, and so on until .1 becomes .2 and
    // leaves .1 free for the current file. A gap in the series only makes one rename fail.
    QFile::remove(QStringLiteral("%1.%2").arg(path).arg(keep));
    for (int i = keep - 1; i >= 1; --i)
        QFile::rename(QStringLiteral("%1.%2").arg(path).arg(i), QStringLiteral("%1.%2").arg(path).arg(i + 1));
    if (keep >= 1)
        QFile::rename(path, path + QStringLiteral(".1"));
}

std::unique_ptr<LogFile> LogFile::open(const QString& path, bool rotate)
{
    std::unique_ptr<LogFile> log(new LogFile(path, rotate));
    // Started after construction, so run() sees every member initialised; the raw pointer stays
    // valid because the destructor joins the thread.
    log->m_thread = std::thread([raw = log.get()] { raw->run(); });
    return log;
}

LogFile::LogFile(const QString& path, bool rotate) : m_path(path), m_rotate(rotate) {}

bool LogFile::openFile()
{
    if (m_file)
        return true;
    // The first failure is final: later batches are discarded without another attempt or another
    // note.
    if (m_openFailed)
        return false;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder)) {
        if (m_rotate && QFileInfo::exists(m_path))
            rotateFiles(m_path, kKeep);
        auto file = std::make_unique<QFile>(m_path);
        if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            m_file = std::move(file);
            return true;
        }
    }
    m_openFailed = true;
    std::fprintf(stderr, "zarkon: cannot write the log file %s\n", m_path.toLocal8Bit().constData());
    return false;
}

LogFile::~LogFile()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void LogFile::append(const QString& line)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Counted before the limit check, so flush() also covers lines that were dropped.
        ++m_appended;
        if (m_queue.size() >= kQueueLimit) {
            ++m_dropped;
            return;
        }
        m_queue.push_back(std::move(bytes));
        wake = m_queue.size() == 1 || m_queue.size() == kEarlyWakeLines;
    }
    // The first line of a batch wakes the writer, which then lets lines gather for a while;
    // a long queue cuts that short.
    if (wake)
        m_wake.notify_one();
}

void LogFile::flush()
{
    std::unique_lock lock(m_mutex);
    const uint64_t target = m_appended;
    m_flushWanted = true;
    m_wake.notify_one();
    m_written.wait(lock, [&] { return m_done >= target || !m_thread.joinable(); });
}

void LogFile::run()
{
    pthread_setname_np(pthread_self(), "zr.log");
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Idle, the thread sleeps until a line comes.
        m_wake.wait(lock, [this] { return m_stopping || m_flushWanted || !m_queue.empty(); });
        m_wake.wait_for(lock, kBatchInterval,
                        [this] { return m_stopping || m_flushWanted || m_queue.size() >= kEarlyWakeLines; });
        std::deque<QByteArray> batch;
        batch.swap(m_queue);
        const int64_t dropped = std::exchange(m_dropped, 0);
        // Read under the same lock as the swap, so it covers exactly the lines taken or dropped so
        // far; those appended during the write belong to the next round.
        const uint64_t covered = m_appended;
        const bool stopping = m_stopping;
        m_flushWanted = false;
        lock.unlock();
        writeBatch(batch, dropped);
        lock.lock();
        m_done = covered;
        m_written.notify_all();
        // Lines that arrived during the last write get one more round before the thread ends.
        if (stopping && m_queue.empty())
            return;
    }
}

void LogFile::writeBatch(std::deque<QByteArray>& batch, int64_t droppedBefore)
{
    if ((batch.empty() && droppedBefore == 0) || !openFile())
        return;
    QByteArray chunk;
    qsizetype size = 0;
    for (const QByteArray& line : batch)
        size += line.size();
    chunk.reserve(size + 80);
    for (const QByteArray& line : batch)
        chunk.append(line);
    if (droppedBefore > 0)
        chunk.append(QStringLiteral("LogFile %1 lines dropped: the log could not keep up\n").arg(droppedBefore).toUtf8());
    m_file->write(chunk);
    // Checked after the write, so the file can pass the limit by up to one batch. A sequential
    // device has no size to judge by.
    if (!m_file->isSequential() && m_file->size() > kRotateBytes) {
        m_file->close();
        rotateFiles(m_path, kKeep);
        m_file->setFileName(m_path);
        (void)m_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }
}
