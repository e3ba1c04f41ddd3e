// Measures the webcam window on the current X display: a recorded 1280 x 720 MJPEG camera at
// 30 frames/s in a 320 x 240 window for a few seconds (CPU of the whole process as a share of
// one core, pictures shown per second), then the same while a full-screen recording runs
// (CPU, and the frames missing from the recording's timeline); for a realistic scene and for
// the worst case of white noise.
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
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>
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

enum class Scene {
    // What a webcam sees in a lit room: smooth shading, a few sharp edges and some text, a
    // person who moves a little from picture to picture, and mild sensor noise (Gaussian,
    // luma only, sigma about 2.5 levels once the camera's demosaicing and denoising have
    // spread it over 3 x 3 pixels), at the JPEG quality webcams use.
    Room,
    // The worst case: a gradient under uniform white noise of +-12 levels on every channel of
    // every pixel, which no camera's image pipeline delivers; the entropy decoder has the most
    // work with it.
    Noise,
};

QImage roomPicture(int i, QRandomGenerator& random)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 1280, 720);
    wall.setColorAt(0, QColor(196, 186, 170));
    wall.setColorAt(1, QColor(120, 112, 104));
    painter.fillRect(image.rect(), wall);
    painter.fillRect(QRect(900, 80, 260, 420), QColor(90, 70, 55)); // a door
    painter.fillRect(QRect(80, 120, 300, 200), QColor(60, 90, 140)); // a poster with writing
    painter.setPen(QColor(240, 240, 240));
    QFont font;
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(QRect(100, 140, 260, 160), Qt::TextWordWrap, QStringLiteral("Quarterly review 2026"));
    const double x = 640 + 3 * (i % 4), y = 330 + (i % 3);
    QRadialGradient face(QPointF(x, y), 170);
    face.setColorAt(0, QColor(226, 180, 150));
    face.setColorAt(1, QColor(170, 120, 95));
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawEllipse(QPointF(x, y), 130, 165);
    painter.setBrush(QColor(40, 40, 60));
    painter.drawRoundedRect(QRectF(x - 210, y + 150, 420, 260), 80, 80); // shoulders
    painter.setBrush(QColor(50, 35, 30));
    painter.drawEllipse(QPointF(x, y - 130), 140, 70); // hair
    painter.end();
    std::vector<float> noise(size_t(1280 * 720));
    for (float& n : noise) {
        const double a = random.generateDouble(), b = random.generateDouble();
        n = float(std::sqrt(-2.0 * std::log(a + 1e-12)) * std::cos(6.283185307 * b) * 7.5);
    }
    for (int y = 1; y < 719; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 1; x < 1279; ++x) {
            float sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += noise[size_t((y + dy) * 1280 + x + dx)];
            const int n = int(std::lround(sum / 9.0f));
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255), std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return image;
}

QImage noisePicture(int i, QRandomGenerator& random)
{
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
            const int n = int(random.bounded(24)) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255), std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return image;
}

// `count` pictures of the scene at JPEG quality 85; *bytesPerPicture: their mean size.
QStringList makePictures(const QString& folder, Scene scene, int count, qint64* bytesPerPicture)
{
    QStringList files;
    QRandomGenerator random(scene == Scene::Room ? 7 : 11); // the same pictures every run
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const QImage image = scene == Scene::Room ? roomPicture(i, random) : noisePicture(i, random);
        files << QStringLiteral("%1/%2-%3.jpg").arg(folder, scene == Scene::Room ? QStringLiteral("room") : QStringLiteral("noise")).arg(i);
        image.save(files.last(), "JPEG", 85);
        bytes += QFileInfo(files.last()).size();
    }
    *bytesPerPicture = bytes / std::max(count, 1);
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

// One scene: the preview alone, then beside a full-screen recording at 30 frames/s.
bool runScene(Scene scene, const QString& folder, int seconds, bool decodedOnce, const Screen& screen)
{
    qint64 bytesPerPicture = 0;
    const QString id = scene == Scene::Room ? QStringLiteral("bench-camera-room") : QStringLiteral("bench-camera-noise");
    const char* label = scene == Scene::Room ? "realistic (a lit room, mild correlated sensor noise)" : "worst case (white noise +-12 on every pixel)";
    auto camera = std::make_shared<RecordedCameraProvider>(id, QStringLiteral("Bench Camera"), QSize(1280, 720),
                                                           makePictures(folder, scene, 8, &bytesPerPicture), 30);
    // The pictures are decoded as they come, as a real camera's are ("--decoded-once": only
    // when the stream opens, which leaves the camera's decoding out of the figure).
    camera->setDecodeEachPicture(!decodedOnce);
    CameraProvider::registerProvider(camera);

    // 1. The preview alone.
    ZRWebcamWindowController webcam;
    webcam.setDeivceId(id);
    webcam.setFrame(QRectF(100, 100, 320, 240));
    webcam.showWindow();
    runFor(1000);
    const Sample alone = measure(webcam, seconds);
    std::printf("%s, %lld bytes per picture at JPEG quality 85:\n"
                "  preview 1280x720 MJPEG 30 fps in 320x240 (%s): CPU %.1f %% of one core, %.1f pictures/s shown\n"
                "    by thread: %s\n",
                label, static_cast<long long>(bytesPerPicture), decodedOnce ? "pictures decoded once" : "each picture decoded",
                alone.cpuPercent, alone.shownPerSecond, qPrintable(alone.byThread));
    std::fflush(stdout);

    // 2. With a full-screen recording at 30 frames/s running.
    ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(false);
    ZRRecordController controller;
    controller.setExportDirectory(folder);
    controller.setRecordingSource(ZRRecordingSourceScreen);
    controller.setCaptureRegion(screen.displayId(), QRectF());
    bool started = false;
    controller.startRecord([&](bool success) { started = success; }, false);
    runFor(1500);
    const Sample recording = measure(webcam, seconds);
    ZRAssetWriter* writer = controller.avRecordController()->screenRecordService()->assetWriter();
    bool stopped = false;
    std::optional<QString> location;
    controller.stopRecording([&](bool, const std::optional<QString>& where) {
        stopped = true;
        location = where;
    });
    QElapsedTimer t;
    t.start();
    while (!stopped && t.elapsed() < 20000)
        runFor(10);
    const auto tally = writer->videoFrameTally();
    std::printf("  with a %dx%d screen recording: CPU %.1f %% of one core (preview and recording), %.1f pictures/s shown; "
                "recording wrote %lld frames, %lld missing from its timeline\n",
                screen.xGeometry().width(), screen.xGeometry().height(), recording.cpuPercent, recording.shownPerSecond,
                static_cast<long long>(tally.written), static_cast<long long>(tally.dropped));
    std::fflush(stdout);
    if (location)
        QFile::remove(*location);
    webcam.close();
    runFor(200);
    CameraProvider::unregisterProvider(camera);
    return started && stopped;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int seconds = 6;
    bool decodedOnce = false;
    QList<Scene> scenes{Scene::Room, Scene::Noise};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--decoded-once") == 0)
            decodedOnce = true;
        else if (std::strcmp(argv[i], "--realistic") == 0)
            scenes = {Scene::Room};
        else if (std::strcmp(argv[i], "--worst-case") == 0)
            scenes = {Scene::Noise};
        else if (std::atoi(argv[i]) > 0)
            seconds = std::max(2, std::atoi(argv[i]));
        else {
            std::fprintf(stderr, "usage: zarkon-bench-webcam [seconds] [--realistic | --worst-case] [--decoded-once]\n");
            return 2;
        }
    }
    const auto screen = Screen::mainScreen();
    if (!screen) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    QTemporaryDir folder;
    bool ok = true;
    for (const Scene scene : scenes)
        ok = runScene(scene, folder.path(), seconds, decodedOnce, *screen) && ok;
    return ok ? 0 : 1;
}
