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
} // namespace zr
