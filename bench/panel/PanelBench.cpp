// The panel's own costs, in process on the test display:
//  - opening each settings menu (built afresh from the devices present, shown and painted)
//    with 10 microphones and 4 cameras listed;
//  - the main thread's CPU while a recording runs (the 1 s and 0.1 s timers, the time
//    label and the meter repaints; the media work runs on threads of its own).
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRFloatingPanelController.h"
#include "Common/ZRRecordController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Video/CameraProvider.h"
#include "Platform/X11/Screen.h"
#include "common/BenchClock.h"
#include "common/BenchEventLoop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
class BenchCameras : public CameraProvider {
public:
    QList<CaptureDevice> cameras() override
    {
        QList<CaptureDevice> list;
        for (int i = 1; i <= 4; ++i)
            list << CaptureDevice(QStringLiteral("bench-camera-%1").arg(i), QStringLiteral("Bench Camera %1").arg(i),
                                  CaptureMediaType::Video);
        return list;
    }
    std::unique_ptr<CameraStream> openStream(const CaptureDevice&, const QSize&, QString* error) override
    {
        *error = QStringLiteral("no pictures");
        return nullptr;
    }
};

using zrbench::runFor;
using zrbench::threadCpuSeconds;

QString pactl(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void timeMenu(ZRFloatingPanelController* panel, const char* name, void (ZRFloatingPanelController::*open)())
{
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        (panel->*open)();
        QMenu* menu = panel->openMenu();
        // Shown and painted: the window is exposed and its first paint has run.
        runMainLoopUntil([&] { return menu && menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed(); },
                         2000);
        QApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        const int items = menu ? int(menu->actions().size()) : 0;
        if (i == 0)
            std::printf("%s menu: %d items\n", name, items);
        if (menu)
            menu->close();
        runFor(30);
    }
    std::sort(times.begin(), times.end());
    std::printf("%s menu opens in: median %.1f ms, max %.1f ms (15 opens)\n", name, times[times.size() / 2], times.back());
}

void timeRecording(ZRRecordController* controller, qint64 source, const char* name, int seconds)
{
    controller->setRecordingSource(source);
    controller->startRecord(nullptr, false);
    runMainLoopUntil([&] { return controller->recordingState() == 0; }, 10000);
    if (controller->recordingState() != 0) {
        std::printf("%s: the recording did not start\n", name);
        return;
    }
    runFor(1500); // past the start
    const double c0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double cpu = threadCpuSeconds() - c0;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    std::printf("%s: main thread %.3f CPU s in %.1f s = %.3f %% of one core\n", name, cpu, elapsed,
                100.0 * cpu / elapsed);
    bool stopped = false;
    controller->stopRecording([&](bool, const std::optional<QString>&) { stopped = true; });
    runMainLoopUntil([&] { return stopped && controller->recordingState() == 2; }, 15000);
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zarkon"));
    if (!ZRDesktopWindowFactory::installIfAvailable()) {
        std::fprintf(stderr, "needs an X display\n");
        return 1;
    }
    const int recordSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
    QTemporaryDir output;
    ZRRecordController controller;
    controller.setExportDirectory(output.path());
    controller.launch();
    auto* panel = dynamic_cast<ZRFloatingPanelController*>(controller.floatingPanelController());
    runFor(300);

    auto measureIdle = [](const char* when) {
        const double c0 = threadCpuSeconds();
        runFor(5000);
        const double cpu = threadCpuSeconds() - c0;
        std::printf("idle %s: main thread %.4f CPU s in 5 s = %.3f %% of one core\n", when, cpu, 100.0 * cpu / 5.0);
    };
    measureIdle("after launch");

    // 10 microphones (the test's sine and 9 more), 4 cameras.
    QStringList modules;
    for (int i = 1; i <= 9; ++i)
        modules << pactl({"load-module", "module-sine-source", QStringLiteral("source_name=benchmic%1").arg(i),
                          QStringLiteral("source_properties=device.description=Bench-Microphone-%1").arg(i)});
    auto cameras = std::make_shared<BenchCameras>();
    CameraProvider::registerProvider(cameras);
    timeMenu(panel, "audio", &ZRFloatingPanelController::audioSettings);
    timeMenu(panel, "webcam", &ZRFloatingPanelController::webcamSettings);
    timeMenu(panel, "screen", &ZRFloatingPanelController::captureRegion);
    CameraProvider::unregisterProvider(cameras);
    for (const QString& module : modules)
        pactl({"unload-module", module});

    runFor(2000);
    measureIdle("after the menus");
    controller.setAudioDeviceId(QStringLiteral("sine"));
    timeRecording(&controller, 2, "recording the microphone", recordSeconds);
    if (const auto main = Screen::mainScreen())
        controller.setCaptureRegion(main->displayId(), QRectF(100, 100, 320, 240));
    timeRecording(&controller, 3, "recording a 320 x 240 region and the microphone", recordSeconds);
    controller.finish();
    return 0;
}
