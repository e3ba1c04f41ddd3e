#include "Platform/Foundation/Log.h"

#include "Platform/Foundation/LogFile.h"
#include "Platform/Foundation/StandardPaths.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {
std::mutex& logMutex() { static std::mutex m; return m; }
std::function<void(const QString&)>& logSink() { static std::function<void(const QString&)> s; return s; }
// The file behind the sink installed by logToFile (owned here, main thread changes it).
std::shared_ptr<LogFile>& logFile() { static std::shared_ptr<LogFile> f; return f; }
std::atomic<bool> g_echo{false};

void emitLine(const QString& line)
{
    std::lock_guard lock(logMutex());
    if (logSink()) {
        logSink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}
} // namespace

void zrLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString line = QString::vasprintf(format, args);
    va_end(args);
    emitLine(line);
}

void zrLogError(const char* operation, const QString& message)
{
    emitLine(QStringLiteral("%1 zr_error:%2").arg(QString::fromUtf8(operation), message));
}

void zr::setLogSink(std::function<void(const QString&)> sink)
{
    std::lock_guard lock(logMutex());
    logSink() = std::move(sink);
}

QString zr::defaultLogFilePath()
{
    return StandardPaths::stateDirectory() + QStringLiteral("/zarkon.log");
}

void zr::logToFile(const QString& path, bool rotate, bool echo)
{
    std::shared_ptr<LogFile> file(LogFile::open(path, rotate).release());
    g_echo = echo;
    std::shared_ptr<LogFile> previous;
    {
        std::lock_guard lock(logMutex());
        previous = std::exchange(logFile(), file);
        // Called under the log's lock: the line only joins the file's queue.
        // The sink keeps the file alive: a line logged while the process winds down still
        // finds it.
        logSink() = [file](const QString& line) {
            file->append(line);
            if (g_echo.load(std::memory_order_relaxed))
                std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        };
    }
}

void zr::setLogEcho(bool echo)
{
    g_echo = echo;
}

void zr::closeLogFile()
{
    std::shared_ptr<LogFile> file;
    {
        std::lock_guard lock(logMutex());
        file = std::exchange(logFile(), nullptr);
        if (file)
            logSink() = nullptr;
    }
    file.reset(); // writes out the queue outside the log's lock
}

void zr::flushLogFile()
{
    std::shared_ptr<LogFile> file;
    {
        std::lock_guard lock(logMutex());
        file = logFile();
    }
    if (file)
        file->flush();
}
