/*
 * Queues timed samples from the caller and turns them into H.264 or AAC packets for the file
 * writer. Sound has one worker thread, which resamples it, places it on the track and encodes it.
 * Pictures pass through two: one converts them, the other encodes them, with a second short queue
 * in between, so both can work at once. One mutex guards both queues. The order is openEncoder,
 * start, setSessionStart, appends, then stop, which ends the threads. Once encoding or writing has
 * failed, samples are still taken from the queues but dropped, so nothing waits on a dead encoder.
 */
#include "Platform/Media/MediaFileWriterInput.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Media/MediaErrorText.h"
#include "Platform/Media/MediaFileWriter.h"
#include "Platform/Media/MediaFrameConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace {

constexpr int kVideoTimescale = 90000;
// Marks "no position yet". Zero cannot serve, because it is a valid position: the session start
// itself.
constexpr int64_t kNoPts = std::numeric_limits<int64_t>::min();
// A gap in the sound (a stalled or unplugged microphone) up to this long is filled with silence.
constexpr int64_t kLongestSilenceSeconds = 600;

} // namespace

// State shared by the appending thread and the worker threads. The codec is used by a single
// worker once start() has run: the audio thread, or encoderThread for video.
struct MediaFileWriterInputPrivate {
    struct Item {
        std::shared_ptr<const VideoFrame> frame;
        std::shared_ptr<const AudioPayload> audio;
        MediaTime pts;
        MediaTime duration;
    };

    // A converted picture waiting for the encoder.
    struct Converted {
        // Owned by whoever holds the entry: the converter until it is pushed, then the deque, then
        // the encoder thread, which recycles or frees it.
        AVFrame* frame = nullptr;
        int64_t pts = 0;
        int64_t durationTicks = 0;
    };

    explicit MediaFileWriterInputPrivate(MediaFileWriterInput* q) : q(q) {}
    // Frees what the threads use, so they must have ended first. The input's destructor sees to
    // that by calling stop() before this object goes.
    ~MediaFileWriterInputPrivate()
    {
        for (auto& c : converted) av_frame_free(&c.frame);
        for (auto* f : spareFrames) av_frame_free(&f);
        avcodec_free_context(&codec);
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&audioFrame);
        av_packet_free(&packet);
    }

    void run();
    void runEncoder();
    void process(Item& item);
    void convertVideo(Item& item);
    void encodeVideo(Converted& picture);
    void encodeAudio(Item& item);
    bool pushAudio(const float* const* planes, int count, int64_t position);
    bool drainFifo(bool all);
    bool send(AVFrame* frame);
    void flush();

    MediaFileWriterInput* q;
    MediaFileWriter* writer = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue;
    // Samples accepted but not yet dealt with, including the one being processed, so it can be one
    // more than queue.size(). Atomic so that hasRoom() can read it without the mutex.
    std::atomic<int> queued{0};
    // stopping alone means finish what is queued and then end; with discard also set, the threads
    // leave their queues unprocessed. Both are set under the mutex.
    bool stopping = false;
    bool discard = false;
    std::thread thread;          // audio: converts and encodes; video: converts only
    std::thread encoderThread;   // video: encodes the converted pictures
    std::atomic<bool> dropping{false};
    std::atomic<bool> sessionStarted{false};
    MediaTime sessionStart;  // written before sessionStarted, read on the thread after it

    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    bool failed = false;

    std::unique_ptr<MediaFrameConverter> converter;
    // Converted pictures (at most kVideoConvertedCapacity) and frames ready for reuse, under `mutex`.
    std::deque<Converted> converted;
    std::vector<AVFrame*> spareFrames;
    // Set by the converter thread as it ends. Without it the encoder thread could not tell an
    // empty deque that will fill again from the end of the track.
    bool conversionDone = false;
    std::condition_variable convertedChanged;
    int64_t lastVideoPts = kNoPts;
    int64_t frameTicks = 0;        // converter's latest frame length
    int64_t videoPacketTicks = 0;  // encoder's: the length given to packets
    bool loggedBadFrame = false;

    SwrContext* swr = nullptr;
    int swrInRate = 0;
    int swrInChannels = 0;
    AVAudioFifo* fifo = nullptr;
    AVFrame* audioFrame = nullptr;
    // fifoEnd - fifoRead equals the number of samples in the fifo whenever pushAudio starts.
    // Whoever writes to or reads from the fifo must move the matching position, or later sound
    // gets wrong times.
    int64_t fifoEnd = kNoPts;   // position (1/sampleRate, from the session start) after the last queued sample
    int64_t fifoRead = 0;       // position of the first sample in the fifo
    std::vector<float> convertedLeft, convertedRight;
};

// ---------------------------------------------------------------------------------------------

MediaFileWriterInput::MediaFileWriterInput(SampleMediaType type)
    : m_mediaType(type), d(std::make_unique<MediaFileWriterInputPrivate>(this))
{
}

// Ends the threads without encoding the rest, as they use both this object and d.
MediaFileWriterInput::~MediaFileWriterInput()
{
    stop(false);
}

std::shared_ptr<MediaFileWriterInput> MediaFileWriterInput::create(const MediaVideoOutputSettings& settings)
{
    auto input = std::shared_ptr<MediaFileWriterInput>(new MediaFileWriterInput(SampleMediaType::Video));
    input->m_video = settings;
    return input;
}

std::shared_ptr<MediaFileWriterInput> MediaFileWriterInput::create(const MediaAudioOutputSettings& settings)
{
    auto input = std::shared_ptr<MediaFileWriterInput>(new MediaFileWriterInput(SampleMediaType::Audio));
    input->m_audio = settings;
    return input;
}

// The bare test of the queue. Unlike hasRoom() it checks neither session nor writer, and counts
// and logs no refusal.
bool MediaFileWriterInput::queueHasRoom() const
{
    return d->queued.load() < (m_mediaType == SampleMediaType::Video ? kVideoQueueCapacity : kAudioQueueCapacity);
}

// Has side effects although const: a full queue adds to m_dropped and may log. A caller that polls
// isReadyForMoreMediaData counts as refused here even if it then appends nothing.
bool MediaFileWriterInput::hasRoom() const
{
    if (m_finished.load() || !d->sessionStarted.load()) return false;
    // The writer may already be gone, as the input holds it weakly here. No owner means no room.
    const auto owner = m_owner.lock();
    if (!owner || owner->status() != MediaFileWriter::StatusWriting) return false;
    const bool video = m_mediaType == SampleMediaType::Video;
    if (d->queued.load() < (video ? kVideoQueueCapacity : kAudioQueueCapacity)) return true;
    // Full: counted, and told once per run of refusals.
    ++m_dropped;
    // exchange() returns the earlier value, so the first refusal logs and the following ones stay
    // quiet until run() has emptied the queue and cleared the flag.
    if (!d->dropping.exchange(true))
        zrLog("%s %s queue full (%d samples), refusing samples until the encoder catches up", "isReadyForMoreMediaData",
              video ? "video" : "audio", video ? kVideoQueueCapacity : kAudioQueueCapacity);
    return false;
}

bool MediaFileWriterInput::isReadyForMoreMediaData() const
{
    return hasRoom();
}

bool MediaFileWriterInput::appendSampleBuffer(const std::shared_ptr<const SampleBuffer>& sample)
{
    if (!sample || sample->mediaType() != m_mediaType) return false;
    if (m_mediaType == SampleMediaType::Video)
        return enqueue(sample->imageBuffer(), nullptr, sample->presentationTimeStamp(), sample->duration());
    return enqueue(nullptr, sample->audioData(), sample->presentationTimeStamp(), sample->duration());
}

bool MediaFileWriterInput::enqueue(std::shared_ptr<const VideoFrame> frame, std::shared_ptr<const AudioPayload> audio,
                                   const MediaTime& presentationTime, const MediaTime& duration)
{
    const bool video = m_mediaType == SampleMediaType::Video;
    // A time that is not numeric could not be placed on the track, so the sample is refused before
    // it takes a place in the queue.
    if ((video && !frame) || (!video && !audio) || !presentationTime.isNumeric()) return false;
    if (!hasRoom()) return false;
    {
        // The count rises under the same lock as the push. The worker needs that lock to take the
        // item, so it cannot lower the count before it was raised. The room test above is outside
        // the lock, so the capacity holds exactly with one appending thread.
        std::lock_guard lock(d->mutex);
        d->queue.push_back({std::move(frame), std::move(audio), presentationTime, duration});
        ++d->queued;
    }
    d->wake.notify_one();
    ++m_appended;
    return true;
}

// Refuses further samples but leaves the threads running: what is queued is still encoded, and
// stop() ends them later.
void MediaFileWriterInput::markAsFinished()
{
    m_finished = true;
}

// The time is stored before the flag. hasRoom() refuses samples until the flag is set, so a worker
// holding a sample finds the time in place.
void MediaFileWriterInput::setSessionStart(const MediaTime& time)
{
    d->sessionStart = time;
    d->sessionStarted = true;
}

// Opens the encoder and adds its track to `format`. It must succeed before start(), as the threads
// use the codec, packet and fifo made here. On failure, what was already allocated stays in d and
// is freed with it.
bool MediaFileWriterInput::openEncoder(AVFormatContext* format, const QString& x264Preset, int x264Threads, QString* error)
{
    const bool video = m_mediaType == SampleMediaType::Video;
    const AVCodec* encoder = video ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) {
        *error = video ? QStringLiteral("the H.264 encoder libx264 is not available") : QStringLiteral("the AAC encoder is not available");
        return false;
    }
    d->codec = avcodec_alloc_context3(encoder);
    d->packet = av_packet_alloc();
    if (!d->codec || !d->packet) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    AVCodecContext* c = d->codec;
    AVDictionary* options = nullptr;
    if (video) {
        // 4:2:0 chroma has half the width and height, so both must be even: 1281 becomes 1280.
        c->width = m_video.width & ~1;
        c->height = m_video.height & ~1;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = {1, kVideoTimescale};
        const int keyint = std::max(1, m_video.maxKeyFrameInterval);
        const bool exactRate = m_video.frameRateNumerator > 0 && m_video.frameRateDenominator > 0;
        // Without an exact rate, the key frame interval is taken as one second of frames: an
        // interval of 30 gives 30 frames/s.
        c->framerate = exactRate ? AVRational{m_video.frameRateNumerator, m_video.frameRateDenominator} : AVRational{keyint, 1};
        c->gop_size = keyint;
        c->bit_rate = m_video.averageBitRate;
        c->profile = FF_PROFILE_H264_HIGH;
        c->level = 41;
        c->sample_aspect_ratio = {1, 1};
        // swscale writes BT.601 limited range; say so, so players do not guess.
        c->color_range = AVCOL_RANGE_MPEG;
        // The matrix has to match the one used in the conversion to YUV, so change the two
        // together. Primaries and transfer are separate tags and here describe sRGB colours.
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_IEC61966_2_1;
        av_dict_set(&options, "preset", x264Preset.toUtf8().constData(), 0);
        av_dict_set(&options, "profile", "high", 0);
        // No B-frames: about a third less CPU and memory for screen content, and no reordering delay.
        // The lookahead (what the preset asks, at most 10 frames) and a synchronous lookahead keep
        // x264's own frame copies (about 13 MB each at 1080p) few.
        // Without B-frames the smooth parts of a moving picture lose about 1 dB at 60 frames/s;
        // a stronger adaptive quantisation gives them back their share of the bits at no cost in
        // CPU (measured on the recording benchmark's scene: smooth parts +1.3 to +1.5 dB, the
        // whole picture unchanged).
        QString params = QStringLiteral("keyint=%1:min-keyint=%2:threads=%3:bframes=0:sync-lookahead=0:aq-strength=1.5")
                             .arg(keyint)
                             .arg(std::max(1, keyint / 2))
                             .arg(x264Threads);
        // The superfast preset runs without a lookahead, so setting one there would add work and
        // delay. For the others it never exceeds the key frame interval: with keyint 5 it is 5,
        // with 60 it is 10.
        if (x264Preset != QLatin1String("superfast")) params += QStringLiteral(":rc-lookahead=%1").arg(std::min(10, keyint));
        av_dict_set(&options, "x264-params", params.toUtf8().constData(), 0);
        // Length of one frame in ticks, used until a sample brings its own duration: 30 frames/s
        // gives 3000, 30000/1001 gives 3003.
        d->frameTicks = d->videoPacketTicks = av_rescale_q(1, av_inv_q(c->framerate), {1, kVideoTimescale});
        d->converter = std::make_unique<MediaFrameConverter>(c->width, c->height,
                                                             m_video.scalingMode == MediaVideoOutputSettings::ScalingMode::ResizeAspect);
    } else {
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = static_cast<int>(m_audio.sampleRate);
        // Any channel count other than 1 is written as stereo.
        av_channel_layout_default(&c->ch_layout, m_audio.numberOfChannels == 1 ? 1 : 2);
        c->bit_rate = m_audio.bitRate;
        c->time_base = {1, c->sample_rate};
    }
    // MP4 keeps the codec's parameter sets in the track header rather than in the stream. The flag
    // takes effect when the encoder is opened, so it must be set before avcodec_open2.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (opened < 0) {
        *error = QStringLiteral("cannot open the %1 encoder: %2").arg(video ? "H.264" : "AAC", mediaErrorText(opened));
        return false;
    }
    // Done after opening, because the parameters copied to the track include the header data that
    // opening the encoder produced.
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, c) < 0) {
        *error = QStringLiteral("cannot add a track");
        return false;
    }
    // This is a hint, which the muxer may change when it writes its header. send() therefore
    // passes the codec's own time base along with a packet.
    stream->time_base = c->time_base;
    if (video) {
        stream->avg_frame_rate = c->framerate;
        stream->sample_aspect_ratio = c->sample_aspect_ratio;
    }
    d->streamIndex = stream->index;
    if (!video) {
        // Planar float, the layout the encoder takes. The size is a starting point, four frames of
        // sound (4096 samples for frames of 1024); the fifo grows when more is written.
        d->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, c->ch_layout.nb_channels, c->frame_size > 0 ? c->frame_size * 4 : 4096);
        d->audioFrame = av_frame_alloc();
        if (!d->fifo || !d->audioFrame) {
            *error = QStringLiteral("out of memory");
            return false;
        }
    }
    return true;
}

// The threads use the raw pointer, so the writer must stay alive until stop() has returned. The
// weak one serves the appending side, which may outlive the writer.
void MediaFileWriterInput::start(MediaFileWriter* writer, const std::weak_ptr<MediaFileWriter>& owner)
{
    m_owner = owner;
    d->writer = writer;
    d->thread = std::thread([this] { d->run(); });
    if (m_mediaType == SampleMediaType::Video) d->encoderThread = std::thread([this] { d->runEncoder(); });
}

// Blocks until the threads have ended. With `drain` the queued samples are encoded and the encoder
// is flushed; without it they are dropped. A second call finds no joinable thread and returns.
void MediaFileWriterInput::stop(bool drain)
{
    m_finished = true;
    if (!d->thread.joinable()) return;
    {
        // Set under the mutex so that a thread between testing its condition and falling asleep
        // cannot miss the change.
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        d->discard = !drain;
    }
    d->wake.notify_one();
    // The converter may be waiting here for room and the encoder thread for a picture, so both
    // need waking.
    d->convertedChanged.notify_all();
    // The converter is joined first: when it ends it sets conversionDone, which the encoder thread
    // needs in order to finish.
    d->thread.join();
    if (d->encoderThread.joinable()) d->encoderThread.join();
}

// --- encoder thread ----------------------------------------------------------------------------

void MediaFileWriterInputPrivate::run()
{
    const bool video = q->m_mediaType == SampleMediaType::Video;
    pthread_setname_np(pthread_self(), video ? "zr.convert" : "zr.encode.audio");
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (discard) {
                queue.clear();
                queued = 0;
                break;
            }
            // The wait ends on an empty queue only when stopping, so samples queued before
            // stop(true) are all taken first.
            if (queue.empty()) break;  // stopping, all taken
            item = std::move(queue.front());
            queue.pop_front();
        }
        // Runs without the lock, so an append does not wait for a conversion or an encode.
        process(item);
        --queued;
        // Cleared when the queue is empty, not as soon as one place is free. A queue hovering
        // around full would otherwise log at nearly every sample.
        if (dropping.load() && queued.load() == 0) {
            dropping = false;
            zrLog("%s %s encoder caught up, %lld refusals so far", "isReadyForMoreMediaData", video ? "video" : "audio",
                  static_cast<long long>(q->m_dropped.load()));
        }
    }
    // The converter must not flush the codec, which belongs to the encoder thread; it reports its
    // end instead. Sound has no second thread and flushes here.
    if (video) {
        std::lock_guard lock(mutex);
        conversionDone = true;
        convertedChanged.notify_all();
    } else if (!discard) {
        flush();
    }
}

void MediaFileWriterInputPrivate::runEncoder()
{
    pthread_setname_np(pthread_self(), "zr.encode.video");
    for (;;) {
        Converted picture;
        {
            std::unique_lock lock(mutex);
            convertedChanged.wait(lock, [this] { return discard || conversionDone || !converted.empty(); });
            if (discard) return;
            if (converted.empty()) break;  // conversion done, all encoded
            picture = converted.front();
            converted.pop_front();
            convertedChanged.notify_all();  // room for the converter
        }
        // The lock is released while encoding, so the converter can fill the next place meanwhile.
        encodeVideo(picture);
        std::lock_guard lock(mutex);
        // The encoder copies the picture; reuse the frame unless it still holds a reference.
        if (av_frame_is_writable(picture.frame))
            spareFrames.push_back(picture.frame);
        else
            av_frame_free(&picture.frame);
    }
    flush();
}

void MediaFileWriterInputPrivate::process(Item& item)
{
    if (failed) return;
    if (q->m_mediaType == SampleMediaType::Video)
        convertVideo(item);
    else
        encodeAudio(item);
}

// Gives the encoder one frame, or null to end the stream, and writes the packets that are ready.
// True does not mean that a packet came out, since the encoder may hold frames back. A refused
// frame is dropped and the next is still tried; a failure to receive or write a packet sets
// `failed` and ends encoding for this track.
bool MediaFileWriterInputPrivate::send(AVFrame* frame)
{
    int result = avcodec_send_frame(codec, frame);
    if (result < 0 && result != AVERROR_EOF) {
        zrLogError(__func__, QStringLiteral("encoder refused a frame: %1").arg(mediaErrorText(result)));
        return false;
    }
    // Empties the encoder after each frame. Left full, it would refuse the next one with EAGAIN.
    for (;;) {
        result = avcodec_receive_packet(codec, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            zrLogError(__func__, QStringLiteral("encoder failed: %1").arg(mediaErrorText(result)));
            failed = true;
            return false;
        }
        if (q->m_mediaType == SampleMediaType::Video && packet->duration <= 0) packet->duration = videoPacketTicks;
        const bool written = writer->writePacket(packet, streamIndex, codec->time_base.num, codec->time_base.den);
        av_packet_unref(packet);
        if (!written) {
            failed = true;
            return false;
        }
    }
}

void MediaFileWriterInputPrivate::convertVideo(Item& item)
{
    const MediaTime relative = item.pts - sessionStart;
    if (!relative.isNumeric()) return;
    // Times become ticks from the session start: a picture 0.5 s into the session gets 45000.
    const int64_t pts = relative.valueInTimescale(kVideoTimescale);
    // Before the session, or not after the last frame (the track's times must rise).
    if (pts < 0 || (lastVideoPts != kNoPts && pts <= lastVideoPts)) return;

    AVFrame* frame = nullptr;
    {
        // The lock is dropped again before converting. The place found here stays free, because
        // this thread alone adds to `converted`.
        std::unique_lock lock(mutex);
        // Waits here, never in the caller: the captured queue behind us fills and refuses instead.
        convertedChanged.wait(lock, [this] { return discard || int(converted.size()) < MediaFileWriterInput::kVideoConvertedCapacity; });
        if (discard) return;
        if (!spareFrames.empty()) {
            frame = spareFrames.back();
            spareFrames.pop_back();
        }
    }
    if (!frame) frame = converter->makeFrame();
    // A reused frame must be writable before it is overwritten. A picture that fails here is
    // dropped and its frame freed; lastVideoPts has not moved yet, so it blocks no later picture.
    if (!frame || av_frame_make_writable(frame) < 0 || !converter->convert(*item.frame, frame)) {
        if (!loggedBadFrame) zrLogError("convertVideo", QStringLiteral("unusable picture %1x%2 dropped").arg(item.frame->width).arg(item.frame->height));
        loggedBadFrame = true;
        av_frame_free(&frame);
        return;
    }
    item.frame.reset();  // the capture's buffer goes back as soon as it is converted
    // A sample without a usable duration keeps the length of the picture before it, or at first
    // the one from the frame rate.
    if (item.duration.isNumeric() && item.duration.value > 0) {
        const int64_t ticks = item.duration.valueInTimescale(kVideoTimescale);
        if (ticks > 0) frameTicks = ticks;
    }
    lastVideoPts = pts;
    std::lock_guard lock(mutex);
    converted.push_back({frame, pts, frameTicks});
    convertedChanged.notify_all();
}

void MediaFileWriterInputPrivate::encodeVideo(Converted& picture)
{
    if (failed) return;
    picture.frame->pts = picture.pts;
    // Leaves the choice of frame type to the encoder; a reused frame must not carry a type over
    // from earlier use.
    picture.frame->pict_type = AV_PICTURE_TYPE_NONE;
    videoPacketTicks = picture.durationTicks;
    // Counts pictures the encoder took without an error, even if their packets come out later.
    if (send(picture.frame)) ++q->m_written;
}

void MediaFileWriterInputPrivate::encodeAudio(Item& item)
{
    const AudioPayload& payload = *item.audio;
    // The resampler reads frameCount times channels floats, so a shorter buffer would be read past
    // its end: 480 frames of stereo need at least 960.
    if (payload.sampleRate <= 0 || payload.channels <= 0 || payload.frameCount <= 0
        || payload.samples.size() < static_cast<size_t>(payload.frameCount) * payload.channels)
        return;
    const MediaTime relative = item.pts - sessionStart;
    if (!relative.isNumeric()) return;

    // The resampler is built for one input format and rebuilt when it changes, for example from
    // 44100 Hz mono to 48000 Hz stereo after a change of microphone.
    if (!swr || swrInRate != payload.sampleRate || swrInChannels != payload.channels) {
        swr_free(&swr);
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, payload.channels);
        if (swr_alloc_set_opts2(&swr, &codec->ch_layout, AV_SAMPLE_FMT_FLTP, codec->sample_rate, &inLayout, AV_SAMPLE_FMT_FLT,
                                payload.sampleRate, 0, nullptr) < 0
            || swr_init(swr) < 0) {
            av_channel_layout_uninit(&inLayout);
            swr_free(&swr);
            zrLogError(__func__, QStringLiteral("cannot convert %1 Hz x %2 audio").arg(payload.sampleRate).arg(payload.channels));
            return;
        }
        av_channel_layout_uninit(&inLayout);
        swrInRate = payload.sampleRate;
        swrInChannels = payload.channels;
    }

    // An upper bound that includes samples the resampler still holds. 480 frames at 44100 Hz make
    // about 522 at 48000 Hz.
    const int capacity = swr_get_out_samples(swr, payload.frameCount);
    if (capacity <= 0) return;
    convertedLeft.resize(capacity);
    convertedRight.resize(capacity);
    uint8_t* out[2] = {reinterpret_cast<uint8_t*>(convertedLeft.data()), reinterpret_cast<uint8_t*>(convertedRight.data())};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(payload.samples.data())};
    const int count = swr_convert(swr, out, capacity, in, payload.frameCount);
    item.audio.reset();
    // No output is not necessarily an error: while changing the rate, the resampler may keep a
    // short buffer back until more arrives.
    if (count <= 0) return;
    const float* planes[2] = {convertedLeft.data(), convertedRight.data()};
    if (pushAudio(planes, count, relative.valueInTimescale(codec->sample_rate))) ++q->m_written;
}

// Places `count` converted samples that belong at `position` into the track: continuous with what
// came before while the capture times agree with the sample count (within 50 ms), otherwise with
// silence filled into a gap or the overlap cut off, so that sound stays with the picture.
bool MediaFileWriterInputPrivate::pushAudio(const float* const* planes, int count, int64_t position)
{
    const int rate = codec->sample_rate;
    const int channels = codec->ch_layout.nb_channels;
    // 2400 samples at 48000 Hz.
    const int64_t tolerance = rate / 20;
    bool first = fifoEnd == kNoPts;  // nothing placed yet
    // Sound that begins after the picture: the track begins with the file, silent until then.
    const bool lead = first && position > 0 && position <= int64_t(rate) * kLongestSilenceSeconds;
    // Turns a late start into an ordinary gap from 0. At 48000 Hz, sound that begins at 24000 gets
    // 24000 samples of silence in front. A start beyond the longest silence is left as `first` and
    // begins at its own time.
    if (lead) {
        fifoRead = fifoEnd = 0;
        first = false;
    }
    int64_t start = position;
    // A late start is left out of the snapping, or one of less than 50 ms would be pulled to 0 and
    // play early.
    if (!first && !lead && std::llabs(position - fifoEnd) <= tolerance) start = fifoEnd;
    // Nothing before the session start, nothing over what is already placed.
    const int64_t floor = first ? 0 : fifoEnd;
    // Samples to cut from the front. With fifoEnd 96000, 4800 samples at 93000 are 3000 early,
    // over the tolerance at 48000 Hz: 3000 are cut and 1800 placed at 96000. A first buffer at
    // -300 loses 300. If nothing is left, the buffer is dropped.
    const int64_t skip = std::clamp<int64_t>(floor - start, 0, count);
    const int64_t keep = count - skip;
    if (keep <= 0) return false;
    start += skip;

    if (first) {
        fifoRead = fifoEnd = start;
    } else if (start > fifoEnd) {
        int64_t gap = start - fifoEnd;
        if (gap > int64_t(rate) * kLongestSilenceSeconds) {
            // Far off: begin again there rather than write that much silence. The frame in
            // progress is completed with silence first (only the last frame may be short).
            const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
            // With 300 samples waiting and frames of 1024, the fill is 724. The outer remainder
            // makes it 0, not a whole frame, when none are waiting.
            const int fill = (frameSize - av_audio_fifo_size(fifo) % frameSize) % frameSize;
            std::vector<float> silence(static_cast<size_t>(fill), 0.0f);
            void* silent[2] = {silence.data(), silence.data()};
            if (fill > 0 && av_audio_fifo_write(fifo, silent, fill) < fill) return false;
            if (!drainFifo(false)) return false;
            // The fifo is empty after the drain, so both positions can jump together. The next
            // frame carries the new time and the track has a hole before it.
            fifoRead = fifoEnd = start;
        } else {
            // Written in pieces of at most 4096 and drained after each, so a long gap does not
            // pile up: 600 s at 48000 Hz is 28.8 million samples per channel.
            std::vector<float> silence(static_cast<size_t>(std::min<int64_t>(gap, 4096)), 0.0f);
            void* silent[2] = {silence.data(), silence.data()};
            while (gap > 0) {
                const int n = static_cast<int>(std::min<int64_t>(gap, static_cast<int64_t>(silence.size())));
                if (av_audio_fifo_write(fifo, silent, n) < n) return false;
                fifoEnd += n;
                gap -= n;
                if (!drainFifo(false)) return false;
            }
        }
    }
    // Both planes start after the cut samples. For mono the second entry repeats the first and the
    // fifo does not read it.
    void* data[2] = {const_cast<float*>(planes[0] + skip), const_cast<float*>(planes[channels > 1 ? 1 : 0] + skip)};
    if (av_audio_fifo_write(fifo, data, static_cast<int>(keep)) < keep) return false;
    fifoEnd = start + keep;
    // True also when less than a frame is waiting and nothing was encoded yet.
    return drainFifo(false);
}

// Encodes whole frames and leaves the rest for the next call. With 2500 samples and frames of
// 1024, two frames go out and 452 samples stay; with `all` these follow as a short frame.
bool MediaFileWriterInputPrivate::drainFifo(bool all)
{
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(fifo));
        // Takes a new buffer for each frame, since the encoder may still hold a reference to the
        // previous one.
        av_frame_unref(audioFrame);
        audioFrame->nb_samples = n;
        audioFrame->format = codec->sample_fmt;
        audioFrame->sample_rate = codec->sample_rate;
        if (av_channel_layout_copy(&audioFrame->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer(audioFrame, 0) < 0) return false;
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), n) < n) return false;
        // The time is the position of the frame's first sample, so it follows the sample count and
        // not the jitter of the capture times.
        audioFrame->pts = fifoRead;
        fifoRead += n;
        if (!send(audioFrame)) return false;
        if (n < frameSize) break;  // a short frame can only be the last one
    }
    return true;
}

// Must run on the thread that encodes, after its last frame. The rest of the fifo goes first,
// because the null frame ends the stream and the encoder takes nothing after it.
void MediaFileWriterInputPrivate::flush()
{
    if (!codec || failed) return;
    if (fifo) drainFifo(true);
    send(nullptr);
}
