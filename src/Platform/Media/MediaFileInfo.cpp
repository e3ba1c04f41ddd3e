#include "Platform/Media/MediaFileInfo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

std::optional<double> MediaFileInfo::durationSeconds(const QString& path)
{
    AVFormatContext* format = nullptr;
    const QByteArray name = path.toUtf8();
    // A damaged file is an answer (none), not a message on the terminal.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    std::optional<double> result;
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) == 0) {
        // The MP4 header carries the duration; no packets need to be read.
        if (format->duration > 0 && format->duration != AV_NOPTS_VALUE)
            result = static_cast<double>(format->duration) / AV_TIME_BASE;
        avformat_close_input(&format);
    }
    av_log_set_level(level);
    return result;
}
