#include "Platform/Media/MediaFileWriter.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Media/MediaFileWriterInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <thread>

struct MediaFileWriterPrivate {
    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    MediaTime sessionStart = MediaTime::invalid();
    int64_t packetsWritten = 0;
    bool finishing = false;
    // Set when the first finish is done; later finishes wait for it before calling back.
    std::mutex finishedMutex;
    std::condition_variable finishedChanged;
    bool finished = false;
};

namespace {

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Processors this process may run on (taskset and cgroup limits included).
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// x264 frame threads: one per 1080p30's worth of pixels per second, plus one, within the cores.
// Each frame thread keeps about 30 MB at 1080p, so no more than the rate needs.
int x264Threads(int width, int height, double framesPerSecond, int cores)
{
    const double load = double(width) * height * std::max(1.0, framesPerSecond) / (1920.0 * 1080.0 * 30.0);
    return std::clamp(int(std::ceil(load)) + 1, 1, std::min(cores, 8));
}

void quietFFmpegOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
    });
}

} // namespace

const char* MediaFileWriter::x264Preset(int width, int height, double framesPerSecond, int cores)
{
    // Pixels per second the encoder must sustain, with half again as headroom for hard content
    // (moving pictures with noise) and for the other work of a recording.
    const double needed = 1.5 * double(width) * double(height) * std::max(1.0, framesPerSecond);
    // Measured without B-frames on such content: veryfast sustains about 25 Mpixel/s on each of the
    // first two cores and about 15 on each further one up to eight; faster about 0.6 times that.
    // superfast is the fastest preset that still gives the High profile (ultrafast drops to
    // Constrained Baseline, since x264 takes the profile as a ceiling).
    const int c = std::max(1, cores);
    const double veryfast = 25e6 * std::min(c, 2) + 15e6 * std::max(0, std::min(c, 8) - 2);
    if (needed <= 0.6 * veryfast) return "faster";
    if (needed <= veryfast) return "veryfast";
    return "superfast";
}

MediaFileWriter::MediaFileWriter(QString path, MediaFileType fileType)
    : m_path(std::move(path)), m_fileType(fileType), d(std::make_unique<MediaFileWriterPrivate>())
{
}

std::shared_ptr<MediaFileWriter> MediaFileWriter::create(const QString& path, MediaFileType fileType, QString* error)
{
    auto refuse = [error](const QString& message) {
        if (error) *error = message;
        return std::shared_ptr<MediaFileWriter>();
    };
    if (path.isEmpty()) return refuse(QStringLiteral("no output path"));
    const QFileInfo info(path);
    if (!info.isAbsolute()) return refuse(QStringLiteral("the output path is not absolute: %1").arg(path));
    if (info.exists()) return refuse(QStringLiteral("a file already exists at %1").arg(path));
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) return refuse(QStringLiteral("the folder does not exist: %1").arg(folder.filePath()));
    if (!folder.isWritable()) return refuse(QStringLiteral("the folder is not writable: %1").arg(folder.filePath()));
    quietFFmpegOnce();
    if (error) error->clear();
    return std::shared_ptr<MediaFileWriter>(new MediaFileWriter(path, fileType));
}

MediaFileWriter::~MediaFileWriter()
{
    // Dropped while writing: complete the file rather than leave one that no player opens.
    if (status() == StatusWriting) finishNow();
    for (const auto& input : m_inputs) input->stop(false);
    if (d->format) {
        if (d->format->pb) avio_closep(&d->format->pb);
        avformat_free_context(d->format);
        d->format = nullptr;
    }
}

bool MediaFileWriter::canApplyOutputSettings(const MediaVideoOutputSettings& s) const
{
    return s.width >= 16 && s.height >= 16 && s.width <= 8192 && s.height <= 8192 && s.averageBitRate > 0 && s.maxKeyFrameInterval > 0;
}

bool MediaFileWriter::canApplyOutputSettings(const MediaAudioOutputSettings& s) const
{
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    const bool knownRate = std::find(std::begin(rates), std::end(rates), int(s.sampleRate)) != std::end(rates)
                           && double(int(s.sampleRate)) == s.sampleRate;
    return knownRate && (s.numberOfChannels == 1 || s.numberOfChannels == 2) && s.bitRate >= 0;
}

bool MediaFileWriter::canAddInput(const std::shared_ptr<MediaFileWriterInput>& input) const
{
    if (!input || status() != StatusUnknown) return false;
    for (const auto& existing : m_inputs)
        if (existing == input || existing->mediaType() == input->mediaType()) return false;
    return input->mediaType() == SampleMediaType::Video ? canApplyOutputSettings(input->videoSettings())
                                                        : canApplyOutputSettings(input->audioSettings());
}

void MediaFileWriter::addInput(const std::shared_ptr<MediaFileWriterInput>& input)
{
    if (!canAddInput(input)) {
        zrLogError(__func__, QStringLiteral("input refused"));
        return;
    }
    m_inputs.push_back(input);
}

QString MediaFileWriter::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

MediaTime MediaFileWriter::sessionStartTime() const
{
    std::lock_guard lock(m_mutex);
    return d->sessionStart;
}

void MediaFileWriter::fail(const QString& message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_error.isEmpty()) m_error = message;
    }
    Status expected = StatusWriting;
    if (!m_status.compare_exchange_strong(expected, StatusFailed)) {
        expected = StatusUnknown;
        m_status.compare_exchange_strong(expected, StatusFailed);
    }
    zrLogError("MediaFileWriter", message);
}

bool MediaFileWriter::startWriting()
{
    if (status() != StatusUnknown) return false;
    auto failStart = [this](const QString& message) {
        fail(message);
        for (const auto& input : m_inputs) input->stop(false);
        closeAndRemove();
        return false;
    };
    if (m_inputs.empty()) return failStart(QStringLiteral("no input was added"));

    // "file:" keeps a ':' in a folder or file name from being read as a protocol.
    const QByteArray url = QByteArray("file:") + QFile::encodeName(m_path);
    if (avformat_alloc_output_context2(&d->format, nullptr, "mp4", url.constData()) < 0 || !d->format)
        return failStart(QStringLiteral("cannot create an MPEG-4 container"));

    const int cores = usableCores();
    for (const auto& input : m_inputs) {
        QString error;
        const auto& v = input->videoSettings();
        const QString preset = QString::fromLatin1(x264Preset(v.width, v.height, v.maxKeyFrameInterval, cores));
        if (input->mediaType() == SampleMediaType::Video)
            zrLog("%s width=%d height=%d preset=%s threads=%d", __func__, v.width, v.height, preset.toUtf8().constData(),
                  x264Threads(v.width, v.height, v.maxKeyFrameInterval, cores));
        if (!input->openEncoder(d->format, preset, x264Threads(v.width, v.height, v.maxKeyFrameInterval, cores), &error))
            return failStart(error);
    }

    const int opened = avio_open(&d->format->pb, url.constData(), AVIO_FLAG_WRITE);
    if (opened < 0) return failStart(QStringLiteral("cannot create %1: %2").arg(m_path, avErrorText(opened)));

    AVDictionary* options = nullptr;
    if (m_optimizeForNetworkUse) av_dict_set(&options, "movflags", "+faststart", 0);
    if (m_fileType == MediaFileType::AppleM4V) av_dict_set(&options, "brand", "M4V ", 0);
    const int header = avformat_write_header(d->format, &options);
    av_dict_free(&options);
    if (header < 0) return failStart(QStringLiteral("cannot write %1: %2").arg(m_path, avErrorText(header)));
    d->headerWritten = true;

    m_status = StatusWriting;
    const std::weak_ptr<MediaFileWriter> self = weak_from_this();
    for (const auto& input : m_inputs) input->start(this, self);
    return true;
}

void MediaFileWriter::startSessionAtSourceTime(const MediaTime& time)
{
    if (status() != StatusWriting || !time.isNumeric()) return;
    {
        std::lock_guard lock(m_mutex);
        if (d->sessionStart.isValid()) return;
        d->sessionStart = time;
    }
    for (const auto& input : m_inputs) input->setSessionStart(time);
}

bool MediaFileWriter::writePacket(AVPacket* packet, int streamIndex, int timeBaseNum, int timeBaseDen)
{
    std::lock_guard lock(m_mutex);
    if (!d->format || !d->headerWritten) return false;
    AVStream* stream = d->format->streams[streamIndex];
    av_packet_rescale_ts(packet, AVRational{timeBaseNum, timeBaseDen}, stream->time_base);
    packet->stream_index = streamIndex;
    const int result = av_interleaved_write_frame(d->format, packet);
    if (result < 0) {
        if (m_error.isEmpty()) m_error = QStringLiteral("cannot write to %1: %2").arg(m_path, avErrorText(result));
        Status expected = StatusWriting;
        m_status.compare_exchange_strong(expected, StatusFailed);
        return false;
    }
    ++d->packetsWritten;
    return true;
}

void MediaFileWriter::closeAndRemove()
{
    std::lock_guard lock(m_mutex);
    if (d->format) {
        if (d->format->pb) avio_closep(&d->format->pb);
        avformat_free_context(d->format);
        d->format = nullptr;
    }
    d->headerWritten = false;
    QFile::remove(m_path);
}

// Runs on the finishing thread (or the destructor): drains and flushes every input, then writes
// the movie header; the faststart pass then rewrites the file with the header in front.
void MediaFileWriter::finishNow()
{
    for (const auto& input : m_inputs) input->markAsFinished();
    for (const auto& input : m_inputs) input->stop(true);

    std::unique_lock lock(m_mutex);
    if (d->packetsWritten == 0) {
        lock.unlock();
        fail(QStringLiteral("nothing was written to %1").arg(m_path));
        closeAndRemove();
        return;
    }
    const int trailer = av_write_trailer(d->format);
    int closed = 0;
    if (d->format->pb) closed = avio_closep(&d->format->pb);
    avformat_free_context(d->format);
    d->format = nullptr;
    d->headerWritten = false;
    lock.unlock();
    if (trailer < 0 || closed < 0) {
        // A file without its movie header plays nowhere: do not leave it behind.
        fail(QStringLiteral("cannot complete %1: %2").arg(m_path, avErrorText(trailer < 0 ? trailer : closed)));
        QFile::remove(m_path);
        return;
    }
    if (status() == StatusFailed) {
        zrLog("%s %s completed after a write error", __func__, QFile::encodeName(m_path).constData());
        return;
    }
    m_status = StatusCompleted;
}

bool MediaFileWriter::finishWritingWithCompletionHandler(std::function<void()> handler)
{
    const Status current = status();
    if (current == StatusUnknown) return false;
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = !d->finishing;
        d->finishing = true;
    }
    auto self = shared_from_this();
    const bool work = first && (current == StatusWriting || current == StatusFailed);
    // The thread keeps the writer alive until the handler has run; it owns nothing else.
    std::thread([self, first, work, handler = std::move(handler)] {
        pthread_setname_np(pthread_self(), "zr.finish");
        MediaFileWriterPrivate& p = *self->d;
        if (work) self->finishNow();
        if (first) {
            std::lock_guard lock(p.finishedMutex);
            p.finished = true;
            p.finishedChanged.notify_all();
        } else {
            std::unique_lock lock(p.finishedMutex);
            p.finishedChanged.wait(lock, [&p] { return p.finished; });
        }
        if (handler) handler();
    }).detach();
    return true;
}

void MediaFileWriter::cancelWriting()
{
    const Status current = status();
    if (current == StatusCompleted || current == StatusCancelled) return;
    for (const auto& input : m_inputs) input->stop(false);
    m_status = StatusCancelled;
    closeAndRemove();
}
