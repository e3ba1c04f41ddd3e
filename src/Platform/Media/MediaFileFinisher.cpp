/*
 * Turns the fragmented MPEG-4 file of a recording into an ordinary one with its header in front.
 * finish() measures with completeLength() how far the partial file holds whole fragments, cuts off
 * the rest, and has copyStreams() repackage it without re-encoding into a temporary sibling that
 * is then renamed onto the final name. The partial file is deleted only after that rename, so an
 * earlier failure leaves the recording on disk. If the copy runs out of room, the partial file
 * itself is moved to the final name.
 */
#include "Platform/Media/MediaFileFinisher.h"
#include "Platform/Media/MediaErrorText.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OutputFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// FFmpeg passes system errors on as negated errno values, so the comparison uses that form.
bool isNoSpace(int code)
{
    return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT);
}

// MPEG-4 box sizes are big-endian: the bytes 00 00 01 10 give 272. Each byte is widened before the
// shift so that the top one cannot reach a sign bit.
uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

QByteArray fileUrl(const QString& path)
{
    // "file:" keeps a ':' in a name from being read as a protocol.
    return QByteArray("file:") + QFile::encodeName(path);
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    // After an early return the file may still be open; after a normal end avio_closep() has
    // already set pb to null, so it is not closed twice.
    void operator()(AVFormatContext* c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

// Stream copy of `input` into `output` with the movie header in front; 0 or an FFmpeg error.
int copyStreams(const QString& input, const QString& output, bool appleM4V, QString* error)
{
    AVFormatContext* rawIn = nullptr;
    int result = avformat_open_input(&rawIn, fileUrl(input).constData(), nullptr, nullptr);
    if (result < 0) {
        *error = QStringLiteral("cannot read %1: %2").arg(input, mediaErrorText(result));
        return result;
    }
    std::unique_ptr<AVFormatContext, InputCloser> in(rawIn);

    AVFormatContext* rawOut = nullptr;
    result = avformat_alloc_output_context2(&rawOut, nullptr, "mp4", fileUrl(output).constData());
    if (result < 0 || !rawOut) {
        *error = QStringLiteral("cannot create an MPEG-4 container");
        return result < 0 ? result : AVERROR(ENOMEM);
    }
    std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);

    // Maps input stream numbers to output ones, with -1 for tracks left out: an input of data,
    // video and audio gives -1, 0, 1.
    std::vector<int> streamMap(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* source = in->streams[i];
        const AVMediaType type = source->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* target = avformat_new_stream(out.get(), nullptr);
        if (!target || avcodec_parameters_copy(target->codecpar, source->codecpar) < 0) {
            *error = QStringLiteral("cannot copy the tracks of %1").arg(input);
            return AVERROR(ENOMEM);
        }
        // The tag belongs to the source container; zero lets the muxer choose one that fits.
        target->codecpar->codec_tag = 0;
        // The container does not keep the AAC frame length; the writer's encoder used 1024.
        if (target->codecpar->codec_id == AV_CODEC_ID_AAC && target->codecpar->frame_size == 0)
            target->codecpar->frame_size = 1024;
        // Only a wish: avformat_write_header() may choose another time base, so the packets below
        // are rescaled to whatever the output stream then holds.
        target->time_base = source->time_base;
        target->avg_frame_rate = source->avg_frame_rate;
        streamMap[i] = target->index;
    }
    if (out->nb_streams == 0) {
        *error = QStringLiteral("no track in %1").arg(input);
        return AVERROR_INVALIDDATA;
    }
    result = avio_open(&out->pb, fileUrl(output).constData(), AVIO_FLAG_WRITE);
    if (result < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(output, mediaErrorText(result));
        return result;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    if (appleM4V)
        av_dict_set(&options, "brand", "M4V ", 0);
    result = avformat_write_header(out.get(), &options);
    // The header call leaves options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (result < 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(output, mediaErrorText(result));
        return result;
    }

    AVPacket* packet = av_packet_alloc();
    int64_t copied = 0;
    for (;;) {
        result = av_read_frame(in.get(), packet);
        if (result < 0)
            break;  // the end, or the end of what is there
        // A stream that turned up after the map was built has no entry and is skipped like an
        // unwanted track.
        const int target = packet->stream_index < int(streamMap.size()) ? streamMap[packet->stream_index] : -1;
        if (target < 0 || (packet->flags & AV_PKT_FLAG_CORRUPT) || packet->size <= 0) {
            av_packet_unref(packet);
            continue;
        }
        // Timestamps count in units of their stream's time base: 1000 at 1/1000 s becomes 90000 at
        // 1/90000 s. This has to come before stream_index is overwritten, because the input stream
        // is looked up by it.
        av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base, out->streams[target]->time_base);
        packet->stream_index = target;
        // The byte position in the old file means nothing in the new one; -1 stands for unknown.
        packet->pos = -1;
        const int written = av_interleaved_write_frame(out.get(), packet);
        av_packet_unref(packet);
        if (written < 0) {
            av_packet_free(&packet);
            *error = QStringLiteral("cannot write %1: %2").arg(output, mediaErrorText(written));
            return written;
        }
        ++copied;
    }
    av_packet_free(&packet);
    if (copied == 0) {
        *error = QStringLiteral("no complete sample in %1").arg(input);
        return AVERROR_INVALIDDATA;
    }
    // Writes the movie header and moves it in front of the media data.
    result = av_write_trailer(out.get());
    if (result < 0) {
        *error = QStringLiteral("cannot complete %1: %2").arg(output, mediaErrorText(result));
        return result;
    }
    // Closed here and not left to OutputCloser, because buffered bytes may fail to reach the disk
    // only at this point and that must count as a failed copy.
    result = avio_closep(&out->pb);
    if (result < 0) {
        *error = QStringLiteral("cannot complete %1: %2").arg(output, mediaErrorText(result));
        return result;
    }
    return 0;
}

} // namespace

// FFmpeg's notes ("moving the moov atom ...") stay off the terminal, as the writer's do.
static void quietFFmpegOnce()
{
    // Done once per process, and only while the level is still FFmpeg's default, so a level chosen
    // elsewhere stays.
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_ERROR);
    });
}

// Walks the top-level boxes and returns the offset just past the last whole fragment, or 0 without
// a movie header or fragment. A fragment is a moof box and the mdat after it, both entirely inside
// the file. With ftyp at 0 to 32, moov to 800, moof to 1000, mdat to 5000 and then a moof that is
// cut short, the result is 5000 and one fragment.
int64_t MediaFileFinisher::completeLength(const QString& path, int64_t* fragments)
{
    if (fragments)
        *fragments = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info {};
    const int64_t size = ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : 0;
    int64_t offset = 0, complete = 0, count = 0;
    bool sawType = false, sawMovie = false, openFragment = false;
    while (offset + 8 <= size) {
        unsigned char header[16];
        if (::pread(fd, header, 16, offset) < 8)
            break;
        int64_t boxSize = be32(header);
        const QByteArray type(reinterpret_cast<const char*>(header + 4), 4);
        // Size 1 means that the real size follows the type as a 64-bit number, which makes the
        // header 16 bytes long.
        if (boxSize == 1) {
            if (offset + 16 > size)
                break;
            boxSize = (int64_t(be32(header + 8)) << 32) | be32(header + 12);
        }
        // Size 0 ("to the end of the file") is never written here: what follows is not ours.
        if (boxSize < 8 || offset + boxSize > size)
            break;
        if (type == "ftyp") {
            sawType = true;
        } else if (type == "moov") {
            sawMovie = sawType;
        } else if (type == "moof") {
            openFragment = true;
        } else if (type == "mdat") {
            // Media data without a moof before it neither counts nor moves the end.
            if (openFragment) {
                openFragment = false;
                ++count;
                complete = offset + boxSize;
            }
        } else if (!openFragment && sawMovie && count > 0) {
            complete = offset + boxSize;  // an index or padding after a complete fragment
        }
        // The first box has to be ftyp; otherwise the walk stops at once and the result is 0.
        if (!sawType)
            break;
        offset += boxSize;
    }
    ::close(fd);
    if (!sawMovie || count == 0)
        return 0;
    if (fragments)
        *fragments = count;
    return complete;
}

MediaFileFinisher::Result MediaFileFinisher::finish(const QString& partialPath, const QString& finalPath, bool appleM4V)
{
    quietFFmpegOnce();
    Result r;
    int64_t fragments = 0;
    const int64_t complete = completeLength(partialPath, &fragments);
    if (complete <= 0) {
        r.error = QStringLiteral("%1 holds no complete part of a recording").arg(partialPath);
        return r;
    }
    const QByteArray partial = QFile::encodeName(partialPath);
    struct stat info {};
    // The cut is made in the partial file itself, so it also benefits the fallback below, where
    // that file becomes the final one. A failed cut is logged and the copy is still tried.
    if (::stat(partial.constData(), &info) == 0 && info.st_size > complete) {
        // A fragment cut short by the end of the writer: players would stumble on it.
        if (::truncate(partial.constData(), complete) != 0)
            zrLogError("MediaFileFinisher", QStringLiteral("cannot cut %1: %2").arg(partialPath, QString::fromLocal8Bit(std::strerror(errno))));
    }

    const QString finishing = OutputFile::finishingPathFor(finalPath);
    ::unlink(QFile::encodeName(finishing).constData());  // left by an earlier pass that died
    QString error;
    const int copied = copyStreams(partialPath, finishing, appleM4V, &error);
    if (copied == 0) {
        // If the final name has been taken by a non-empty file, only the new copy is deleted; the
        // partial file stays.
        if (!OutputFile::moveIntoPlace(finishing, finalPath, &r.error)) {
            ::unlink(QFile::encodeName(finishing).constData());
            return r;
        }
        ::unlink(partial.constData());
        r.ok = true;
        return r;
    }
    ::unlink(QFile::encodeName(finishing).constData());
    r.error = error;
    r.outOfSpace = isNoSpace(copied);
    // Other errors leave the partial file under its own name for a later attempt.
    if (!r.outOfSpace)
        return r;
    // No room for a copy: the fragmented file plays as it is.
    QString moveError;
    // A rename needs no space for a second copy. On success outOfSpace and error stay set beside
    // ok, so the caller can still tell that the disk was full.
    if (OutputFile::moveIntoPlace(partialPath, finalPath, &moveError)) {
        r.ok = true;
        r.keptFragmented = true;
    } else {
        r.error += QStringLiteral("; ") + moveError;
    }
    return r;
}
