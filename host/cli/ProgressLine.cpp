/*
 * Builds the status text from a snapshot of values and redraws it in place on one terminal line.
 * The static functions only format and work without an object; the others write to the stream and
 * do nothing unless it was a terminal at construction. Drawing sets a flag that clear() needs, so
 * clearing twice or before the first drawing writes nothing.
 */
#include "ProgressLine.h"

#include <cmath>
#include <unistd.h>

ProgressLine::ProgressLine(FILE* stream) : m_stream(stream), m_enabled(::isatty(fileno(stream)) == 1) {}

QString ProgressLine::clock(int64_t seconds)
{
    // The hours are not wrapped: 3725 s gives "01:02:05" and 360000 s gives "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ProgressLine::humanSize(int64_t bytes)
{
    if (bytes < 1000)
        return QStringLiteral("%1 B").arg(bytes);
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // The limit is 999.95 because one decimal would round anything from there up to "1000.0":
    // 999960 bytes become 999.96 kB, go round once more and print as "1.0 MB". Values under 1000
    // have returned already, so the loop runs at least once and `unit` is a valid index.
    while (value >= 999.95 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    const int decimals = value < 10 && unit >= 2 ? 2 : 1;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString ProgressLine::format(const Status& status)
{
    QString line = QStringLiteral("%1 %2").arg(status.paused ? QStringLiteral("paused   ") : QStringLiteral("recording"),
                                               clock(status.elapsedSeconds));
    if (status.levelDb) {
        const double level = *status.levelDb;
        // Infinite or very low levels get dashes in place of a number.
        line += std::isfinite(level) && level > -100 ? QStringLiteral("  level %1 dB").arg(level, 3, 'f', 0)
                                                     : QStringLiteral("  level  -- dB");
    }
    line += QStringLiteral("  size %1").arg(humanSize(status.bytes));
    if (status.dropped)
        line += QStringLiteral("  dropped %1").arg(*status.dropped);
    line += QStringLiteral("  Ctrl-C to stop");
    return line;
}

void ProgressLine::show(const Status& status)
{
    if (!m_enabled)
        return;
    // The return and the erase sequence remove a longer earlier line completely. No newline
    // follows, so the text must be flushed to appear at once.
    std::fprintf(m_stream, "\r\033[K%s", qPrintable(format(status)));
    std::fflush(m_stream);
    m_drawn = true;
}

void ProgressLine::showNote(const QString& note)
{
    if (!m_enabled)
        return;
    std::fprintf(m_stream, "\r\033[K%s", qPrintable(note));
    std::fflush(m_stream);
    m_drawn = true;
}

void ProgressLine::clear()
{
    if (!m_enabled || !m_drawn)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_drawn = false;
}
