#pragma once
// A delegate that records what a data output delivers, for the capture tests.
#include "Platform/Capture/CaptureDataOutputDelegate.h"
#include "Platform/Foundation/SerialQueue.h"
#include "Platform/Media/SampleBuffer.h"

#include <QImage>
#include <QList>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

struct RecordedSample {
    int64_t ptsNs = 0;
    MediaTime duration;
    int64_t arrivalNs = 0;
    int width = 0, height = 0;
    PixelFormat format = PixelFormat::BGRA;
    int sampleRate = 0, channels = 0, frameCount = 0;
    double peak = 0.0; // audio: largest absolute sample
};

inline int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Copies a BGRA frame into a QImage (the frame itself goes back to its pool).
inline QImage imageFromFrame(const VideoFrame& frame)
{
    QImage image(frame.width, frame.height, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image.scanLine(y), frame.planes[0] + size_t(y) * size_t(frame.strides[0]), size_t(frame.width) * 4);
    return image;
}

// BT.601 to RGB; limited range (16-235) unless `fullRange`.
inline QRgb toRgb(int y, int u, int v, bool fullRange)
{
    double Y = y, U = u - 128.0, V = v - 128.0;
    if (!fullRange) {
        Y = (y - 16) * 255.0 / 219.0;
        U *= 255.0 / 224.0;
        V *= 255.0 / 224.0;
    }
    auto c = [](double x) { return qBound(0, int(std::lround(x)), 255); };
    return qRgb(c(Y + 1.402 * V), c(Y - 0.344136 * U - 0.714136 * V), c(Y + 1.772 * U));
}

// One pixel of a YUV frame as RGB.
inline QRgb pixelOf(const VideoFrame& f, int x, int y)
{
    switch (f.format) {
    case PixelFormat::YUYV422: {
        const uint8_t* p = f.planes[0] + size_t(y) * size_t(f.strides[0]) + size_t(x / 2) * 4;
        return toRgb(p[(x % 2) * 2], p[1], p[3], false);
    }
    case PixelFormat::YUVJ422P:
    case PixelFormat::YUVJ420P:
    case PixelFormat::YUV422P:
    case PixelFormat::YUV420P: {
        const bool is420 = f.format == PixelFormat::YUVJ420P || f.format == PixelFormat::YUV420P;
        const bool full = f.format == PixelFormat::YUVJ420P || f.format == PixelFormat::YUVJ422P;
        const int cy = is420 ? y / 2 : y;
        return toRgb(f.planes[0][size_t(y) * size_t(f.strides[0]) + size_t(x)],
                     f.planes[1][size_t(cy) * size_t(f.strides[1]) + size_t(x / 2)],
                     f.planes[2][size_t(cy) * size_t(f.strides[2]) + size_t(x / 2)], full);
    }
    default:
        return 0;
    }
}

class SampleRecorder : public CaptureDataOutputDelegate {
public:
    SampleRecorder() : queue("zr.test.capture") {}

    void captureOutput(CaptureOutput*, std::shared_ptr<const SampleBuffer> sample, CaptureConnection*) override
    {
        RecordedSample r;
        r.ptsNs = sample->presentationTimeStamp().nanoseconds();
        r.duration = sample->duration();
        r.arrivalNs = monotonicNs();
        if (auto frame = sample->imageBuffer()) {
            r.width = frame->width;
            r.height = frame->height;
            r.format = frame->format;
        }
        if (auto audio = sample->audioData()) {
            r.sampleRate = audio->sampleRate;
            r.channels = audio->channels;
            r.frameCount = audio->frameCount;
            for (float v : audio->samples)
                r.peak = std::max(r.peak, double(std::abs(v)));
        }
        std::lock_guard lock(mutex);
        samples.push_back(r);
        if (wantImage && sample->imageBuffer() && sample->imageBuffer()->format == PixelFormat::BGRA) {
            images.append(imageFromFrame(*sample->imageBuffer()));
            wantImage = images.size() < wantedImages;
        }
        last = sample;
        if (!keepLast)
            last.reset();
    }
    std::vector<RecordedSample> snapshot()
    {
        std::lock_guard lock(mutex);
        return samples;
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        samples.clear();
        images.clear();
    }
    // Asks for copies of the next `n` BGRA frames.
    void requestImages(int n)
    {
        std::lock_guard lock(mutex);
        images.clear();
        wantedImages = n;
        wantImage = n > 0;
    }
    QList<QImage> takeImages()
    {
        std::lock_guard lock(mutex);
        return images;
    }
    int imageCount()
    {
        std::lock_guard lock(mutex);
        return int(images.size());
    }

    SerialQueue queue;
    std::mutex mutex;
    std::vector<RecordedSample> samples;
    QList<QImage> images;
    int wantedImages = 0;
    bool wantImage = false;
    bool keepLast = false;
    std::shared_ptr<const SampleBuffer> last;
};
