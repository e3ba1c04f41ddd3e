/*
 * Opens a media file with libavformat, notes whether it has video or audio tracks, and takes the
 * longest duration that the container or one of those tracks gives. It then reads one packet, so a
 * file with a good header but no readable data yields none. FFmpeg's process-wide log level is
 * lowered for the length of a probe through a counted guard.
 */
#include "Platform/Media/MediaFileProbe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
// A damaged file is an answer (none), not a message on the terminal. The log level is
// process-wide: probes on several threads share one quiet spell and the last restores it.
class QuietFFmpeg {
public:
    QuietFFmpeg()
    {
        std::lock_guard lock(s_mutex);
        // Only the first of overlapping guards saves the level; a second would save AV_LOG_QUIET,
        // and restoring that would leave FFmpeg silent.
        if (s_depth++ == 0) {
            s_savedLevel = av_log_get_level();
            av_log_set_level(AV_LOG_QUIET);
        }
    }
    ~QuietFFmpeg()
    {
        std::lock_guard lock(s_mutex);
        if (--s_depth == 0)
            av_log_set_level(s_savedLevel);
    }
    QuietFFmpeg(const QuietFFmpeg&) = delete;
    QuietFFmpeg& operator=(const QuietFFmpeg&) = delete;

private:
    static inline std::mutex s_mutex;
    static inline int s_depth = 0;
    static inline int s_savedLevel = AV_LOG_INFO;
};
} // namespace

std::optional<MediaFileProbe::Summary> MediaFileProbe::probe(const QString& path)
{
    const QuietFFmpeg quiet;
    AVFormatContext* format = nullptr;
    // With the explicit protocol, a colon in the path is not taken for a protocol prefix.
    const QByteArray url = QByteArray("file:") + QFile::encodeName(path);
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    Summary summary;
    double longest = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            summary.hasVideo = true;
        else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            summary.hasAudio = true;
        else
            continue;
        // Stream durations count in time_base units: 180000 at 1/90000 is 2 seconds.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, stream->duration * av_q2d(stream->time_base));
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        longest = std::max(longest, format->duration / double(AV_TIME_BASE));
    AVPacket* packet = av_packet_alloc();
    const bool readsASample = (summary.hasVideo || summary.hasAudio) && av_read_frame(format, packet) >= 0 && packet->size > 0;
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (!readsASample || longest <= 0)
        return std::nullopt;
    summary.durationSeconds = longest;
    return summary;
}

QString MediaFileProbe::clockText(double seconds)
{
    // Negative values and NaN fail the comparison and show as zero.
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    // 3725.9 gives 3725, so "01:02:05"; from 100 hours on the first field grows to three digits.
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}
