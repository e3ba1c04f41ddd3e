#pragma once
// Reading recorded files back with ffprobe, for the recording tests (header only, so that
// the end-to-end test programs can use it too).
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace RecordingProbe {

// ffprobe -show_streams -show_format (with -count_packets) as JSON; empty when unreadable.
inline QJsonObject probe(const QString& path)
{
    int exitCode = -1;
    const QString out = TestSupport::runProgram(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-count_packets", "-print_format", "json", "-show_streams", "-show_format", path}, &exitCode);
    if (exitCode != 0)
        return {};
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

inline QJsonObject stream(const QJsonObject& probe, const QString& codecType)
{
    for (const QJsonValue& value : probe.value("streams").toArray())
        if (value.toObject().value("codec_type").toString() == codecType)
            return value.toObject();
    return {};
}

inline int streamCount(const QJsonObject& probe) { return probe.value("streams").toArray().size(); }
inline double formatDuration(const QJsonObject& probe) { return probe.value("format").toObject().value("duration").toString().toDouble(); }
inline double streamDuration(const QJsonObject& s) { return s.value("duration").toString().toDouble(); }
inline int packetCount(const QJsonObject& s) { return s.value("nb_read_packets").toString().toInt(); }

// Presentation times (seconds) of one stream's packets ("v" or "a"), sorted.
inline std::vector<double> packetTimes(const QString& path, const QString& streamSelector)
{
    const QString out = TestSupport::runProgram(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", streamSelector, "-show_entries", "packet=pts_time", "-of", "csv=p=0", path});
    std::vector<double> times;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        times.push_back(line.trimmed().toDouble());
    std::sort(times.begin(), times.end());
    return times;
}

inline double largestGap(const std::vector<double>& times)
{
    double gap = 0;
    for (size_t i = 1; i < times.size(); ++i)
        gap = std::max(gap, times[i] - times[i - 1]);
    return gap;
}

// The largest step between packets whose times lie in [from, to] (the packets on either side
// of the window count too).
inline double largestGapWithin(const std::vector<double>& times, double from, double to)
{
    double gap = 0;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] >= from && times[i - 1] <= to)
            gap = std::max(gap, times[i] - times[i - 1]);
    return gap;
}

// Top-level ISO box types in file order ("ftyp", "moov", "mdat" ...).
inline QStringList topLevelBoxes(const QString& path)
{
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    qint64 offset = 0;
    const qint64 size = file.size();
    while (offset + 8 <= size) {
        file.seek(offset);
        const QByteArray header = file.read(16);
        quint64 boxSize = qFromBigEndian<quint32>(header.constData());
        boxes << QString::fromLatin1(header.mid(4, 4));
        if (boxSize == 1 && header.size() >= 16)
            boxSize = qFromBigEndian<quint64>(header.constData() + 8);
        else if (boxSize == 0)
            break;
        if (boxSize < 8)
            break;
        offset += static_cast<qint64>(boxSize);
    }
    return boxes;
}

inline QString majorBrand(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(12);
    return header.mid(4, 4) == "ftyp" ? QString::fromLatin1(header.mid(8, 4)) : QString();
}

} // namespace RecordingProbe
