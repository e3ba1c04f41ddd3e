/*
 * Plays a sound in stages on the player's queue: the first job reads and decodes the file to
 * 16-bit stereo PCM, a job that finds no open stream opens one, and then the whole sound is
 * written to it. Output carries PCM and stream from job to job and is touched there alone, so it
 * has no lock. A separate history, shared by all players under a mutex, notes each request on the
 * calling thread and is marked by serial number once the write succeeds.
 */
#include "Platform/Audio/SoundPlayer.h"

#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SerialQueue.h"

#include <QFile>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/simple.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {
constexpr int kRate = 44100;
constexpr int kHistoryLength = 64;

struct History {
    std::mutex mutex;
    QList<SoundPlayer::Play> plays;
    quint64 firstSerial = 0; // serial of plays.front()
};

History& history()
{
    static History h;
    return h;
}

// Returns a serial that stays valid as old entries drop out. After 70 requests the entries 0 to 5
// are gone, firstSerial is 6 and the newest serial is 6 + 64 - 1 = 69.
quint64 recordRequest(const QString& path)
{
    History& h = history();
    std::lock_guard lock(h.mutex);
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count();
    h.plays.append({path, now, false});
    while (h.plays.size() > kHistoryLength) {
        h.plays.removeFirst();
        ++h.firstSerial;
    }
    return h.firstSerial + h.plays.size() - 1;
}

void recordReachedOutput(quint64 serial)
{
    History& h = history();
    std::lock_guard lock(h.mutex);
    // The entry may have been pushed out while its sound waited in the queue; it is then skipped.
    // With firstSerial 6, serial 10 is index 4 and serial 5 fails the first test, which also keeps
    // the unsigned subtraction from wrapping.
    if (serial >= h.firstSerial && serial - h.firstSerial < quint64(h.plays.size()))
        h.plays[int(serial - h.firstSerial)].reachedOutput = true;
}
constexpr int kChannels = 2;

struct MemoryReader {
    const QByteArray* data;
    qint64 position = 0;
};

// Feeds libavformat from memory and moves the position on. Asked for 4096 bytes at a time, 10000
// bytes come out as 4096, 4096 and 1808, then AVERROR_EOF marks the end.
int readPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* reader = static_cast<MemoryReader*>(opaque);
    const qint64 left = reader->data->size() - reader->position;
    if (left <= 0)
        return AVERROR_EOF;
    const int n = static_cast<int>(std::min<qint64>(left, size));
    std::memcpy(buffer, reader->data->constData() + reader->position, n);
    reader->position += n;
    return n;
}
} // namespace

// What the player's queue keeps between plays: the decoded sound and one open stream, so
// that each play is a write (no drain: a drain waits out the sink's whole latency, on some
// sinks about 2 s, and sounds a second apart would queue up behind one another).
struct SoundPlayer::Output {
    QByteArray pcm;
    bool loaded = false;
    pa_simple* stream = nullptr;
    std::chrono::steady_clock::time_point playingUntil{};
};

SoundPlayer::SoundPlayer(QString resourcePath)
    : m_resourcePath(std::move(resourcePath))
    , m_queue(std::make_unique<SerialQueue>("zr.sound"))
    , m_output(std::make_shared<Output>())
{
}

SoundPlayer::~SoundPlayer()
{
    // The last sound is let finish (it lasts a fraction of a second), then the stream goes.
    std::shared_ptr<Output> output = m_output;
    // The job holds its own reference to Output, so it does not depend on the player's members. An
    // open stream here has had a successful write, so playingUntil is set; freeing it sooner could
    // cut off buffered sound.
    m_queue->async([output] {
        if (!output->stream)
            return;
        std::this_thread::sleep_until(output->playingUntil + std::chrono::milliseconds(150));
        pa_simple_free(output->stream);
        output->stream = nullptr;
    });
    m_queue.reset();
}

void SoundPlayer::play()
{
    const QString path = m_resourcePath;
    const quint64 serial = recordRequest(path);
    std::shared_ptr<Output> output = m_output;
    m_queue->async([path, serial, output] {
        if (!output->loaded) {
            // Set before the attempt: a missing or undecodable file is tried once, and later plays
            // stop at the empty PCM.
            output->loaded = true;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                zrLogError("SoundPlayer::play", QStringLiteral("no sound at %1").arg(path));
                return;
            }
            output->pcm = decode(file.readAll());
        }
        if (output->pcm.isEmpty())
            return;
        const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, kChannels};
        int error = 0;
        if (!output->stream) {
            const QByteArray name = HostResources::applicationDisplayName().toUtf8();
            // A short buffer that starts at once and keeps running between sounds.
            pa_buffer_attr buffer;
            buffer.maxlength = static_cast<uint32_t>(-1);
            // 100 ms at 44100 Hz with 4 bytes per frame is 17640 bytes. A value of -1 leaves the
            // choice to the server, and prebuf 0 lets playback start without a filled buffer.
            buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * 1000, &format));
            buffer.prebuf = 0;
            buffer.minreq = static_cast<uint32_t>(-1);
            buffer.fragsize = static_cast<uint32_t>(-1);
            output->stream = pa_simple_new(nullptr, name.constData(), PA_STREAM_PLAYBACK, nullptr, "sound", &format,
                                           nullptr, &buffer, &error);
            if (!output->stream) {
                zrLog("%s  no sound output: %s", "SoundPlayer::play", pa_strerror(error));
                return;
            }
        }
        if (pa_simple_write(output->stream, output->pcm.constData(), output->pcm.size(), &error) < 0) {
            zrLog("%s  playback failed: %s", "SoundPlayer::play", pa_strerror(error));
            pa_simple_free(output->stream);
            output->stream = nullptr;
            return;
        }
        const auto length = std::chrono::microseconds(pa_bytes_to_usec(output->pcm.size(), &format));
        output->playingUntil = std::chrono::steady_clock::now() + length;
        recordReachedOutput(serial);
    });
}

QList<SoundPlayer::Play> SoundPlayer::playHistory()
{
    History& h = history();
    std::lock_guard lock(h.mutex);
    return h.plays;
}

// Works through demuxer, decoder and resampler, with one exit at done for success and failure.
// Variables are declared ahead of the first goto, as C++ forbids jumping over initialisations. A
// stream that breaks off midway still yields the sound decoded up to there.
QByteArray SoundPlayer::decode(const QByteArray& encoded)
{
    QByteArray pcm;
    MemoryReader reader{&encoded};
    constexpr int kBufferSize = 4096;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* io = avio_alloc_context(ioBuffer, kBufferSize, 0, &reader, readPacket, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int stream = -1;

    auto convert = [&](const AVFrame* f) {
        // An upper bound that counts samples held back in the resampler; swr_convert gives the
        // true count n, and only n * 4 bytes are kept. A null frame feeds nothing and fetches what
        // is held back.
        const int maxOut = swr_get_out_samples(resampler, f ? f->nb_samples : 0);
        if (maxOut <= 0)
            return;
        QByteArray chunk(maxOut * kChannels * 2, Qt::Uninitialized);
        auto* out = reinterpret_cast<uint8_t*>(chunk.data());
        const int n = swr_convert(resampler, &out, maxOut, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                  f ? f->nb_samples : 0);
        if (n > 0)
            pcm.append(chunk.constData(), n * kChannels * 2);
    };

    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
        format = nullptr; // freed by the failed open
        goto done;
    }
    if (avformat_find_stream_info(format, nullptr) < 0)
        goto done;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        goto done;
    {
        const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        if (!decoder || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0
            || avcodec_open2(codec, decoder, nullptr) < 0)
            goto done;
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kRate, &codec->ch_layout, codec->sample_fmt,
                                codec->sample_rate, 0, nullptr) < 0
            || swr_init(resampler) < 0)
            goto done;
    }
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
            while (avcodec_receive_frame(codec, frame) >= 0)
                convert(frame);
        av_packet_unref(packet);
    }
    // The order matters: a null packet makes the decoder give up its last frames, and only after
    // those have been converted is the resampler emptied.
    avcodec_send_packet(codec, nullptr);
    while (avcodec_receive_frame(codec, frame) >= 0)
        convert(frame);
    convert(nullptr);

done:
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    // A caller-supplied AVIOContext is not freed by avformat_close_input. The buffer is freed
    // through io, because libavformat may have replaced the one allocated above.
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (pcm.isEmpty())
        zrLogError("SoundPlayer::decode", QStringLiteral("the sound could not be decoded"));
    return pcm;
}
