// Measures the library with 1,000 items, the preview of a 1080p30 recording and a hot key
// to a running recording. Prints one line per figure with its target.
#include "Common/MediaController/ZRMediaItemModel.h"
#include "Common/MediaController/ZRMediaPreviewWindow.h"
#include "Common/MediaController/ZRMediaViewController.h"
#include "Common/MediaController/ZRThumbnailCache.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Media/MediaPlayer.h"
#include "Platform/X11/XHotKeyRegistry.h"
#include "Platform/X11/XKeyTable.h"

#include <QApplication>
#include <atomic>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {
// When the encoder took its first picture: the writer's log line, on the capture thread.
std::atomic<qint64> g_firstVideoNs{0};
// The common time base of the hot key figures: the log sink stamps the first picture with it and
// benchHotKey the key press, so the two can be subtracted. main starts it before either is used.
QElapsedTimer g_since;

// Resident memory of this process in kB, read from the kernel's status text. A line such as
// "VmRSS:   123456 kB" loses its six-character prefix and its padding, and the part before the
// next space is the number. Without such a line the result is 0.
long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Runs ffmpeg and blocks until it ends, for at most two minutes. False means that it did not
// finish in time or ended with an error code.
bool run(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// Waits in the event loop.
void spin(const std::function<bool()>& done, int timeoutMs)
{
    runMainLoopUntil(done, timeoutMs);
}

// Fills dir with media files and the shared database with one row per file. It has to run before
// the view controller is built, which is then shown with these items.
void library(const QString& dir)
{
    // 700 pictures, 200 videos, 100 audio files, each its own file.
    const QString mp4 = dir + QStringLiteral("/source.mp4"), m4a = dir + QStringLiteral("/source.m4a");
    // Video and audio are encoded once and copied below, since a thousand encodes would take far
    // longer than the benchmark itself.
    run({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=1280x720:rate=30:duration=3"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), mp4});
    run({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=3"), QStringLiteral("-c:a"),
         QStringLiteral("aac"), m4a});
    ZRMediaDatabase* db = ZRMediaDatabase::sharedDB();
    // Empties the table of the shared database, so the rows it held before are lost and the
    // library shows just the items made here.
    db->executeUpdate(QStringLiteral("DELETE FROM zr_mediaPath"));
    // One transaction for all the inserts, so the database commits once instead of a thousand
    // times.
    db->beginTransaction();
    for (int i = 0; i < 1000; ++i) {
        QString path;
        qint64 type;
        // The last digit of i decides: 0 to 6 a picture, 7 and 8 a video, 9 an audio file. So i =
        // 17 becomes "clip 17.mp4" with type 2, and i = 19 "voice 19.m4a" with type 1.
        if (i % 10 < 7) {
            path = dir + QStringLiteral("/shot %1.png").arg(i);
            QImage image(1920, 1080, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i % 360, 180, 200));
            image.save(path, "png", 90);
            type = 0;
        } else if (i % 10 < 9) {
            path = dir + QStringLiteral("/clip %1.mp4").arg(i);
            QFile::copy(mp4, path);
            type = 2;
        } else {
            path = dir + QStringLiteral("/voice %1.m4a").arg(i);
            QFile::copy(m4a, path);
            type = 1;
        }
        // The dates rise by one per item, so no two items share a date and sorting by it is
        // unambiguous.
        db->executeUpdate(QStringLiteral("INSERT INTO zr_mediaPath (mediaPath,mediaType,addedDate) VALUES(?,?,?)"),
                          {path, type, 1000.0 + i});
    }
    db->commit();
}

void benchLibrary()
{
    QTemporaryDir dir;
    library(dir.path());
    // Taken after the files are made and before the controller exists, so the growth printed at
    // the end covers the view and its thumbnails but not the making of the pictures.
    const long rssBefore = rssKb();

    // The popover: built and shown, until its grid has painted once.
    QElapsedTimer clock;
    // Started before the controller is built, so that its construction counts towards the time to
    // show the popover.
    clock.start();
    ZRMediaViewController controller;
    QWidget* view = controller.view();
    view->setWindowFlags(Qt::Popup);
    view->resize(640, 420);
    view->show();
    bool painted = false;
    // Sets the caller's flag on the first paint event and lets the event through, so the grid
    // really is painted.
    struct PaintWatch : QObject {
        bool* painted;
        explicit PaintWatch(bool* p) : painted(p) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                *painted = true;
            return false;
        }
    } watch(&painted);
    // A scrolling item view draws its items on its viewport, so the paint event to wait for
    // arrives there and not at the view itself.
    controller.browserView->viewport()->installEventFilter(&watch);
    spin([&] { return painted; }, 5000);
    const double shownMs = clock.nsecsElapsed() / 1e6;
    std::printf("popover with %lld items shown: %.1f ms (target < 150 ms)\n",
                (long long)controller.items().size(), shownMs);

    // Every thumbnail, asked for at once, while the grid scrolls down and up.
    clock.restart();
    ZRMediaItemModel* model = controller.mediaArrayController;
    // Asking for the decoration is what requests a thumbnail; the returned value is of no interest
    // here. The loop below then watches the items until their pictures have arrived.
    for (int row = 0; row < model->rowCount(); ++row)
        model->data(model->index(row), Qt::DecorationRole);
    double slowestFrameMs = 0;
    int frames = 0;
    QScrollBar* bar = controller.browserView->verticalScrollBar();
    int direction = 1;
    // Stops at the first item without a picture, so the whole list is walked only near the end. An
    // item that never gets one keeps the loop below running to its 60 s limit.
    auto allMade = [&] {
        for (const auto& item : controller.items())
            if (item->imageRepresentation().isNull())
                return false;
        return true;
    };
    while (!allMade() && clock.elapsed() < 60000) {
        // The scroll bar clamps its value to its range, so the position lands exactly on an end
        // and the next lines turn the direction round.
        bar->setValue(bar->value() + direction * 40);
        if (bar->value() >= bar->maximum() || bar->value() <= 0)
            direction = -direction;
        QElapsedTimer frame;
        frame.start();
        // repaint() paints before it returns, so the timer covers the whole frame; update() would
        // only schedule one.
        controller.browserView->viewport()->repaint();
        slowestFrameMs = std::max(slowestFrameMs, frame.nsecsElapsed() / 1e6);
        ++frames;
        // Lets finished thumbnails be delivered on the main thread, for about 5 ms. The sleep
        // after it paces the scrolling and leaves the processor to the threads making the
        // pictures.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(10);
    }
    const double thumbnailsS = clock.elapsed() / 1000.0;
    // The thread count is worked out here and not asked of the cache: 8 gives 7, while 2 stays 2.
    // If the cache sizes its pool differently, this line has to follow.
    std::printf("all %lld thumbnails made on %d threads: %.2f s (target < 10 s)\n", (long long)controller.items().size(),
                QThread::idealThreadCount() > 2 ? QThread::idealThreadCount() - 1 : QThread::idealThreadCount(), thumbnailsS);
    std::printf("slowest grid frame while scrolling (%d frames): %.1f ms (target <= 16 ms)\n", frames, slowestFrameMs);
    // Adds up the pixel data alone; the process growth printed beside it also includes the view,
    // the model and whatever else was allocated meanwhile.
    qint64 bytes = 0;
    for (const auto& item : controller.items())
        bytes += item->imageRepresentation().sizeInBytes();
    std::printf("thumbnails in memory: %.1f MB of pictures, process grew by %.1f MB (target < 150 MB)\n",
                bytes / 1048576.0, (rssKb() - rssBefore) / 1024.0);
    view->close();
}

// Plays one generated recording from opening to end. A single clock runs from just before the
// window is asked to open, so both times printed share that start.
void benchPreview()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/recording.mp4");
    // Six seconds at 30 frames per second make 180 pictures, the total written into the playback
    // line below; the two have to be changed together.
    run({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=6"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=6"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-profile:v"), QStringLiteral("high"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-b:v"), QStringLiteral("8M"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), path});
    // Type 2 is the value library() stores for its videos.
    auto item = std::make_shared<ZRMediaItem>(1, 2, path, QDateTime::currentDateTime());
    ZRMediaPreviewWindow preview;
    QElapsedTimer clock;
    clock.start();
    preview.showItems({item}, 0);
    const double openMs = clock.nsecsElapsed() / 1e6;
    // Without a player there are no frames to wait for, so the benchmark reports that and leaves.
    MediaPlayer* player = preview.player();
    if (!player) {
        std::printf("preview: the recording could not be played\n");
        return;
    }
    spin([&] { return player->presentedFrames() > 0; }, 5000);
    const double firstMs = clock.nsecsElapsed() / 1e6;
    // The clip lasts 6 s, so the 15 s limit is reached only if playback stalls.
    spin([&] { return player->isAtEnd(); }, 15000);
    std::printf("preview of a 1080p30 recording: window with its first picture %.1f ms, first played picture %.1f ms "
                "after the key (target < 300 ms)\n", openMs, firstMs);
    std::printf("preview playback: %d pictures shown, %d dropped of %d (target 0 dropped)\n", player->presentedFrames(),
                player->droppedFrames(), 180);
    preview.close();
}

// Sends real key presses through xdotool and follows the controller through start, first picture
// and stop, once for each recording source.
void benchHotKey()
{
    QTemporaryDir dir;
    // With the countdown on, its seconds would be part of the start time.
    ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(false);
    ZRRecordController controller;
    controller.setExportDirectory(dir.path());
    controller.launch();
    const quint64 flags = XKeyTable::ModifierControl | XKeyTable::ModifierShift;
    // These codes have to stand for the chords that xdotool sends below, ctrl+shift+r to start and
    // ctrl+shift+s to stop; otherwise the waits run to their limits.
    controller.registerHotKeyWithKeyCode(0x0F, flags, ZRHotKeyTypeStartRecord);
    controller.registerHotKeyWithKeyCode(0x01, flags, ZRHotKeyTypeStopRecord);
    struct Case { const char* name; qint64 source; };
    for (const Case c : {Case{"screen", ZRRecordingSourceScreen}, Case{"screen and microphone", ZRRecordingSourceScreen | ZRRecordingSourceAudio}}) {
        controller.setRecordingSource(c.source);
        controller.setAudioDeviceId(QStringLiteral("sine"));
        // Re-arms the log sink, which notes a time only while this is zero. It has to happen
        // before the key is sent, or the second case would see the first one's picture.
        g_firstVideoNs = 0;
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+r")});
        // Taken once xdotool has been launched but without waiting for it, so the figures also
        // include the time it needs to send the key.
        const qint64 pressedNs = g_since.nsecsElapsed(); // before the key reaches the server
        xdotool.waitForFinished();
        spin([&] { return controller.recordingState() == ZRRecordingStateRecording; }, 10000);
        const double startedMs = (g_since.nsecsElapsed() - pressedNs) / 1e6;
        // The recording state can change before a picture has reached the encoder, so that is a
        // wait of its own.
        spin([&] { return g_firstVideoNs.load() != 0; }, 10000);
        const double frameMs = (g_firstVideoNs.load() - pressedNs) / 1e6;
        std::printf("hot key (%s): engine started %.1f ms, first picture in the encoder %.1f ms (target < 200 ms)\n",
                    c.name, startedMs, frameMs);
        // Lets the recording run for a second before it is stopped.
        spin([] { return false; }, 1000);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+s")});
        spin([&] { return controller.recordingState() == ZRRecordingStateStopped; }, 15000);
        // A pause before the next case, so that work following the stop does not slow its start.
        spin([] { return false; }, 500);
    }
    XHotKeyRegistry::shared().unregisterAll();
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_since.start();
    // The engine's lines would drown the figures; the first encoded picture is noted.
    zr::setLogSink([](const QString& line) {
        // Relies on the exact wording of the writer's log line; if that text changes, the picture
        // is never noted and benchHotKey waits out its limit. Only the first match after a reset
        // is kept.
        if (g_firstVideoNs.load() == 0 && line.contains(QLatin1String("video appended=1")))
            g_firstVideoNs = g_since.nsecsElapsed();
    });
    const QStringList args = app.arguments();
    // Each part can be left out by its own flag, and none needs the results of another.
    if (!args.contains(QStringLiteral("--no-library")))
        benchLibrary();
    if (!args.contains(QStringLiteral("--no-preview")))
        benchPreview();
    if (!args.contains(QStringLiteral("--no-hotkey")))
        benchHotKey();
    return 0;
}
