#include "Platform/Foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex& logMutex() { static std::mutex m; return m; }
std::function<void(const QString&)>& logSink() { static std::function<void(const QString&)> s; return s; }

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
