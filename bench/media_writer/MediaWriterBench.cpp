// zarkon-bench-media-writer: feeds MediaFileWriter like the capture queue does (one frame every
// 1/fps s, dropped when the input is not ready) with hard content, plus 10 ms stereo audio buffers,
// and reports what reached the file, the CPU spent by the writer per recorded second (the
// producer's own drawing time left out) and the peak resident memory.
//
//   zarkon-bench-media-writer [--width W] [--height H] [--fps F] [--seconds S] [--kbps K]
//                             [--noise FRACTION] [--pool N] [--max] [--raw FRAMES] [--out FILE]
// --pool: pictures the producer cycles through (8, as the screen grabber), a frame skipped when all are held.
// --max feeds as fast as the writer takes frames (encoding speed); --raw writes FRAMES raw BGRA
// pictures of the same content to standard output instead (to feed another encoder).
#include "Platform/Media/MediaFileWriter.h"
#include "Platform/Media/MediaFileWriterInput.h"
#include "Platform/Media/MediaFileWriterInputPixelBufferAdaptor.h"
#include "common/BenchClock.h"
#include "recording/SceneDraw.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zrbench::nowNs;
using zrbench::processCpuSeconds;

// The recording benchmarks' scene without its frame counter, opaque as BGRA wants it.
std::vector<uint32_t> opaque(std::vector<uint32_t> texture)
{
    // The top byte of each 32-bit pixel is alpha, stored last in memory on a little-endian
    // machine; the colour bits stay as they were.
    for (auto& p : texture)
        p |= 0xff000000u;
    return texture;
}

// Both textures are made once, at construction, and draw() only reads them, so the raw output and
// the producer thread get the same picture for the same counter and rate.
struct Scene {
    std::vector<uint32_t> plasma = opaque(zrbench::makePlasma()), noise = opaque(zrbench::makeNoise());

    void draw(uint8_t* pixels, int stride, int width, int height, uint32_t counter, double rate, double noiseFraction) const
    {
        zrbench::drawWavesAndNoise(pixels, stride, width, height, plasma, noise, counter, rate, noiseFraction);
    }
};

// On Linux ru_maxrss is in kilobytes and is the high-water mark of the whole process life, so it
// never falls and also covers what was resident before writing began.
long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The second number in statm is resident pages. With 4096-byte pages the factor is 4, so 25600
// pages give 102400 KB. An unreadable file gives 0.
long currentRssKb()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int width = 1920, height = 1080, kbps = 8000, rawFrames = 0, poolSize = 8;
    double fps = 30, seconds = 10, noiseFraction = 0.3;
    bool max = false;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // True when a value follows the option. An option that needs one but comes last matches no
        // branch below and ends in the usage message.
        const bool v = i + 1 < argc;
        if (a == "--width" && v) width = std::atoi(argv[++i]);
        else if (a == "--height" && v) height = std::atoi(argv[++i]);
        else if (a == "--fps" && v) fps = std::atof(argv[++i]);
        else if (a == "--seconds" && v) seconds = std::atof(argv[++i]);
        else if (a == "--kbps" && v) kbps = std::atoi(argv[++i]);
        else if (a == "--noise" && v) noiseFraction = std::atof(argv[++i]);
        else if (a == "--raw" && v) rawFrames = std::atoi(argv[++i]);
        else if (a == "--out" && v) out = argv[++i];
        else if (a == "--pool" && v) poolSize = std::max(1, std::atoi(argv[++i]));
        else if (a == "--max") max = true;
        else {
            std::fprintf(stderr, "usage: %s [--width W] [--height H] [--fps F] [--seconds S] [--kbps K] [--noise F] [--pool N] [--max] [--raw N] [--out FILE]\n", argv[0]);
            return 2;
        }
    }
    const Scene scene;

    // Leaves before any writer exists or anything is printed, so standard output carries nothing
    // but pixels, with rows packed at width * 4 bytes and no padding.
    if (rawFrames > 0) {
        std::vector<uint8_t> picture(size_t(width) * height * 4);
        for (int i = 0; i < rawFrames; ++i) {
            scene.draw(picture.data(), width * 4, width, height, uint32_t(i), fps, noiseFraction);
            if (std::fwrite(picture.data(), 1, picture.size(), stdout) != picture.size()) return 1;
        }
        return 0;
    }

    if (out.empty()) out = (QDir::tempPath() + QStringLiteral("/zarkon-bench-%1.mp4").arg(getpid())).toStdString();
    const QString path = QString::fromStdString(out);
    // Whatever already lies at the path is deleted, including a file named with --out.
    QFile::remove(path);
    QString error;
    auto writer = MediaFileWriter::create(path, MediaFileType::MPEG4, &error);
    if (!writer) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    MediaVideoOutputSettings vs;
    vs.width = width;
    vs.height = height;
    vs.averageBitRate = kbps * 1000;
    // The rate cut to a whole number: 30 gives 30, 29.97 gives 29.
    vs.maxKeyFrameInterval = int(fps);
    auto video = MediaFileWriterInput::create(vs);
    video->setExpectsMediaDataInRealTime(true);
    auto adaptor = MediaFileWriterInputPixelBufferAdaptor::create(video, {PixelFormat::BGRA, width, height});
    MediaAudioOutputSettings as;
    as.sampleRate = 48000;
    auto audio = MediaFileWriterInput::create(as);
    writer->addInput(video);
    writer->addInput(audio);

    std::vector<std::shared_ptr<VideoFrame>> pool;
    for (int i = 0; i < poolSize; ++i) {
        std::array<uint8_t*, 3> planes{};
        pool.push_back(VideoFrame::allocate(width, height, PixelFormat::BGRA, &planes));
        // Writing every byte makes the pool's pages resident now, so they count in the baseline
        // taken below and not as growth during writing. The stride is used because rows may be
        // longer than width * 4.
        std::memset(planes[0], 0xff, size_t(pool.back()->strides[0]) * height);
    }
    int skipped = 0;
    const long baselineKb = currentRssKb();
    const double cpuBefore = processCpuSeconds();
    if (!writer->startWriting()) {
        std::fprintf(stderr, "startWriting: %s\n", writer->errorText().toUtf8().constData());
        return 1;
    }
    // The single origin for the session start, the frames' due times and both tracks' timestamps;
    // they stay aligned only while all are derived from it.
    const int64_t startNs = nowNs(CLOCK_MONOTONIC);
    writer->startSessionAtSourceTime(MediaTime::fromNanoseconds(startNs));

    // Producer: the capture queue's role. Its own CPU (drawing the scene) is measured apart.
    const int frames = int(std::lround(seconds * fps));
    // These counters, like skipped and producerCpu, are changed by the producer thread without a
    // lock; main reads them only after join().
    int offered = 0, accepted = 0;
    int64_t audioFrames = 0;
    const int64_t periodNs = int64_t(1e9 / fps);
    double producerCpu = 0;
    std::thread producer([&] {
        // This clock counts the calling thread alone, so both readings must be taken inside the
        // producer. The difference includes making the sound and whatever the append calls do on
        // this thread, not just drawing.
        const int64_t t0 = nowNs(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < frames; ++i) {
            const int64_t dueNs = startNs + i * periodNs;
            if (!max) {
                timespec ts{time_t(dueNs / 1000000000), long(dueNs % 1000000000)};
                // The deadline is absolute, so an interrupted sleep can simply be repeated, and a
                // late frame does not push back the ones after it; a deadline already past returns
                // at once.
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
                }
            }
            // Like the screen grabber: a fixed pool of pictures, a grab skipped while all are held.
            std::shared_ptr<VideoFrame> frame;
            // A count of 1 means only the pool holds the picture, so it may be drawn over; any
            // further lasting reference kept in this program would make it look busy for good. In
            // real time the pool is searched once, with --max until a picture comes free.
            do {
                for (auto& candidate : pool)
                    if (candidate.use_count() == 1) {
                        frame = candidate;
                        break;
                    }
                if (!frame && max) std::this_thread::sleep_for(std::chrono::microseconds(200));
            } while (!frame && max);
            ++offered;
            if (!frame) {
                ++skipped;
                // This passes over the sound below too; the next drawn frame catches up, since its
                // audioDue is computed from i.
                continue;
            }
            scene.draw(const_cast<uint8_t*>(frame->planes[0]), frame->strides[0], width, height, uint32_t(i), fps, noiseFraction);
            if (max)
                while (!video->isReadyForMoreMediaData()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            // A frame turned away here counts as offered but neither skipped nor accepted. Later
            // frames keep their own times, so a drop leaves a gap and does not shift the rest.
            if (video->isReadyForMoreMediaData() && adaptor->appendPixelBuffer(frame, MediaTime::fromNanoseconds(startNs + i * periodNs)))
                ++accepted;
            // Sound up to this frame's time, in 10 ms buffers.
            const int64_t audioDue = int64_t((i + 1) * 48000 / fps);
            // At 30 fps the first frame makes 1600 samples due, so three buffers (1440) go out;
            // the second makes 3200 due, three more (2880); the third 4800, four more, which
            // leaves nothing over.
            while (audioFrames + 480 <= audioDue) {
                auto payload = std::make_shared<AudioPayload>();
                payload->sampleRate = 48000;
                payload->channels = 2;
                payload->frameCount = 480;
                payload->samples.resize(960);
                // The phase comes from the running sample number, so the tone continues without a
                // jump from one buffer to the next. Both interleaved channels get the same value.
                for (int k = 0; k < 480; ++k)
                    payload->samples[2 * k] = payload->samples[2 * k + 1] = 0.2f * float(std::sin(6.2831853 * 440.0 * double(audioFrames + k) / 48000));
                audio->appendSampleBuffer(SampleBuffer::makeAudio(payload, {MediaTime::make(480, 48000), MediaTime::fromNanoseconds(startNs) + MediaTime::make(audioFrames, 48000), MediaTime::invalid()}));
                audioFrames += 480;
            }
        }
        producerCpu = (nowNs(CLOCK_THREAD_CPUTIME_ID) - t0) / 1e9;
    });
    producer.join();
    const double fedFor = (nowNs(CLOCK_MONOTONIC) - startNs) / 1e9;

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int64_t finishedNs = 0;
    const int64_t finishAskedNs = nowNs(CLOCK_MONOTONIC);
    // finishedNs is set before done, and done under the lock, so main sees both once its wait
    // ends. The handler uses main's locals by reference, so main must not leave before it has run.
    writer->finishWritingWithCompletionHandler([&] {
        finishedNs = nowNs(CLOCK_MONOTONIC);
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    {
        std::unique_lock lock(m);
        // Testing done first means a handler that has already run is not missed.
        cv.wait(lock, [&] { return done; });
    }
    const double wall = (nowNs(CLOCK_MONOTONIC) - startNs) / 1e9;
    // Process CPU since just before startWriting(), less the producer thread's share; finishing
    // the file is included.
    const double writerCpu = processCpuSeconds() - cpuBefore - producerCpu;
    const double recorded = frames / fps;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the cores this process may run on, so a restricted affinity mask lowers it; the
    // online count is the fallback. The printed preset depends on it.
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : int(sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("size=%dx%d fps=%g kbps=%d cores=%d preset=%s mode=%s\n", width, height, fps, kbps, cores,
                MediaFileWriter::x264Preset(width, height, fps, cores), max ? "max" : "realtime");
    std::printf("frames offered=%d skipped(pool empty)=%d accepted=%d written=%lld refused=%lld status=%d\n", offered, skipped, accepted,
                (long long)video->writtenCount(), (long long)video->droppedCount(), int(writer->status()));
    // The time includes finishing: 300 frames written in 12 s give 25.0 frames/s. In real time the
    // feeding pace also limits this figure.
    std::printf("fed in %.2f s, finished after %.2f s: %.1f frames/s encoded\n", fedFor, wall, video->writtenCount() / wall);
    std::printf("writer CPU %.2f s = %.3f CPU s per recorded s (producer drawing %.2f s left out)\n", writerCpu, writerCpu / recorded, producerCpu);
    std::printf("peak RSS %.1f MB (baseline before writing %.1f MB, with a pool of %d pictures)\n", peakRssKb() / 1024.0, baselineKb / 1024.0, poolSize);
    const MediaFileWriter::FinishStatistics f = writer->finishStatistics();
    std::printf("finish: %.3f s after the last sample (encoding the queue %.3f s, final pass %.3f s, its CPU %.3f s)\n",
                (finishedNs - finishAskedNs) / 1e9, f.drainSeconds, f.finalPassSeconds, f.finalPassCpuSeconds);
    // The percentage is the fragmented file's excess over the final one: 10,100,000 against
    // 10,000,000 bytes prints +1.000. An empty final file prints 0 and avoids the division.
    std::printf("fragmented file %lld bytes, final file %lld bytes (%+.3f %%)\n", (long long)f.partialBytes, (long long)f.finalBytes,
                f.finalBytes > 0 ? 100.0 * double(f.partialBytes - f.finalBytes) / double(f.finalBytes) : 0.0);
    std::printf("file %s\n", out.c_str());
    // Only the writer's final status decides the exit code; skipped or refused frames do not by
    // themselves make it fail.
    return writer->status() == MediaFileWriter::StatusCompleted ? 0 : 1;
}
