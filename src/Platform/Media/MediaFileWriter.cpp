#include "Platform/Media/MediaFileWriter.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OutputFile.h"
#include "Platform/Media/MediaErrorText.h"
#include "Platform/Media/MediaFileFinisher.h"
#include "Platform/Media/MediaFileWriterInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <thread>

struct MediaFileWriterPrivate {
    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    // The partial file: our descriptor (locked while we write it, so that no recovery takes it),
    // the last write error, and whether the final name is ours to fill or clear.
    QString partialPath;
    int fd = -1;
    std::atomic<int> writeErrno{0};
    bool ownsFinalPath = false;
    // Flushes the partial file to the disk every kSyncIntervalMs, off the encoder threads.
    std::thread syncThread;
    std::mutex syncMutex;
    std::condition_variable syncWake;
    bool syncStop = false;
    MediaTime sessionStart = MediaTime::invalid();
    int64_t packetsWritten = 0;
    bool finishing = false;
    // Set when the first finish is done; later finishes wait for it before calling back.
    std::mutex finishedMutex;
    std::condition_variable finishedChanged;
    bool finished = false;
};

namespace {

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

constexpr int kIoBufferBytes = 1 << 18;

int writeToPartial(void* opaque, uint8_t* buffer, int size)
{
    auto* d = static_cast<MediaFileWriterPrivate*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(d->fd, buffer + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            d->writeErrno = error;
            return AVERROR(error);
        }
        done += int(n);
    }
    return size;
}

int64_t seekPartial(void* opaque, int64_t offset, int whence)
{
    auto* d = static_cast<MediaFileWriterPrivate*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(d->fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(d->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

void releaseIo(AVFormatContext* format)
{
    if (!format || !format->pb) return;
    avio_flush(format->pb);
    av_freep(&format->pb->buffer);
    avio_context_free(&format->pb);
}

// The partial file appears under its name already locked, so that a recovery running at that
// moment never takes it for a dead recorder's: made unnamed in its folder, locked, then linked
// into place (which fails when the name exists). Plain O_EXCL where unnamed files are not had.
int createLockedPartial(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    int fd = ::open(folder.constData(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::flock(fd, LOCK_EX | LOCK_NB);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) return fd;
        const int error = errno;
        ::close(fd);
        errno = error;
        if (error != ENOENT && error != EPERM && error != EXDEV) return -1;  // EEXIST among them
    }
    fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// The new directory entry of the partial file survives a power cut too.
void syncDirectoryOf(const QString& path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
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
    // An empty file there is the name's reservation; anything else is never overwritten.
    if (info.exists() && !(info.isFile() && info.size() == 0)) return refuse(QStringLiteral("a file already exists at %1").arg(path));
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
    stopSyncing();
    if (d->format) {
        releaseIo(d->format);
        avformat_free_context(d->format);
        d->format = nullptr;
    }
    if (d->fd >= 0) ::close(d->fd);
}

QString MediaFileWriter::outputSettingsProblem(const MediaVideoOutputSettings& s)
{
    if (s.width < 16 || s.height < 16 || s.width > 8192 || s.height > 8192)
        return QStringLiteral("a picture of %1 x %2 pixels cannot be encoded (16 to 8192 each)").arg(s.width).arg(s.height);
    if (s.averageBitRate <= 0) return QStringLiteral("a video bit rate of %1 bit/s cannot be encoded").arg(s.averageBitRate);
    if (s.maxKeyFrameInterval <= 0)
        return QStringLiteral("a frame rate of %1 frames per second cannot be encoded (at least 1)").arg(s.maxKeyFrameInterval);
    return {};
}

QString MediaFileWriter::outputSettingsProblem(const MediaAudioOutputSettings& s)
{
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    const bool knownRate = std::find(std::begin(rates), std::end(rates), int(s.sampleRate)) != std::end(rates)
                           && double(int(s.sampleRate)) == s.sampleRate;
    if (!knownRate) return QStringLiteral("sound at %1 Hz cannot be encoded").arg(s.sampleRate);
    if (s.numberOfChannels != 1 && s.numberOfChannels != 2)
        return QStringLiteral("sound with %1 channels cannot be encoded (1 or 2)").arg(s.numberOfChannels);
    if (s.bitRate < 0) return QStringLiteral("an audio bit rate of %1 bit/s cannot be encoded").arg(s.bitRate);
    return {};
}

bool MediaFileWriter::canApplyOutputSettings(const MediaVideoOutputSettings& s) const
{
    return outputSettingsProblem(s).isEmpty();
}

bool MediaFileWriter::canApplyOutputSettings(const MediaAudioOutputSettings& s) const
{
    return outputSettingsProblem(s).isEmpty();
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
    const auto nowMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) * 1e3 + ts.tv_nsec / 1e6;
    };
    const double beganMs = nowMs();

    // The final name is taken now if the caller has not reserved it; the recording goes into a
    // partial file beside it, made exclusively and locked while we write it.
    QString reserveError;
    if (!OutputFile::reserveExactly(m_path, &reserveError)) return failStart(reserveError);
    d->ownsFinalPath = true;
    d->partialPath = OutputFile::partialPathFor(m_path);
    d->fd = createLockedPartial(d->partialPath);
    if (d->fd < 0) {
        const int error = errno;
        const QString partial = d->partialPath;
        d->partialPath.clear();  // not ours: never removed
        return failStart(error == EEXIST ? QStringLiteral("an unfinished recording is in the way: %1 (see 'zarkon recover')").arg(partial)
                                         : QStringLiteral("cannot create %1: %2").arg(partial, QString::fromLocal8Bit(std::strerror(error))));
    }
    const double createdMs = nowMs();

    const QByteArray url = QByteArray("file:") + QFile::encodeName(d->partialPath);
    if (avformat_alloc_output_context2(&d->format, nullptr, "mp4", url.constData()) < 0 || !d->format)
        return failStart(QStringLiteral("cannot create an MPEG-4 container"));

    const int cores = usableCores();
    bool hasVideo = false;
    for (const auto& input : m_inputs) {
        QString error;
        const auto& v = input->videoSettings();
        const QString preset = QString::fromLatin1(x264Preset(v.width, v.height, v.maxKeyFrameInterval, cores));
        if (input->mediaType() == SampleMediaType::Video) {
            hasVideo = true;
            zrLog("%s width=%d height=%d preset=%s threads=%d", __func__, v.width, v.height, preset.toUtf8().constData(),
                  x264Threads(v.width, v.height, v.maxKeyFrameInterval, cores));
        }
        if (!input->openEncoder(d->format, preset, x264Threads(v.width, v.height, v.maxKeyFrameInterval, cores), &error))
            return failStart(error);
    }

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    d->format->pb = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 1, d.get(), nullptr, writeToPartial, seekPartial) : nullptr;
    if (!d->format->pb) {
        av_free(buffer);
        return failStart(QStringLiteral("out of memory"));
    }
    const double encodersMs = nowMs();
    // Each fragment reaches the file as soon as the muxer has cut it.
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;

    // A fragment at each key frame (at most a second apart), one a second for sound alone. The
    // movie header waits for the first fragment, so that it carries the tracks' edit lists (the
    // audio encoder's priming) as the final file does.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", hasVideo ? "frag_keyframe+empty_moov+delay_moov+default_base_moof"
                                               : "empty_moov+delay_moov+default_base_moof", 0);
    if (!hasVideo) av_dict_set(&options, "frag_duration", "1000000", 0);
    if (m_fileType == MediaFileType::AppleM4V) av_dict_set(&options, "brand", "M4V ", 0);
    const int header = avformat_write_header(d->format, &options);
    av_dict_free(&options);
    if (header < 0) return failStart(QStringLiteral("cannot write %1: %2").arg(d->partialPath, mediaErrorText(header)));
    d->headerWritten = true;
    startSyncing();
    // Samples wait while this runs: where the time went when the start was slow.
    const double readyMs = nowMs();
    zrLog("%s ready in %.1f ms: file %.1f ms, encoders %.1f ms, header %.1f ms", __func__, readyMs - beganMs,
          createdMs - beganMs, encodersMs - createdMs, readyMs - encodersMs);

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
        if (OutputFile::isNoSpaceError(d->writeErrno)) m_outOfSpace = true;
        if (m_error.isEmpty())
            m_error = m_outOfSpace ? QStringLiteral("disk full") : QStringLiteral("cannot write to %1: %2").arg(m_path, mediaErrorText(result));
        Status expected = StatusWriting;
        m_status.compare_exchange_strong(expected, StatusFailed);
        return false;
    }
    ++d->packetsWritten;
    return true;
}

void MediaFileWriter::startSyncing()
{
    d->syncStop = false;
    d->syncThread = std::thread([p = d.get(), partial = d->partialPath] {
        pthread_setname_np(pthread_self(), "zr.sync");
        // Here and not on the caller's thread: on a busy disk a folder's sync waits for the
        // journal (measured up to 0.4 s while another program wrote a large file), and the
        // first frames wait behind the caller.
        syncDirectoryOf(partial);
        std::unique_lock lock(p->syncMutex);
        while (!p->syncWake.wait_for(lock, std::chrono::milliseconds(kSyncIntervalMs), [p] { return p->syncStop; })) {
            lock.unlock();
            ::fdatasync(p->fd);
            lock.lock();
        }
    });
}

void MediaFileWriter::stopSyncing()
{
    if (!d->syncThread.joinable()) return;
    {
        std::lock_guard lock(d->syncMutex);
        d->syncStop = true;
    }
    d->syncWake.notify_all();
    d->syncThread.join();
}

// Nothing worth keeping: the partial file goes, and the final name too while it is still empty.
void MediaFileWriter::closeAndRemove()
{
    stopSyncing();
    std::lock_guard lock(m_mutex);
    if (d->format) {
        releaseIo(d->format);
        avformat_free_context(d->format);
        d->format = nullptr;
    }
    d->headerWritten = false;
    if (!d->partialPath.isEmpty()) ::unlink(QFile::encodeName(d->partialPath).constData());
    if (d->fd >= 0) ::close(std::exchange(d->fd, -1));
    if (d->ownsFinalPath) OutputFile::removeIfEmpty(m_path);
}

// Runs on the finishing thread (or the destructor): drains and flushes every input, ends the
// last fragment, then copies the fragments into the final file with its movie header in front.
MediaFileWriter::FinishStatistics MediaFileWriter::finishStatistics() const
{
    std::lock_guard lock(m_mutex);
    return m_finishStatistics;
}

void MediaFileWriter::finishNow()
{
    const auto clock = [](clockid_t id) {
        timespec ts{};
        clock_gettime(id, &ts);
        return double(ts.tv_sec) + ts.tv_nsec / 1e9;
    };
    const double drainStart = clock(CLOCK_MONOTONIC);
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
    releaseIo(d->format);
    avformat_free_context(d->format);
    d->format = nullptr;
    d->headerWritten = false;
    if (trailer < 0 && OutputFile::isNoSpaceError(d->writeErrno)) m_outOfSpace = true;
    lock.unlock();
    stopSyncing();
    if (trailer < 0)
        fail(m_outOfSpace ? QStringLiteral("disk full") : QStringLiteral("cannot complete %1: %2").arg(m_path, mediaErrorText(trailer)));

    FinishStatistics statistics;
    statistics.drainSeconds = clock(CLOCK_MONOTONIC) - drainStart;
    statistics.partialBytes = QFileInfo(d->partialPath).size();
    const double passStart = clock(CLOCK_MONOTONIC), passCpuStart = clock(CLOCK_THREAD_CPUTIME_ID);
    const MediaFileFinisher::Result result = MediaFileFinisher::finish(d->partialPath, m_path, m_fileType == MediaFileType::AppleM4V);
    statistics.finalPassSeconds = clock(CLOCK_MONOTONIC) - passStart;
    statistics.finalPassCpuSeconds = clock(CLOCK_THREAD_CPUTIME_ID) - passCpuStart;
    statistics.finalBytes = result.ok ? QFileInfo(m_path).size() : 0;
    {
        std::lock_guard statisticsLock(m_mutex);
        m_finishStatistics = statistics;
    }
    zrLog("%s partial %lld bytes, final %lld bytes, drained in %.3f s, final pass %.3f s (CPU %.3f s)", __func__,
          static_cast<long long>(statistics.partialBytes), static_cast<long long>(statistics.finalBytes), statistics.drainSeconds,
          statistics.finalPassSeconds, statistics.finalPassCpuSeconds);
    if (result.outOfSpace) m_outOfSpace = true;
    if (!result.ok) {
        fail(result.error);
        if (MediaFileFinisher::completeLength(d->partialPath) > 0) {
            // Fragments that play stay for a later recovery; nothing else is kept.
            zrLog("%s %s kept for recovery", __func__, QFile::encodeName(d->partialPath).constData());
            d->partialPath.clear();
        }
        closeAndRemove();
        return;
    }
    if (result.keptFragmented) zrLog("%s no room for the last pass: %s kept as written", __func__, QFile::encodeName(m_path).constData());
    if (d->fd >= 0) ::close(std::exchange(d->fd, -1));
    d->partialPath.clear();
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
