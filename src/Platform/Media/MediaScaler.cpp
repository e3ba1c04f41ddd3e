/*
 * Converts pictures through one swscale context that is rebuilt only when size, format, range or
 * flags differ from the previous call. scale() describes the request as a Key, with full-range
 * formats first reduced by plainLayout(), and compares it with the key of the context it holds.
 */
#include "Platform/Media/MediaScaler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

MediaScaler::~MediaScaler()
{
    sws_freeContext(m_context);
}

AVPixelFormat MediaScaler::plainLayout(AVPixelFormat format, bool* fullRange)
{
    AVPixelFormat plain = format;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: plain = AV_PIX_FMT_YUV420P; break;
    case AV_PIX_FMT_YUVJ422P: plain = AV_PIX_FMT_YUV422P; break;
    case AV_PIX_FMT_YUVJ444P: plain = AV_PIX_FMT_YUV444P; break;
    case AV_PIX_FMT_YUVJ440P: plain = AV_PIX_FMT_YUV440P; break;
    case AV_PIX_FMT_YUVJ411P: plain = AV_PIX_FMT_YUV411P; break;
    default: break;
    }
    // The flag is only ever raised, so what the caller put there stays for other formats. YUVJ420P
    // gives YUV420P and true; YUV420P leaves both untouched.
    if (fullRange && plain != format)
        *fullRange = true;
    return plain;
}

bool MediaScaler::scale(const Picture& source, const Target& target, int flags)
{
    Key key;
    key.srcFullRange = source.fullRange;
    key.srcFormat = plainLayout(source.format, &key.srcFullRange);
    key.dstFormat = plainLayout(target.format, nullptr);
    key.srcWidth = source.width;
    key.srcHeight = source.height;
    key.dstWidth = target.width;
    key.dstHeight = target.height;
    key.flags = flags;
    // Pictures of one kind reuse the context. A change from 1280x720 to 640x480 differs in the key
    // and replaces it.
    if (!m_context || !(key == m_key)) {
        sws_freeContext(m_context);
        m_context = sws_alloc_context();
        if (!m_context)
            return false;
        av_opt_set_int(m_context, "srcw", key.srcWidth, 0);
        av_opt_set_int(m_context, "srch", key.srcHeight, 0);
        av_opt_set_pixel_fmt(m_context, "src_format", key.srcFormat, 0);
        av_opt_set_int(m_context, "src_range", key.srcFullRange ? 1 : 0, 0);
        av_opt_set_int(m_context, "dstw", key.dstWidth, 0);
        av_opt_set_int(m_context, "dsth", key.dstHeight, 0);
        av_opt_set_pixel_fmt(m_context, "dst_format", key.dstFormat, 0);
        av_opt_set_int(m_context, "dst_range", 0, 0);
        av_opt_set_int(m_context, "sws_flags", flags, 0);
        // On failure the pointer is cleared and m_key is left alone, so the next call tries again
        // instead of using a half-made context.
        if (sws_init_context(m_context, nullptr, nullptr) < 0) {
            sws_freeContext(m_context);
            m_context = nullptr;
            return false;
        }
        m_key = key;
    }
    // The result is the number of rows written, so zero and negative error codes both count as
    // failure.
    return sws_scale(m_context, source.planes, source.strides, 0, source.height, target.planes, target.strides) > 0;
}
