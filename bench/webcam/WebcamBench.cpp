// Measures the webcam window on the current X display: a recorded 1280 x 720 MJPEG camera at
// 30 frames/s in a 320 x 240 window for a few seconds (CPU of the whole process as a share of
// one core, pictures shown per second), then the same while a full-screen recording runs
// (CPU, and the frames missing from the recording's timeline).
#include "Common/ZRAVRecordController.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRRecordService/ScreenRecordService.h"
#include "Common/ZRRecordService/ZRAssetWriter.h"
#include "Common/ZRSettings.h"
#include "Common/ZRWebCam/ZRWebCamViewController.h"
#include "Common/ZRWebCam/ZRWebcamWindowController.h"
#include "Platform/Capture/CaptureVideoPreviewLayer.h"
#include "Platform/Video/RecordedCameraProvider.h"
#include "Platform/X11/Screen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <unistd.h>

namespace {
qint64 nowNs(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Pictures a real camera might give: gradients with noise, so that JPEG has work to do.
QStringList makePictures(const QString& folder, int count)
{
    QStringList files;
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < count; ++i) {
        QImage image(1280, 720, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 1280, 720);
        gradient.setColorAt(0, QColor::fromHsv((i * 40) % 360, 180, 220));
        gradient.setColorAt(1, QColor::fromHsv((i * 40 + 180) % 360, 200, 120));
        painter.fillRect(image.rect(), gradient);
        painter.end();
        for (int y = 0; y < 720; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < 1280; ++x) {
                const int n = int(random->bounded(24)) - 12;
                const QRgb p = line[x];
                line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255), std::clamp(qBlue(p) + n, 0, 255));
            }
        }
        files << QStringLiteral("%1/frame%2.jpg").arg(folder).arg(i);
        image.save(files.last(), "JPEG", 85);
    }
    return files;
}

// CPU time (ns) of each thread of this process by name, from /proc (10 ms ticks).
std::map<QString, qint64> threadTimesNs()
{
    std::map<QString, qint64> times;
    const long tick = sysconf(_SC_CLK_TCK);
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(file.readAll());
        const int open = line.indexOf(u'('), close = line.lastIndexOf(u')');
        const QStringList fields = line.mid(close + 2).split(u' ');
        if (open < 0 || close < 0 || fields.size() < 13)
            continue;
        times[line.mid(open + 1, close - open - 1)] += (fields[11].toLongLong() + fields[12].toLongLong()) * 1'000'000'000 / tick;
    }
    return times;
}

// Counts the distinct pictures a preview paints.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(CaptureVideoPreviewLayer* preview) : m_preview(preview) { preview->installEventFilter(this); }
    ~PaintCounter() override { m_preview->removeEventFilter(this); }
    qint64 shown = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const qint64 key = m_preview->currentImage().cacheKey();
            if (key != m_lastKey && !m_preview->currentImage().isNull()) {
                m_lastKey = key;
                ++shown;
            }
        }
        return false;
    }

private:
    CaptureVideoPreviewLayer* m_preview;
    qint64 m_lastKey = 0;
};

struct Sample {
    double cpuPercent;
    double shownPerSecond;
    QString byThread; // "name 1.2 %, ..." for threads above 0.5 %
};

Sample measure(ZRWebcamWindowController& webcam, int seconds)
{
    CaptureVideoPreviewLayer* preview = webcam.webcamViewController()->previewLayer();
    // Pictures painted, counted as the widget paints them (a timer polling for new pictures
    // would add its own wake-ups to the figure).
    PaintCounter watch(preview);
    const auto threads0 = threadTimesNs();
    const qint64 cpu0 = nowNs(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 wall0 = nowNs();
    runFor(seconds * 1000);
    const double wall = double(nowNs() - wall0) / 1e9;
    const double cpu = 100.0 * double(nowNs(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / 1e9 / wall;
    QStringList parts;
    for (const auto& [name, ns] : threadTimesNs()) {
        const auto before = threads0.find(name);
        const double share = 100.0 * double(ns - (before == threads0.end() ? 0 : before->second)) / 1e9 / wall;
        if (share >= 0.5)
            parts << QStringLiteral("%1 %2 %").arg(name).arg(share, 0, 'f', 1);
    }
    return {cpu, double(watch.shown) / wall, parts.join(QStringLiteral(", "))};
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    const auto screen = Screen::mainScreen();
    if (!screen) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    QTemporaryDir folder;
    auto camera = std::make_shared<RecordedCameraProvider>(QStringLiteral("bench-camera"), QStringLiteral("Bench Camera"),
                                                           QSize(1280, 720), makePictures(folder.path(), 8), 30);
    // The pictures are decoded as they come, as a real camera's are ("--decoded-once": only
    // when the stream opens, which leaves the camera's decoding out of the figure).
    const bool decodedOnce = argc > 2 && std::strcmp(argv[2], "--decoded-once") == 0;
    camera->setDecodeEachPicture(!decodedOnce);
    CameraProvider::registerProvider(camera);

    // 1. The preview alone.
    ZRWebcamWindowController webcam;
    webcam.setDeivceId(QStringLiteral("bench-camera"));
    webcam.setFrame(QRectF(100, 100, 320, 240));
    webcam.showWindow();
    runFor(1000);
    const Sample alone = measure(webcam, seconds);
    std::printf("preview 1280x720 MJPEG 30 fps in 320x240 (%s): CPU %.1f %% of one core, %.1f pictures/s shown\n"
                "  by thread: %s\n",
                decodedOnce ? "pictures decoded once" : "each picture decoded", alone.cpuPercent, alone.shownPerSecond,
                qPrintable(alone.byThread));

    // 2. With a full-screen recording at 30 frames/s running.
    ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(false);
    ZRRecordController controller;
    controller.setExportDirectory(folder.path());
    controller.setRecordingSource(ZRRecordingSourceScreen);
    controller.setCaptureRegion(screen->displayId(), QRectF());
    bool started = false;
    controller.startRecord([&](bool success) { started = success; }, false);
    runFor(1500);
    const Sample recording = measure(webcam, seconds);
    ZRAssetWriter* writer = controller.avRecordController()->screenRecordService()->assetWriter();
    bool stopped = false;
    controller.stopRecording([&](bool, const std::optional<QString>&) { stopped = true; });
    QElapsedTimer t;
    t.start();
    while (!stopped && t.elapsed() < 20000)
        runFor(10);
    const auto tally = writer->videoFrameTally();
    std::printf("with a %dx%d screen recording: CPU %.1f %% of one core (preview and recording), %.1f pictures/s shown; "
                "recording wrote %lld frames, %lld missing from its timeline\n",
                screen->xGeometry().width(), screen->xGeometry().height(), recording.cpuPercent, recording.shownPerSecond,
                static_cast<long long>(tally.written), static_cast<long long>(tally.dropped));
    webcam.close();
    CameraProvider::unregisterProvider(camera);
    return 0;
}
