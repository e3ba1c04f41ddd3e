/*
 * Turns an opened file into timed pictures and sound with three threads that share one State under
 * a single mutex and condition variable. open() sets up the codecs, decodes a preview picture and
 * then starts the threads. decodeLoop fills the picture and sound queues, presentLoop takes
 * pictures when the playback clock reaches them, and speakLoop feeds PulseAudio. play(), pause()
 * and seek() only change State and notify. A seek empties the queues and raises the generation, by
 * which each loop that holds older data recognises and discards it.
 */
#include "Platform/Media/MediaPlayer.h"
#include "Platform/Media/MediaScaler.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr size_t kMaxPictures = 12;
// 48000 samples * 2 channels * 2 bytes = 192000 bytes. The hard limit in roomToDecode is four
// times this, 768000 bytes.
constexpr size_t kMaxSoundBytes = kRate * kChannels * 2; // one second

struct Picture {
    QImage image;
    double seconds;
};
} // namespace

// Shared by the main thread and the three loops. The playback fields and both queues are guarded
// by the mutex. The FFmpeg contexts are set up in open() before any thread starts, used by the
// decoding thread from then on, and freed only after the threads are joined.
struct MediaPlayer::State {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the main thread.
    bool playing = false;
    bool stopping = false;
    quint64 generation = 0; // bumped by every seek: older data is dropped
    double seekTarget = -1;
    // Time base: position = basePosition + (now - baseTime) while playing.
    double basePosition = 0;
    Clock::time_point baseTime;
    Clock::time_point playStarted;
    double firstFrameDelay = -1;
    bool decoderAtEnd = false;
    bool atEnd = false;
    std::deque<Picture> pictures;
    std::deque<QByteArray> sound;
    // The sum of the sizes of the arrays in sound. Whoever pushes, pops or clears that queue must
    // adjust this under the same lock, or roomToDecode misjudges the space left.
    size_t soundBytes = 0;
    // Atomic because they are touched without the mutex: the accessors read the two counts, and
    // the main-thread callback lowers inFlight.
    std::atomic<int> presented{0}, dropped{0}, inFlight{0};
    FrameHandler handler;

    // Demuxing and decoding.
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1, audioStream = -1;
    MediaScaler scaler;
    SwrContext* swr = nullptr;
    QSize maxSize;
    double duration = 0;
    QImage first;
    std::thread decoder, presenter, speaker;

    // A file may store a second or more of sound ahead of its pictures: decoding goes on
    // past a full sound queue while pictures run short, up to a hard limit.
    bool roomToDecode() const
    {
        // The caller must hold the mutex. With 12 pictures queued decoding stops whatever the
        // sound level. With 192000 bytes of sound and 2 pictures it goes on, with 3 pictures it
        // stops. Without video, one second of sound is the limit.
        if (pictures.size() >= kMaxPictures || soundBytes >= 4 * kMaxSoundBytes)
            return false;
        return soundBytes < kMaxSoundBytes || (video && pictures.size() < 3);
    }
    // The caller must hold the mutex. With basePosition 10 and baseTime 2.5 seconds ago, the
    // result is 12.5 while playing and 10 while paused. Whoever starts or moves the clock
    // therefore sets both fields together.
    double positionLocked() const
    {
        if (!playing)
            return basePosition;
        return basePosition + std::chrono::duration<double>(Clock::now() - baseTime).count();
    }
    QImage convert(const AVFrame* frame)
    {
        // Pixels need not be square, so the shape is corrected before fitting. A 960x1080 frame
        // with aspect 2:1 displays as 1920x1080, and in a 640x640 limit it becomes 640x360.
        // boundedTo keeps small videos at their own size, and the 2x2 minimum keeps extreme shapes
        // from collapsing to nothing.
        QSize display(frame->width, frame->height);
        if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0)
            display.setWidth(int(frame->width * av_q2d(frame->sample_aspect_ratio)));
        const QSize out = display.scaled(maxSize, Qt::KeepAspectRatio).boundedTo(display).expandedTo(QSize(2, 2));
        // On a little-endian machine the 32-bit pixels of this format lie in memory as blue,
        // green, red, alpha, which is why the scaler below is asked for BGRA and can write
        // straight into the image.
        QImage image(out, QImage::Format_RGB32);
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (!scaler.scale({frame->data, frame->linesize, frame->width, frame->height, AVPixelFormat(frame->format),
                           frame->color_range == AVCOL_RANGE_JPEG},
                          {dst, stride, out.width(), out.height(), AV_PIX_FMT_BGRA}, SWS_FAST_BILINEAR))
            return {};
        return image;
    }
    // Seconds from the start of the stream. A stream whose first timestamp is 90000 in units of
    // 1/90000 gives 0 for that frame and 1 for timestamp 180000. A frame without a timestamp
    // counts as 0.
    double secondsOf(const AVFrame* frame, int stream) const
    {
        const int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return 0;
        const AVStream* s = format->streams[stream];
        const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        return (pts - start) * av_q2d(s->time_base);
    }
    // Runs after the threads have ended, since they use these contexts without a lock. The FFmpeg
    // calls accept null pointers, so a player that was never opened or only partly opened passes
    // through too.
    void close()
    {
        swr_free(&swr);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }
    void decodeLoop();
    void presentLoop(std::weak_ptr<State> self);
    void speakLoop();
};

// Reads packets for as long as the queues have room, and stores each frame only if no seek came in
// the meantime. Reading, decoding and converting happen without the lock, so the other threads are
// not held up by a slow file or a large picture.
void MediaPlayer::State::decodeLoop()
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    quint64 seenGeneration = 0;
    double skipUntil = -1;
    while (true) {
        {
            std::unique_lock lock(mutex);
            // Three things end the sleep: shutdown, a seek not yet carried out, or space in the
            // queues while there is still file to read. The seek is tested apart from the space,
            // so it gets through even when the decoder had reached the end.
            changed.wait(lock, [&] {
                return stopping || generation != seenGeneration || (!decoderAtEnd && roomToDecode());
            });
            if (stopping)
                break;
            if (generation != seenGeneration) {
                seenGeneration = generation;
                // The backward seek lands on a keyframe at or before the target, so frames short
                // of it must be decoded but not shown. With a target of 10.0 and a keyframe at
                // 8.0, everything from 8.0 up to 10.0 is discarded.
                skipUntil = seekTarget;
                lock.unlock();
                av_seek_frame(format, -1, int64_t(std::max(0.0, seekTarget) * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
                // The decoders still hold reference frames and delayed output from the old place.
                // Without the flush these would mix with the packets read after the seek.
                if (video)
                    avcodec_flush_buffers(video);
                if (audio)
                    avcodec_flush_buffers(audio);
                continue;
            }
        }
        const int rc = av_read_frame(format, packet);
        if (rc < 0) {
            std::lock_guard lock(mutex);
            decoderAtEnd = true;
            changed.notify_all();
            continue;
        }
        const int stream = packet->stream_index;
        // Packets of streams that are not played, such as subtitles or a second sound track, get
        // no codec and are just released at the bottom of the loop.
        AVCodecContext* codec = stream == videoStream ? video : stream == audioStream ? audio : nullptr;
        if (codec && avcodec_send_packet(codec, packet) >= 0) {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                const double seconds = secondsOf(frame, stream);
                // The millisecond of tolerance keeps the frame at the target itself from being
                // lost to rounding in the time conversion.
                if (seconds + 0.001 < skipUntil) {
                    av_frame_unref(frame);
                    continue;
                }
                if (codec == video) {
                    QImage image = convert(frame);
                    std::lock_guard lock(mutex);
                    // The lock was free during the conversion, so a seek may have emptied the
                    // queue since. A picture from the old position must not enter it again.
                    if (generation == seenGeneration && !image.isNull())
                        pictures.push_back({std::move(image), seconds});
                } else {
                    // An upper bound, as the resampler may hold samples back or release earlier
                    // ones. The buffer is sized by it and then cut to what was really written:
                    // 1024 samples make 4096 bytes. A failed conversion gives a negative count,
                    // hence an empty array that is not queued.
                    const int outSamples = swr_get_out_samples(swr, frame->nb_samples);
                    QByteArray pcm(std::max(0, outSamples) * kChannels * 2, Qt::Uninitialized);
                    auto* out = reinterpret_cast<uint8_t*>(pcm.data());
                    const int n = swr_convert(swr, &out, outSamples, const_cast<const uint8_t**>(frame->extended_data),
                                              frame->nb_samples);
                    pcm.truncate(std::max(0, n) * kChannels * 2);
                    std::lock_guard lock(mutex);
                    if (generation == seenGeneration && !pcm.isEmpty()) {
                        soundBytes += size_t(pcm.size());
                        sound.push_back(std::move(pcm));
                    }
                }
                changed.notify_all();
                av_frame_unref(frame);
            }
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

// Compares the front picture with the playback clock and sleeps, drops it or hands it on. The lock
// is held except during the waits. The loop also runs for files with sound only, because it is
// what detects the end of playback.
void MediaPlayer::State::presentLoop(std::weak_ptr<State> self)
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (!playing || pictures.empty()) {
            // The end: nothing more will come and the clock passed the last picture.
            if (playing && decoderAtEnd && pictures.empty() && positionLocked() >= duration - 0.05) {
                // Both fields change together: once playing is false the position is basePosition
                // alone, so it rests exactly on the duration instead of slightly before or after
                // it.
                basePosition = std::max(0.0, duration);
                playing = false;
                atEnd = true;
            }
            // The wait is timed because the end is recognised by the clock, and passing time
            // notifies nobody.
            changed.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        const Picture& next = pictures.front();
        // For a picture at 5.00, a position of 4.90 gives 0.10, so the loop sleeps at most 0.05
        // and looks again. Position 5.03 gives -0.03 and the picture is shown, 5.08 gives -0.08
        // and it is dropped.
        const double wait = next.seconds - positionLocked();
        if (wait > 0.002) {
            changed.wait_for(lock, std::chrono::duration<double>(std::min(wait, 0.05)));
            continue;
        }
        Picture picture = std::move(pictures.front());
        pictures.pop_front();
        // A place in the queue is free again, which may be what the decoder is waiting for.
        changed.notify_all();
        // More than two pictures late, or the main thread still busy with two: dropped.
        if (wait < -0.07 || inFlight.load() >= 2) {
            dropped++;
            continue;
        }
        if (firstFrameDelay < 0)
            firstFrameDelay = std::chrono::duration<double>(Clock::now() - playStarted).count();
        inFlight++;
        presented++;
        // The callback may run after the player is gone. It holds only a weak pointer, so it
        // neither keeps State alive nor touches it once destroyed. inFlight goes down before the
        // handler test, otherwise two pictures without a handler would block all later ones.
        dispatchMain([self, picture = std::move(picture)] {
            auto state = self.lock();
            if (!state)
                return;
            state->inFlight--;
            if (state->handler)
                state->handler(picture.image, picture.seconds);
        });
    }
}

// The blocking write to PulseAudio sets the pace here; chunks carry no time of their own. Without
// an output stream the loop still empties the queue.
void MediaPlayer::State::speakLoop()
{
    pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, kRate, kChannels};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // 80 ms at 192000 bytes per second is 15360 bytes. The fields set to -1 leave the choice to
    // the server.
    attr.tlength = pa_usec_to_bytes(80 * 1000, &sampleFormat); // small buffer: pause and seek take effect soon
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Zarkon", PA_STREAM_PLAYBACK, nullptr, "preview", &sampleFormat, nullptr, &attr, &error);
    if (!stream)
        zrLog("%s  no sound output: %s", "MediaPlayer", pa_strerror(error));
    std::unique_lock lock(mutex);
    quint64 seenGeneration = generation;
    while (!stopping) {
        if (generation != seenGeneration) {
            seenGeneration = generation;
            if (stream) {
                // Flushing talks to the sound server and can take a while, so the lock is
                // released. Anything may have changed by then, and the loop starts over with fresh
                // tests.
                lock.unlock();
                pa_simple_flush(stream, nullptr);
                lock.lock();
            }
            continue;
        }
        if (!playing || sound.empty()) {
            changed.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        QByteArray chunk = std::move(sound.front());
        sound.pop_front();
        soundBytes -= size_t(chunk.size());
        changed.notify_all();
        // The chunk is taken off the queue even with no output. If it stayed, the sound would grow
        // to the hard limit and roomToDecode would stop the pictures as well.
        if (!stream)
            continue; // sound is dropped; the pictures keep their time
        // The write blocks until the server has room. Holding the mutex through it would stall the
        // other threads and every call from the main thread.
        lock.unlock();
        pa_simple_write(stream, chunk.constData(), size_t(chunk.size()), nullptr);
        lock.lock();
    }
    lock.unlock();
    if (stream)
        pa_simple_free(stream);
}

MediaPlayer::MediaPlayer()
    : m_state(std::make_shared<State>())
{
}

// The order matters: ask the threads to stop, wake them, join them, and only then free the
// contexts they use. The flag is set under the mutex so that a thread about to sleep cannot miss
// the notification. Threads that were never started are not joinable and are skipped.
MediaPlayer::~MediaPlayer()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->handler = nullptr;
    }
    m_state->changed.notify_all();
    for (std::thread* t : {&m_state->decoder, &m_state->presenter, &m_state->speaker})
        if (t->joinable())
            t->join();
    m_state->close();
}

// Everything up to the start of the threads runs without the mutex, since nothing else uses State
// yet. A failure returns early and leaves what was already opened to the destructor.
bool MediaPlayer::open(const QByteArray& nativePath, QSize maxPictureSize, QString* error)
{
    State& s = *m_state;
    QString ignored;
    QString& why = error ? *error : ignored;
    s.maxSize = maxPictureSize;
    int rc = avformat_open_input(&s.format, nativePath.constData(), nullptr, nullptr);
    if (rc < 0) {
        s.format = nullptr;
        why = QStringLiteral("cannot open the file");
        return false;
    }
    if (avformat_find_stream_info(s.format, nullptr) < 0) {
        why = QStringLiteral("cannot read the streams");
        return false;
    }
    // A container that does not tell its length gives 0, and seek() then clamps each target to 0.
    s.duration = s.format->duration > 0 ? double(s.format->duration) / AV_TIME_BASE : 0;
    auto openCodec = [&](AVMediaType type, int* index) -> AVCodecContext* {
        *index = av_find_best_stream(s.format, type, -1, -1, nullptr, 0);
        if (*index < 0)
            return nullptr;
        const AVCodec* decoder = avcodec_find_decoder(s.format->streams[*index]->codecpar->codec_id);
        AVCodecContext* c = avcodec_alloc_context3(decoder);
        // A stream that cannot be decoded is treated like one that is absent. The negative index
        // matches no packet, so decodeLoop passes it over and the other stream can still play.
        if (!decoder || !c || avcodec_parameters_to_context(c, s.format->streams[*index]->codecpar) < 0
            || avcodec_open2(c, decoder, nullptr) < 0) {
            avcodec_free_context(&c);
            *index = -1;
            return nullptr;
        }
        return c;
    };
    s.video = openCodec(AVMEDIA_TYPE_VIDEO, &s.videoStream);
    s.audio = openCodec(AVMEDIA_TYPE_AUDIO, &s.audioStream);
    // The speaker expects 48 kHz, stereo, 16 bit, whatever the file holds. If no resampler can be
    // set up, the sound is given up and the file can still play as video.
    if (s.audio) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&s.swr, &stereo, AV_SAMPLE_FMT_S16, kRate, &s.audio->ch_layout, s.audio->sample_fmt,
                                s.audio->sample_rate, 0, nullptr) < 0
            || swr_init(s.swr) < 0) {
            avcodec_free_context(&s.audio);
            s.audioStream = -1;
        }
    }
    if (!s.video && !s.audio) {
        why = QStringLiteral("no stream that can be decoded");
        return false;
    }
    // The first picture, decoded here so the window shows it before playing; then back to 0.
    if (s.video) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // Stops at the first converted picture, the end of the file or 500 packets, so a file
        // whose video yields nothing does not delay opening for its whole length.
        for (int n = 0; s.first.isNull() && n < 500 && av_read_frame(s.format, packet) >= 0; ++n) {
            if (packet->stream_index == s.videoStream && avcodec_send_packet(s.video, packet) >= 0
                && avcodec_receive_frame(s.video, frame) >= 0) {
                s.first = s.convert(frame);
                av_frame_unref(frame);
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (s.first.isNull() && !s.audio) {
            why = QStringLiteral("no picture could be decoded");
            return false;
        }
        // The loop above consumed packets of every stream, so playback must return to the start.
        // The video decoder is flushed too, as it has already taken in some of them.
        av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(s.video);
    }
    // The threads can use a plain reference because the destructor joins them before it lets go of
    // m_state. The weak pointer is for the callbacks that presentLoop queues on the main thread,
    // which nothing waits for.
    s.decoder = std::thread([&s] { s.decodeLoop(); });
    std::weak_ptr<State> weak = m_state;
    s.presenter = std::thread([&s, weak] { s.presentLoop(weak); });
    if (s.audio)
        s.speaker = std::thread([&s] { s.speakLoop(); });
    return true;
}

bool MediaPlayer::hasVideo() const { return m_state->video != nullptr; }
bool MediaPlayer::hasAudio() const { return m_state->audio != nullptr; }
double MediaPlayer::durationSeconds() const { return m_state->duration; }
QImage MediaPlayer::firstPicture() const { return m_state->first; }

void MediaPlayer::setFrameHandler(FrameHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
}

void MediaPlayer::play()
{
    State& s = *m_state;
    {
        std::lock_guard lock(s.mutex);
        // A second call while playing must not reset baseTime, or the position would jump back to
        // basePosition.
        if (s.playing || !s.format)
            return;
        if (s.atEnd) {
            // Again from the start.
            s.atEnd = false;
            s.decoderAtEnd = false;
            s.pictures.clear();
            s.sound.clear();
            s.soundBytes = 0;
            s.seekTarget = 0;
            s.basePosition = 0;
            // The decoder stands at the end of the file, so replaying is a seek to 0: the new
            // generation makes it seek and flush.
            s.generation++;
        }
        s.playing = true;
        s.baseTime = Clock::now();
        s.playStarted = s.baseTime;
    }
    s.changed.notify_all();
}

void MediaPlayer::pause()
{
    State& s = *m_state;
    {
        std::lock_guard lock(s.mutex);
        if (!s.playing)
            return;
        // Must come before playing is cleared, because positionLocked() ignores the elapsed time
        // once paused.
        s.basePosition = s.positionLocked();
        s.playing = false;
    }
    s.changed.notify_all();
}

bool MediaPlayer::isPlaying() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->playing;
}

bool MediaPlayer::isAtEnd() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->atEnd;
}

// Works both playing and paused, and leaves that state as it is. The clock restarts at the target
// at once, before the decoder has got there, and the queues are emptied so that nothing from the
// old place is shown or heard.
void MediaPlayer::seek(double seconds)
{
    State& s = *m_state;
    {
        std::lock_guard lock(s.mutex);
        s.seekTarget = std::clamp(seconds, 0.0, std::max(0.0, s.duration));
        s.basePosition = s.seekTarget;
        s.baseTime = Clock::now();
        s.pictures.clear();
        s.sound.clear();
        s.soundBytes = 0;
        s.decoderAtEnd = false;
        s.atEnd = false;
        s.generation++;
    }
    s.changed.notify_all();
}

double MediaPlayer::position() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->positionLocked();
}

int MediaPlayer::presentedFrames() const { return m_state->presented.load(); }
int MediaPlayer::droppedFrames() const { return m_state->dropped.load(); }

double MediaPlayer::firstFrameDelaySeconds() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->firstFrameDelay;
}
