#pragma once
// Plain-text logging, one line per call, safe from any thread.
// Engine lines begin with the operation's name (pass __func__ as the first %s);
// error lines carry "zr_error:" (use zrLogError).
#include <QString>
#include <functional>

void zrLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes "<operation> zr_error:<message>".
void zrLogError(const char* operation, const QString& message);

namespace zr {
// Redirects log lines (tests capture them); an empty sink restores stderr.
void setLogSink(std::function<void(const QString& line)> sink);

// The log file of this user: <state folder>/zarkon.log, earlier runs beside it as .1 to .5.
QString defaultLogFilePath();
// Sends the lines to a LogFile at `path` (made, and rotated first with `rotate`, when the
// first line comes), and also to standard error with `echo`. Main thread.
void logToFile(const QString& path, bool rotate, bool echo);
// Whether lines also go to standard error (the file stays); main thread.
void setLogEcho(bool echo);
// Writes out what is queued and closes the file; lines go to standard error again.
void closeLogFile();
// Returns once every line logged so far is in the file (nothing without a file).
void flushLogFile();
} // namespace zr
