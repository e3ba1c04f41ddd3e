#include "Platform/Media/MediaThumbnailer.h"
#include "Platform/Media/MediaErrorText.h"
#include "Platform/Media/MediaScaler.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {
// Opens by the raw bytes of the name: a QFile on the descriptor, so Qt never re-encodes it.
bool isRegularFile(const QByteArray& path, QString* error)
{
    // stat follows symbolic links, so a link to a regular file passes. Directories, devices and
    // pipes are turned away before anything opens them; opening a pipe could block. The error
    // pointer must not be null, here and in imageThumbnail.
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        *error = QStringLiteral("missing");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    return true;
}

QImage imageThumbnail(const QByteArray& path, QSize maxSize, QString* error)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("unreadable");
        return {};
    }
    QFile file;
    // From here the QFile closes the descriptor. Only when this open fails does it have to be
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("unreadable");
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Asking the reader to scale lets some formats decode at reduced size, which saves time and
    // memory. Smaller images are not enlarged. The 1x1 minimum matters for thin ones: 5000x10
    // fitted into 100x100 would be 100x0.
    if (size.isValid() && (size.width() > maxSize.width() || size.height() > maxSize.height()))
        reader.setScaledSize(size.scaled(maxSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return {};
    }
    // Still needed after the scaling above: some formats do not report a size beforehand, and a
    // rotation stored in the file is applied after scaling. A 4000x3000 photo fitted to 120x90 and
    // then turned is 90x120, too tall for a 160x90 limit.
    if (image.width() > maxSize.width() || image.height() > maxSize.height())
        image = image.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Holds what videoFrame allocates, so that each of its early returns releases it. The free
// functions accept members that are still null.
struct Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    MediaScaler scaler;
    ~Decoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// An unknown length is reported as no value, which callers can tell from a very short file.
std::optional<double> containerDuration(const AVFormatContext* format)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    return std::nullopt;
}

QImage toImage(Decoder& d, const AVFrame* frame, QSize maxSize)
{
    if (frame->width <= 0 || frame->height <= 0)
        return {};
    QSize display(frame->width, frame->height);
    if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0)
        display.setWidth(int(std::lround(frame->width * av_q2d(frame->sample_aspect_ratio))));
    // Small videos are enlarged here: 64x48 in a 120x120 limit becomes 120x90, and 1920x1080
    // becomes 120x67.
    const QSize out = display.scaled(maxSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage image(out, QImage::Format_ARGB32);
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (!d.scaler.scale({frame->data, frame->linesize, frame->width, frame->height, AVPixelFormat(frame->format),
                         frame->color_range == AVCOL_RANGE_JPEG},
                        {dst, dstStride, out.width(), out.height(), AV_PIX_FMT_BGRA}, SWS_BILINEAR))
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

// Rounds to whole seconds before splitting, so 59.6 gives 1:00 and not 0:60. 65 gives 1:05, 3725
// gives 1:02:05, and negative values give 0:00.
QString MediaThumbnailer::durationText(double seconds)
{
    const qint64 total = std::max<qint64>(0, qint64(std::lround(seconds)));
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// Seeks to a keyframe before the wanted time, decodes forward until a frame reaches it, and
// converts only that one. If the stream ends earlier, the last decoded frame is used.
QImage MediaThumbnailer::videoFrame(const QByteArray& path, double seconds, QSize maxSize, QString* error,
                                    std::optional<double>* duration)
{
    QString ignored;
    QString& why = error ? *error : ignored;
    if (!isRegularFile(path, &why))
        return {};
    Decoder d;
    int rc = avformat_open_input(&d.format, path.constData(), nullptr, nullptr);
    if (rc < 0) {
        d.format = nullptr;
        why = mediaErrorText(rc);
        return {};
    }
    if ((rc = avformat_find_stream_info(d.format, nullptr)) < 0) {
        why = mediaErrorText(rc);
        return {};
    }
    // Filled in before the video is looked at, so the caller learns the duration even when no
    // frame can be decoded.
    if (duration)
        *duration = containerDuration(d.format);
    const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        why = QStringLiteral("no video stream");
        return {};
    }
    AVStream* video = d.format->streams[stream];
    const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
    d.codec = avcodec_alloc_context3(decoder);
    if (!decoder || !d.codec || avcodec_parameters_to_context(d.codec, video->codecpar) < 0) {
        why = QStringLiteral("no decoder");
        return {};
    }
    d.codec->thread_count = 1; // thumbnails already run side by side
    // Frames before the one shown are only decoded to reach it: skip what nothing refers to,
    // and the deblocking of all (a 120-point picture does not show it).
    d.codec->skip_loop_filter = AVDISCARD_ALL;
    if ((rc = avcodec_open2(d.codec, decoder, nullptr)) < 0) {
        why = mediaErrorText(rc);
        return {};
    }
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    // In units of the stream: 1.0 second at 1/90000 is 90000. With a stream that starts at 126000
    // the seek goes to 216000. The result of the seek is not checked; if it fails, decoding goes
    // on from the current place and still runs up to the target.
    const int64_t target = av_rescale_q(int64_t(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, video->time_base);
    const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    if (seconds > 0)
        av_seek_frame(d.format, stream, start + target, AVSEEK_FLAG_BACKWARD);
    bool done = false;
    // Skipping unreferenced frames means that the one shown may lie slightly past the target. For
    // time 0 nothing is skipped, and the first decoded frame is taken.
    d.codec->skip_frame = seconds > 0 ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // The latest decoded frame is kept and converted once: converting every frame on the
    // way would cost more than decoding it.
    AVFrame* latest = av_frame_alloc();
    bool haveFrame = false;
    auto receive = [&] {
        while (!done && avcodec_receive_frame(d.codec, d.frame) >= 0) {
            // Read before the move below, which resets d.frame. latest is released first because
            // moving into a frame does not free what it held.
            const int64_t pts = d.frame->best_effort_timestamp;
            av_frame_unref(latest);
            av_frame_move_ref(latest, d.frame);
            haveFrame = true;
            // Without a timestamp there is no telling how far the target is, so such a frame is
            // accepted at once.
            if (pts == AV_NOPTS_VALUE || pts - start >= target)
                done = true;
        }
    };
    int packets = 0;
    while (!done && av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == stream && avcodec_send_packet(d.codec, d.packet) >= 0)
            receive();
        av_packet_unref(d.packet);
        if (++packets > 2000 && haveFrame)
            break; // a damaged index: take what was decoded
    }
    if (!done) {
        // A clip of 0.4 seconds never reaches a target of 1.0. The null packet makes the decoder
        // hand out the frames it still holds back, and the last of them becomes the picture.
        avcodec_send_packet(d.codec, nullptr);
        receive();
    }
    const QImage best = haveFrame ? toImage(d, latest, maxSize) : QImage();
    av_frame_free(&latest);
    if (best.isNull())
        why = QStringLiteral("no frame could be decoded");
    return best;
}

std::optional<double> MediaThumbnailer::duration(const QByteArray& path)
{
    QString why;
    if (!isRegularFile(path, &why))
        return std::nullopt;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<double> result;
    // Some files carry no length in their header; reading the streams lets FFmpeg work it out or
    // estimate it. If that fails the result stays empty, and the file is closed either way.
    if (avformat_find_stream_info(format, nullptr) >= 0)
        result = containerDuration(format);
    avformat_close_input(&format);
    return result;
}

QImage MediaThumbnailer::audioIcon(QSize size, std::optional<double> durationSeconds)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(image.rect()).adjusted(size.width() * 0.08, size.height() * 0.08, -size.width() * 0.08,
                                                     -size.height() * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x5d, 0x8a));
    p.drawRoundedRect(box, 10, 10);
    // A note: two heads joined by a beam.
    const double u = box.width() / 10;
    p.setBrush(Qt::white);
    // Moved up by one unit to leave room for the duration text at the bottom.
    const QPointF c = box.center() - QPointF(0, u);
    p.drawEllipse(QPointF(c.x() - 2 * u, c.y() + 1.6 * u), 1.1 * u, 0.85 * u);
    p.drawEllipse(QPointF(c.x() + 1.8 * u, c.y() + 1.1 * u), 1.1 * u, 0.85 * u);
    QPainterPath beam;
    // The stems stand just inside the right edges of the heads: the left head reaches from -3.1 to
    // -0.9 units and its stem is at -1, the right one reaches 2.9 with its stem at 2.8.
    beam.moveTo(c.x() - 1 * u, c.y() + 1.6 * u);
    beam.lineTo(c.x() - 1 * u, c.y() - 2.6 * u);
    beam.lineTo(c.x() + 2.8 * u, c.y() - 3.1 * u);
    beam.lineTo(c.x() + 2.8 * u, c.y() + 1.1 * u);
    p.setPen(QPen(Qt::white, 0.55 * u, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(beam);
    if (durationSeconds) {
        QFont font = p.font();
        // A box 100.8 high gives 14 pixels. The minimum of 9 keeps the digits legible on small
        // icons.
        font.setPixelSize(std::max(9, int(box.height() / 7)));
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box.adjusted(0, 0, 0, -u * 0.6), Qt::AlignHCenter | Qt::AlignBottom, durationText(*durationSeconds));
    }
    return image;
}

QImage MediaThumbnailer::placeholder(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF page = QRectF(image.rect()).adjusted(size.width() * 0.22, size.height() * 0.12, -size.width() * 0.22,
                                                      -size.height() * 0.12);
    p.setPen(QPen(QColor(255, 255, 255, 170), 2, Qt::DashLine));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(page, 6, 6);
    QFont font = p.font();
    // For a height of 120 the page is 91.2 high and the question mark 36 pixels.
    font.setPixelSize(int(page.height() / 2.5));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(page, Qt::AlignCenter, QStringLiteral("?"));
    return image;
}

// The image is filled in on every path, so a caller can draw the result without testing it; error
// tells why a placeholder is there.
MediaThumbnailer::Thumbnail MediaThumbnailer::make(const QByteArray& path, qint64 mediaType, QSize maxSize)
{
    Thumbnail t;
    if (!isRegularFile(path, &t.error)) {
        t.image = placeholder(maxSize);
        return t;
    }
    if (mediaType == 1) {
        // A file whose length cannot be found counts as unreadable audio, even if FFmpeg could
        // open it.
        t.durationSeconds = duration(path);
        if (!t.durationSeconds) {
            t.error = QStringLiteral("not a readable audio file");
            t.image = placeholder(maxSize);
            return t;
        }
        t.kind = Kind::Audio;
        t.image = audioIcon(maxSize, t.durationSeconds);
        return t;
    }
    if (mediaType == 2) {
        // One second in, since many videos open on a black or fading picture. Shorter clips give
        // their last frame.
        t.image = videoFrame(path, 1.0, maxSize, &t.error, &t.durationSeconds);
        // The kind must be settled before the placeholder goes in, as afterwards the image is no
        // longer null.
        t.kind = t.image.isNull() ? Kind::Placeholder : Kind::Video;
        if (t.image.isNull())
            t.image = placeholder(maxSize);
        return t;
    }
    // Images, and rows of a type this version does not know: whatever the picture reader makes of it.
    t.image = imageThumbnail(path, maxSize, &t.error);
    t.kind = t.image.isNull() ? Kind::Placeholder : Kind::Image;
    if (t.image.isNull())
        t.image = placeholder(maxSize);
    return t;
}
