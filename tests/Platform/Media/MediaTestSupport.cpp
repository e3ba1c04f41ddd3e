/*
 * Makes input for media tests and inspects the files they produce. The generators work from their
 * arguments alone, so equal arguments give equal pictures or sound. The inspectors run ffprobe or
 * ffmpeg, or read box headers directly, and show failure as an empty or shortened result, so
 * callers must check what they get.
 */
#include "MediaTestSupport.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cmath>

namespace MediaTestSupport {

std::shared_ptr<const VideoFrame> movingPattern(int width, int height, int index)
{
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(width, height, PixelFormat::BGRA, &planes);
    const int side = std::max(8, height / 6);
    // The max avoids a modulo by 0 when the square is as large as the picture. For 1280 x 720 and
    // index 5, side is 120 and the square starts at 65 % 1160 = 65 across and 35 % 600 = 35 down.
    const int sx = (index * 13) % std::max(1, width - side);
    const int sy = (index * 7) % std::max(1, height - side);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = planes[0] + static_cast<ptrdiff_t>(y) * frame->strides[0];
        for (int x = 0; x < width; ++x) {
            const bool square = x >= sx && x < sx + side && y >= sy && y < sy + side;
            // The background changes with index too, so successive pictures also differ outside
            // the square.
            row[4 * x + 0] = square ? 255 : uint8_t((x + index) & 0xff);
            row[4 * x + 1] = square ? 255 : uint8_t(y & 0xff);
            row[4 * x + 2] = square ? 255 : uint8_t(((x ^ y) + 3 * index) & 0xff);
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

std::shared_ptr<const VideoFrame> solidPicture(int width, int height, uint8_t b, uint8_t g, uint8_t r)
{
    std::array<uint8_t*, 3> planes{};
    auto frame = VideoFrame::allocate(width, height, PixelFormat::BGRA, &planes);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = planes[0] + static_cast<ptrdiff_t>(y) * frame->strides[0];
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = b;
            row[4 * x + 1] = g;
            row[4 * x + 2] = r;
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

// Samples are interleaved, with the same value in each channel. first is the payload's position in
// the whole tone, so one that starts at the previous first + frames continues the sine without a
// jump.
std::shared_ptr<const AudioPayload> tone(int sampleRate, int channels, int frames, int64_t first)
{
    auto payload = std::make_shared<AudioPayload>();
    payload->sampleRate = sampleRate;
    payload->channels = channels;
    payload->frameCount = frames;
    payload->samples.resize(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            payload->samples[static_cast<size_t>(i) * channels + c] =
                0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(first + i) / sampleRate));
    return payload;
}

QJsonObject probe(const QString& path, bool countFrames)
{
    QStringList args{"-v", "error", "-show_streams", "-show_format", "-of", "json"};
    // Counting makes ffprobe read all the frames, which takes longer, so it is optional.
    if (countFrames) args << "-count_frames";
    args << path;
    // Starts as a failure, so only a reported 0 counts as success.
    int code = -1;
    const QString out = TestSupport::runProgram("ffprobe", args, &code);
    if (code != 0) return {};
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QJsonObject streamOfType(const QJsonObject& probe, const QString& codecType)
{
    // The first match wins. The empty object of a failed probe has no streams, so it gives an
    // empty object again.
    for (const auto& stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == codecType) return stream.toObject();
    return {};
}

QStringList topLevelBoxes(const QString& path)
{
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly)) return boxes;
    qint64 offset = 0;
    const qint64 size = file.size();
    while (offset + 8 <= size) {
        file.seek(offset);
        // A box starts with a 4-byte size and a 4-character type; 16 bytes also take in the 8-byte
        // size that follows when the first one is 1. Size 0 means the box runs to the end of the
        // file.
        const QByteArray header = file.read(16);
        if (header.size() < 8) break;
        quint64 boxSize = qFromBigEndian<quint32>(header.constData());
        const QString type = QString::fromLatin1(header.mid(4, 4));
        if (boxSize == 1 && header.size() >= 16) boxSize = qFromBigEndian<quint64>(header.constData() + 8);
        else if (boxSize == 0) boxSize = quint64(size - offset);
        boxes << type;
        // A size below the 8-byte header is invalid, and 0 would keep offset where it is. The type
        // is listed all the same.
        if (boxSize < 8) break;
        offset += qint64(boxSize);
    }
    return boxes;
}

QByteArray firstFrameLuma(const QString& path, int width, int height)
{
    const QString raw = TestSupport::makeTempDir("luma") + "/frame.gray";
    int code = -1;
    TestSupport::runProgram("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-y", raw}, &code);
    QFile file(raw);
    if (code != 0 || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // Raw gray has one byte per pixel and no padding, so 64 x 32 must give 2048 bytes.
    return bytes.size() == qsizetype(width) * height ? bytes : QByteArray();
}

} // namespace MediaTestSupport
