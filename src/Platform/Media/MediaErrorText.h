#pragma once
// FFmpeg's text for one of its negative error codes, for error lines. Any thread.
extern "C" {
#include <libavutil/error.h>
}

#include <QString>

inline QString mediaErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
