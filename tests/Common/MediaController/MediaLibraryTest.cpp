// The library window with real media files, the real database, real pointer and key input
// (xdotool through XTest), the clipboard, and a file manager service on the session bus.
#include "Common/MediaController/ZRMediaItemModel.h"
#include "Common/MediaController/ZRMediaPopoverController.h"
#include "Common/MediaController/ZRMediaPreviewWindow.h"
#include "Common/MediaController/ZRMediaViewController.h"
#include "Common/MediaController/ZRMediaWindowController.h"
#include "Common/MediaController/ZRThumbnailCache.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordController.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/Media/MediaPlayer.h"
#include "Platform/Media/MediaThumbnailer.h"
#include "Platform/System/FreedesktopThumbnails.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QImageReader>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMutex>
#include <QElapsedTimer>
#include <QTest>
#include <QDragEnterEvent>
#include <QProcess>
#include <QPainter>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The exit code is not passed on; a call that fails shows up in the test as an effect that never
// arrives.
void xdotool(const QStringList& arguments)
{
    TestSupport::runProgram(QStringLiteral("xdotool"), arguments);
}

// Waits the full time because the condition is never true; the checks that something did not
// happen depend on that.
void settle(int ms = 200)
{
    TestSupport::waitFor([] { return false; }, ms);
}

// Includes the pause after the press, so callers can check a quick effect straight away.
void key(const QString& keys)
{
    xdotool({QStringLiteral("key"), keys});
    settle(200);
}

// Takes the whole screen, so a pixel of the picture has the same coordinates as the global
// position that mapToGlobal gives.
QImage rootScreenshot(const QString& name)
{
    const QString path = TestSupport::makeTempDir(QStringLiteral("shot")) + QLatin1Char('/') + name;
    TestSupport::runProgram(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // When the variable names a directory, a copy of the picture is kept there for a person to
    // look at.
    if (!qEnvironmentVariableIsEmpty("ZARKON_TEST_SHOTS")) {
        const QString kept = qEnvironmentVariable("ZARKON_TEST_SHOTS") + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so a picture from an earlier run has to go first.
        QFile::remove(kept);
        QFile::copy(path, kept);
    }
    // The image is null when the screenshot could not be made or read.
    return QImage(path);
}

// Real media made once for the program: a PNG, a two-second MP4 with sound, an M4A.
struct Media {
    QString dir, png, mp4, m4a;
};
const Media& media()
{
    // A static inside the function is built at the first call and then shared by all tests. A test
    // that deletes or changes a file therefore works on a copy from copyOf().
    static const Media m = [] {
        Media r;
        r.dir = TestSupport::makeTempDir(QStringLiteral("media"));
        // The space in the name is deliberate input for the tests that compare encoded URIs, where
        // it has to appear as %20.
        r.png = r.dir + QStringLiteral("/red square.png");
        // One flat colour makes a scaled picture easy to check, and 400 by 300 shrinks to exactly
        // 120 by 90.
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor(220, 30, 30));
        image.save(r.png);
        r.mp4 = r.dir + QStringLiteral("/clip.mp4");
        r.m4a = r.dir + QStringLiteral("/voice.m4a");
        // Makes a video of 640 by 360 at 30 frames a second with a tone under it, both two seconds
        // long. The tests rely on the size, the frame rate and the length.
        TestSupport::runProgram(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("testsrc=size=640x360:rate=30:duration=2"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=2"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
             QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), r.mp4});
        // Sound without pictures, three seconds long, so its length cannot be confused with the
        // video's.
        TestSupport::runProgram(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("sine=frequency=300:duration=3"), QStringLiteral("-c:a"),
             QStringLiteral("aac"), r.m4a});
        return r;
    }();
    return m;
}

QString copyOf(const QString& source, const QString& name)
{
    // Each call gets a directory of its own, so equal names in different tests do not collide.
    const QString dir = TestSupport::makeTempDir(QStringLiteral("copy"));
    const QString path = dir + QLatin1Char('/') + name;
    QFile::copy(source, path);
    return path;
}

ZRMediaDatabase* db()
{
    return ZRMediaDatabase::sharedDB();
}

// Inserts a row as the recorder does, with an explicit time so the order is certain.
void addRow(const QVariant& path, qint64 type, double secondsSince1970)
{
    // The times are seconds since 1970 and the library shows the largest first: rows added with
    // 1000, 3000 and 2000 appear as 3000, 2000, 1000. Tests add rows before open() or call
    // reloadData() afterwards.
    db()->executeUpdate(QStringLiteral("INSERT INTO zr_mediaPath (mediaPath,mediaType,addedDate) VALUES(?,?,?)"),
                        {path, type, secondsSince1970});
}

qsizetype rowCount()
{
    // Counts what is stored, whatever the window shows, so a test can check the two separately.
    return db()->executeQuery(QStringLiteral("SELECT * FROM zr_mediaPath")).size();
}

// The file manager: a service on the session bus that records what it was asked to show.
class FileManagerService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // The method name and its parameters are the interface that callers on the bus use, so neither
    // can be changed freely. Being invokable is what gets it exported.
    Q_INVOKABLE void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        // The call arrives on the service's thread while the test reads the list from the main
        // thread.
        QMutexLocker lock(&mutex);
        calls << uris;
    }
    QList<QStringList> received()
    {
        // Returns a copy made under the lock, so the caller can go through it while further calls
        // come in.
        QMutexLocker lock(&mutex);
        return calls;
    }
    QMutex mutex;
    QList<QStringList> calls;
};

// Runs the service on a thread and a bus connection of its own, so the library's blocking
// call from the main thread is answered.
class FileManagerOnBus {
public:
    FileManagerOnBus()
    {
        m_thread.start();
        // Created without a parent, because an object that has one cannot be moved to another
        // thread.
        m_service = new FileManagerService;
        m_service->moveToThread(&m_thread);
        bool ok = false;
        // Runs the registration on the service's thread and waits for it, which is why the lambda
        // may write to a local through a reference. The thread has to be running already, or this
        // would block for good.
        QMetaObject::invokeMethod(m_service, [this, &ok] {
            // A connection with its own name, apart from the program's usual session bus
            // connection; the destructor finds it again by that name.
            auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
            // The object is registered before the name is claimed, so a caller that sees the name
            // also finds the object. If the first step fails, the name is not claimed.
            ok = bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), m_service,
                                    QDBusConnection::ExportAllInvokables)
                && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        }, Qt::BlockingQueuedConnection);
        m_registered = ok;
    }
    ~FileManagerOnBus()
    {
        // Has to come before the thread quits: a blocking call needs the other thread's event loop
        // to run it.
        QMetaObject::invokeMethod(m_service, [] {
            auto bus = QDBusConnection(QStringLiteral("file-manager"));
            bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
            QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
        }, Qt::BlockingQueuedConnection);
        // The object lives on the other thread and must be deleted there. The deletion is queued
        // and carried out no later than when the thread finishes.
        m_service->deleteLater();
        m_thread.quit();
        // A QThread must not be destroyed while it runs, so the destructor waits for its end.
        m_thread.wait();
    }
    // False when the bus could not be reached or another program already owns the name; tests
    // check this before they rely on the service.
    bool registered() const { return m_registered; }
    QList<QStringList> received() { return m_service->received(); }
private:
    QThread m_thread;
    FileManagerService* m_service = nullptr;
    bool m_registered = false;
};
} // namespace

class MediaLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the files up front, so the time ffmpeg takes does not fall into one of the timed
        // waits.
        media();
        // Starts from an empty library, so a test can speak of cells by row number and compare
        // whole lists.
        db()->executeUpdate(QStringLiteral("DELETE FROM zr_mediaPath"));
        // Clears what an earlier test copied, so that a clipboard check cannot pass on old
        // contents.
        QApplication::clipboard()->clear();
    }
    void TearDown() override { window.reset(); }

    ZRMediaViewController* open()
    {
        window = std::make_unique<ZRMediaWindowController>();
        window->showWindow();
        QWidget* w = window->window();
        // Waits for the focus as well as for the window, because the keys pressed later go to the
        // active window.
        TestSupport::waitFor([&] { return w->isVisible() && w->isActiveWindow(); }, 3000);
        settle(300);
        // The controller belongs to the window, so the pointer is good until the fixture drops the
        // window.
        return window->mediaViewController();
    }
    // A real click on the cell of `row` (with ctrl held when asked).
    void clickCell(int row, bool ctrl = false)
    {
        // The row is the position in the grid, newest first, not the id in the database.
        ZRMediaBrowserView* grid = window->mediaViewController()->browserView;
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        // The cell's rectangle is in the coordinates of the viewport, so it is the viewport that
        // has to map it to the screen.
        const QPoint p = grid->viewport()->mapToGlobal(cell.center());
        if (ctrl)
            xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        // Without ctrl held, the click replaces the selection; with it, the cell is added to what
        // is already selected.
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
        if (ctrl)
            xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
        // Gives the grid time to handle the click, so that selection and buttons can be checked at
        // once.
        settle(200);
    }
    QList<bool> buttonStates(ZRMediaViewController* c)
    {
        // The order is share, preview, delete, reveal, and the expected lists in the tests follow
        // it.
        return {c->shareButn->isEnabled(), c->viewButn->isEnabled(), c->removeButn->isEnabled(), c->revealButn->isEnabled()};
    }
    QStringList titles(ZRMediaViewController* c)
    {
        // Titles in the order the library shows them, so one comparison checks both contents and
        // order.
        QStringList result;
        for (const auto& item : c->items())
            result << item->imageTitle();
        return result;
    }

    // Owned by the fixture and set by open(). It stays empty in tests that never open the library.
    std::unique_ptr<ZRMediaWindowController> window;
};

TEST_F(MediaLibraryTest, EmptyLibraryShowsNoItemsAndDisabledButtons)
{
    ZRMediaViewController* c = open();
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Library"));
    EXPECT_EQ(c->countField->text(), QStringLiteral("No items"));
    EXPECT_EQ(buttonStates(c), (QList<bool>{false, false, false, false}));
    EXPECT_EQ(c->shareButn->toolTip(), QStringLiteral("Share"));
    EXPECT_EQ(c->viewButn->toolTip(), QStringLiteral("Preview"));
    EXPECT_EQ(c->removeButn->toolTip(), QStringLiteral("Delete"));
    EXPECT_EQ(c->revealButn->toolTip(), QStringLiteral("Show in Folder"));
    // The view's green, as the X server shows it.
    const QImage shot = rootScreenshot(QStringLiteral("library-empty.png"));
    // A point near the view's corner, where its background shows.
    const QPoint inside = c->view()->mapToGlobal(QPoint(4, 4));
    const QRgb green = shot.pixel(inside);
    // The colour is given in fractions of 255: 0.04 is 10.2, 0.576 is 146.88 and 0.384 is 97.92.
    // The tolerance of 1.5 leaves room for rounding to whole values.
    EXPECT_NEAR(qRed(green), 0.04 * 255, 1.5);
    EXPECT_NEAR(qGreen(green), 0.576 * 255, 1.5);
    EXPECT_NEAR(qBlue(green), 0.384 * 255, 1.5);
}

// The rows go in out of order, so the list can come out right only if it is sorted by date.
TEST_F(MediaLibraryTest, NewestFirstLiveReloadAndSelectionRules)
{
    addRow(media().png, 0, 1000);
    addRow(media().m4a, 1, 3000);
    addRow(media().mp4, 2, 2000);
    ZRMediaViewController* c = open();
    EXPECT_EQ(titles(c), (QStringList{QStringLiteral("voice.m4a"), QStringLiteral("clip.mp4"), QStringLiteral("red square.png")}));
    EXPECT_EQ(c->countField->text(), QStringLiteral("3 items"));

    // A recording that finishes is entered and shows at the top without a click.
    const QString fresh = copyOf(media().mp4, QStringLiteral("2026-12-23 10.00.00.mp4"));
    // Goes through addMedia, as opposed to addRow, and the open window has to follow without being
    // told to reload. The present time is far beyond 3000 seconds after 1970, so the row comes out
    // on top.
    ASSERT_TRUE(db()->addMedia(fresh, ZRMediaDatabase::MediaTypeVideo));
    ASSERT_TRUE(TestSupport::waitFor([&] { return c->items().size() == 4; }, 2000));
    EXPECT_EQ(c->items().first()->itemPath(), fresh);
    EXPECT_EQ(c->countField->text(), QStringLiteral("4 items"));

    // The reload put in a new item but must not select it, so the buttons stay disabled.
    EXPECT_EQ(buttonStates(c), (QList<bool>{false, false, false, false})) << "nothing selected";
    clickCell(1);
    EXPECT_EQ(c->selectedItems().size(), 1);
    EXPECT_EQ(buttonStates(c), (QList<bool>{true, true, true, true}));
    // Rows 1 and 3 are now the voice file and the red square, since the new recording moved the
    // others down by one.
    clickCell(3, true);
    EXPECT_EQ(c->selectedItems().size(), 2);
    EXPECT_EQ(buttonStates(c), (QList<bool>{false, false, true, true})) << "two selected: delete and reveal only";
    settle(500);
    rootScreenshot(QStringLiteral("library-two-selected.png"));
}

TEST_F(MediaLibraryTest, AFinishedRecordingAppearsAtTheTop)
{
    addRow(media().png, 0, 1000);
    ZRMediaViewController* c = open();
    ASSERT_EQ(c->items().size(), 1);
    // A real recording of the microphone through the recording controller.
    const QString folder = TestSupport::makeTempDir(QStringLiteral("recordings"));
    // This controller knows nothing of the library window; the finished recording reaches the
    // window by way of the database.
    ZRRecordController controller;
    controller.setExportDirectory(folder);
    controller.setRecordingSource(ZRRecordingSourceAudio);
    controller.setAudioDeviceId(QStringLiteral("sine"));
    controller.startRecord(nullptr, false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return controller.recordingState() == ZRRecordingStateRecording; }, 10000));
    // Records for about a second, so the file has some content when it is stopped.
    settle(1000);
    bool stopped = false;
    // The recording finishes later and reports through the callback. The test waits for that
    // before it looks at the library, which also keeps the captured local alive long enough.
    controller.stopRecording([&](bool, const std::optional<QString>&) { stopped = true; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return stopped; }, 15000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return c->items().size() == 2; }, 2000));
    // Compares the folder alone, as the recorder chooses the file name.
    EXPECT_TRUE(c->items().first()->itemPath().startsWith(folder));
    EXPECT_EQ(c->items().first()->imageSubtitle(), QStringLiteral("Audio"));
    EXPECT_EQ(c->countField->text(), QStringLiteral("2 items"));
    // Its thumbnail: the audio icon with the length.
    EXPECT_TRUE(TestSupport::waitFor([&] { return !c->items().first()->imageRepresentation().isNull(); }, 5000));
}

TEST_F(MediaLibraryTest, SubtitlesFollowTheType)
{
    // The known types are 0, 1 and 2. The values 3, -1 and 99 stand for rows with an unknown type,
    // which must still be listed, with an empty subtitle.
    const struct { qint64 type; const char* subtitle; } cases[] = {
        {0, "Images"}, {1, "Audio"}, {2, "Videos"}, {3, ""}, {-1, ""}, {99, ""}};
    // Each row gets a later time than the one before, so no two rows tie in the order.
    double t = 100;
    for (const auto& c : cases)
        addRow(media().png, c.type, t++);
    ZRMediaViewController* c = open();
    ASSERT_EQ(c->items().size(), 6);
    for (const auto& item : c->items()) {
        // Looked up by type and not by position, because the library lists the rows in the reverse
        // of the order they went in. The search always finds an entry, since the rows were made
        // from the same cases.
        const auto expected = std::find_if(std::begin(cases), std::end(cases), [&](const auto& k) { return k.type == item->itemType(); });
        EXPECT_EQ(item->imageSubtitle(), QString::fromLatin1(expected->subtitle)) << item->itemType();
        // All six rows point to the same file, so the row id is what tells the items apart.
        EXPECT_EQ(item->imageUID(), QString::number(item->itemId()));
    }
}

TEST_F(MediaLibraryTest, ThumbnailsOfRealFilesAndBadRows)
{
    const QString dir = TestSupport::makeTempDir(QStringLiteral("bad"));
    const QString text = dir + QStringLiteral("/notes.mp4");
    QFile(text).open(QIODevice::WriteOnly);
    { QFile f(text); f.open(QIODevice::WriteOnly); f.write("this is not a video\n"); }
    const QString broken = dir + QStringLiteral("/broken.mp4");
    { QFile src(media().mp4); src.open(QIODevice::ReadOnly); QFile f(broken); f.open(QIODevice::WriteOnly);
      // Keeps the first 4096 bytes and overwrites the rest with a running pattern, 0 at offset
      // 4096, 7 at 4097 and so on. The file keeps its size and still begins like an MP4, but no
      // picture can be decoded from it.
      QByteArray bytes = src.readAll(); for (qsizetype i = 4096; i < bytes.size(); ++i) bytes[i] = char(i * 7); f.write(bytes); }
    // The kind is what the thumbnailer must settle on from the stored type and the file's real
    // content together.
    struct Case { QString path; qint64 type; MediaThumbnailer::Kind kind; };
    const Case cases[] = {
        {media().png, 0, MediaThumbnailer::Kind::Image},
        {media().mp4, 2, MediaThumbnailer::Kind::Video},
        {media().m4a, 1, MediaThumbnailer::Kind::Audio},
        {dir + QStringLiteral("/gone.png"), 0, MediaThumbnailer::Kind::Placeholder},
        {dir, 2, MediaThumbnailer::Kind::Placeholder},                 // a directory
        {text, 2, MediaThumbnailer::Kind::Placeholder},                // not media
        {text, 0, MediaThumbnailer::Kind::Placeholder},
        {broken, 2, MediaThumbnailer::Kind::Placeholder},              // no frame decodes
        {media().m4a, 2, MediaThumbnailer::Kind::Placeholder},         // a video row without video
    };
    for (const Case& c : cases) {
        // The path is passed as bytes, in the form the file system uses.
        const auto t = MediaThumbnailer::make(QFile::encodeName(c.path), c.type);
        EXPECT_EQ(t.kind, c.kind) << qPrintable(c.path) << " type " << c.type << ": " << qPrintable(t.error);
        // A bad file still gets a picture, the placeholder, and it keeps to the same limit of 120
        // in both directions.
        EXPECT_FALSE(t.image.isNull());
        EXPECT_LE(t.image.width(), 120);
        EXPECT_LE(t.image.height(), 120);
    }
    // What they show: the picture's colour, a frame of the video, the audio's length.
    const auto png = MediaThumbnailer::make(QFile::encodeName(media().png), 0);
    // 400 by 300 is scaled by 0.3 so that the longer side is 120.
    EXPECT_EQ(png.image.size(), QSize(120, 90));
    // PNG is lossless and the picture has one colour, so the scaled middle must match exactly.
    EXPECT_EQ(QColor(png.image.pixel(60, 45)), QColor(220, 30, 30));
    const auto mp4 = MediaThumbnailer::make(QFile::encodeName(media().mp4), 2);
    EXPECT_EQ(mp4.image.width(), 120);
    // 640 by 360 scaled to a width of 120 gives a height of 67.5, so 67 and 68 are both accepted.
    EXPECT_NEAR(mp4.image.height(), 67.5, 1);
    ASSERT_TRUE(mp4.durationSeconds.has_value());
    // The container's length can differ a little from the two seconds asked for, hence the
    // tolerance.
    EXPECT_NEAR(*mp4.durationSeconds, 2.0, 0.1);
    const auto m4a = MediaThumbnailer::make(QFile::encodeName(media().m4a), 1);
    ASSERT_TRUE(m4a.durationSeconds.has_value());
    EXPECT_NEAR(*m4a.durationSeconds, 3.0, 0.1);

    // The grid gets them from the engine, off the main thread, all rows at once.
    double t = 10;
    for (const Case& c : cases)
        addRow(c.path, c.type, t++);
    ZRMediaViewController* controller = open();
    // When the workers are done the items need not have their pictures yet, so a second wait
    // follows that looks at the items themselves.
    ZRThumbnailCache::shared()->waitForDone();
    ASSERT_TRUE(TestSupport::waitFor([&] {
        for (const auto& item : controller->items())
            if (item->imageRepresentation().isNull())
                return false;
        return true;
    }, 10000));
    settle(300);
    rootScreenshot(QStringLiteral("library-thumbnails.png"));
}

TEST_F(MediaLibraryTest, DeleteRemovesRowsFilesAndCellsInOneGo)
{
    // Copies, because this test really deletes the files it selects.
    const QString a = copyOf(media().png, QStringLiteral("a.png"));
    const QString b = copyOf(media().mp4, QStringLiteral("b.mp4"));
    // A path in a directory that exists, to a file that does not.
    const QString gone = TestSupport::makeTempDir(QStringLiteral("gone")) + QStringLiteral("/already gone.png");
    const QString directory = TestSupport::makeTempDir(QStringLiteral("dir"));
    const QString kept = copyOf(media().m4a, QStringLiteral("kept.m4a"));
    // The falling times fix the grid: a, b, the missing file and the directory are rows 0 to 3,
    // and the file to be kept is row 4.
    addRow(a, 0, 5);
    addRow(b, 2, 4);
    addRow(gone, 0, 3);
    addRow(directory, 0, 2);
    addRow(kept, 1, 1);
    ZRMediaViewController* c = open();
    int notifications = 0;
    // Counts the update notifications while the window is open. The grid must get rid of its cells
    // without one.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(ZRDataUpdatedNotification, nullptr,
                                                                         [&](const ZRNotification&) { ++notifications; });
    TestSupport::LogCapture logs;
    clickCell(0);
    clickCell(1, true);
    clickCell(2, true);
    clickCell(3, true);
    ASSERT_EQ(c->selectedItems().size(), 4);
    // One key press must deal with four different cases: two real files, one missing file and one
    // directory.
    key(QStringLiteral("Delete"));
    EXPECT_EQ(titles(c), QStringList{QStringLiteral("kept.m4a")});
    // The rows of the missing file and of the directory go as well; a file that cannot be deleted
    // does not keep its row.
    EXPECT_EQ(rowCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo(directory).isDir()) << "a directory is not deleted";
    // The message comes from the directory, which is left on the disk.
    EXPECT_TRUE(logs.contains(QStringLiteral("could not be deleted")));
    // A failure in the middle must not leave the database inside a transaction.
    EXPECT_FALSE(db()->isInTransaction());
    EXPECT_EQ(notifications, 0) << "deleting posts nothing";
    EXPECT_EQ(c->countField->text(), QStringLiteral("1 items"));
    // The observer refers to a local counter, so it has to be removed before the test returns.
    ZRNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MediaLibraryTest, CtrlDeleteAndCtrlSpaceDoNothingSpaceWithoutSelectionNeither)
{
    const QString a = copyOf(media().png, QStringLiteral("a.png"));
    addRow(a, 0, 1);
    ZRMediaViewController* c = open();
    // Nothing has been clicked yet, so the grid is given the focus by hand; otherwise Space might
    // go to another widget and the check would prove nothing.
    c->browserView->setFocus();
    key(QStringLiteral("space"));
    EXPECT_EQ(c->previewWindow(), nullptr) << "Space without a selection";
    clickCell(0);
    // From here on the item is selected, so Delete, Backspace and Space would have something to
    // act on. Ctrl is the only thing that makes them do nothing.
    key(QStringLiteral("ctrl+Delete"));
    key(QStringLiteral("ctrl+BackSpace"));
    key(QStringLiteral("ctrl+space"));
    // The file, its row and the missing preview are checked together after the three presses.
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(c->previewWindow(), nullptr);
}

TEST_F(MediaLibraryTest, SpaceOpensThePreviewAtTheFirstSelectedItemAndClosesIt)
{
    // The falling times put the picture at row 0, the video at row 1 and the sound at row 2.
    addRow(media().png, 0, 3);
    addRow(media().mp4, 2, 2);
    addRow(media().m4a, 1, 1);
    ZRMediaViewController* c = open();
    clickCell(1);
    // The picture at row 0 stays unselected, so a preview that began with the first item of the
    // library would show the wrong file.
    clickCell(2, true);
    key(QStringLiteral("space"));
    // The controller keeps the preview window; the test only borrows the pointer and goes on using
    // it after the window is hidden.
    ZRMediaPreviewWindow* preview = c->previewWindow();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(TestSupport::waitFor([&] { return preview->isVisible() && preview->isActiveWindow(); }, 3000));
    EXPECT_EQ(preview->currentItem()->itemPath(), media().mp4);
    // The video plays with its pictures and its sound.
    ASSERT_NE(preview->player(), nullptr);
    EXPECT_TRUE(preview->player()->hasVideo());
    EXPECT_TRUE(preview->player()->hasAudio());
    // Fifteen frames are half a second of this video, enough to tell playing from a single still
    // picture.
    EXPECT_TRUE(TestSupport::waitFor([&] { return preview->player()->presentedFrames() >= 15; }, 3000));
    rootScreenshot(QStringLiteral("library-preview-video.png"));
    // Play/pause by its button.
    const QPoint button = preview->playButton->mapToGlobal(preview->playButton->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(TestSupport::waitFor([&] { return !preview->isPlaying(); }, 2000));
    // Read after the pause has taken effect, then compared 400 ms later; a player that ran on
    // would have moved clearly by then.
    const double pausedAt = preview->player()->position();
    settle(400);
    EXPECT_DOUBLE_EQ(preview->player()->position(), pausedAt);
    EXPECT_GT(preview->positionBar->value(), 0);
    // Right: the audio file, playing.
    key(QStringLiteral("Right"));
    // Right moves on through the selection, from the video to the sound file.
    EXPECT_EQ(preview->currentItem()->itemPath(), media().m4a);
    // The new item gets playback of its own, and this one must report no video.
    ASSERT_NE(preview->player(), nullptr);
    EXPECT_FALSE(preview->player()->hasVideo());
    EXPECT_TRUE(TestSupport::waitFor([&] { return preview->player()->position() > 0.3; }, 3000));
    key(QStringLiteral("space"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return !preview->isVisible(); }, 2000));
    // The player is gone as soon as the window has closed, although the window object is still
    // there.
    EXPECT_EQ(preview->player(), nullptr) << "nothing plays on behind a closed preview";
}

TEST_F(MediaLibraryTest, RevealAndCopySkipMissingFiles)
{
    // The service has to be on the bus before the button is clicked.
    FileManagerOnBus fileManager;
    ASSERT_TRUE(fileManager.registered());
    const QString gone = TestSupport::makeTempDir(QStringLiteral("gone")) + QStringLiteral("/gone.png");
    // The missing file sits between the two real ones, so the result also shows that the rest of
    // the selection is kept in order.
    addRow(media().png, 0, 3);
    addRow(gone, 0, 2);
    addRow(media().mp4, 2, 1);
    ZRMediaViewController* c = open();
    clickCell(0);
    clickCell(1, true);
    clickCell(2, true);
    const QPoint reveal = c->revealButn->mapToGlobal(c->revealButn->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(reveal.x()), QString::number(reveal.y()), QStringLiteral("click"), QStringLiteral("1")});
    // The call comes in on another thread, so the test polls for it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !fileManager.received().isEmpty(); }, 3000));
    // The URIs are fully encoded, so the space in the picture's name becomes %20.
    const QStringList expected{QUrl::fromLocalFile(media().png).toString(QUrl::FullyEncoded),
                               QUrl::fromLocalFile(media().mp4).toString(QUrl::FullyEncoded)};
    EXPECT_EQ(fileManager.received().first(), expected);

    // The click went to a button, so the grid gets the focus back before the copy keys are
    // pressed.
    c->browserView->setFocus();
    key(QStringLiteral("ctrl+c"));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(media().png), QUrl::fromLocalFile(media().mp4)}));
    // File managers read this format: the word copy on the first line, then one URI to a line,
    // with no line break at the end.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArray("copy\n") + expected[0].toUtf8() + '\n' + expected[1].toUtf8());

    // Only the missing file selected: no call, and an empty clipboard.
    clickCell(1);
    // The plain click left the missing file as the whole selection. The number of calls is noted
    // now because the service keeps the earlier ones.
    const int calls = int(fileManager.received().size());
    xdotool({QStringLiteral("mousemove"), QString::number(reveal.x()), QString::number(reveal.y()), QStringLiteral("click"), QStringLiteral("1")});
    // Waits the full time, because the test expects that no call comes.
    settle(400);
    EXPECT_EQ(fileManager.received().size(), calls);
    c->browserView->setFocus();
    key(QStringLiteral("ctrl+c"));
    const QMimeData* empty = QApplication::clipboard()->mimeData();
    // An empty clipboard may show up as no data at all or as data without URLs; both are accepted.
    EXPECT_TRUE(!empty || empty->urls().isEmpty());

    // Dragging out offers the existing files of the selection.
    clickCell(0);
    clickCell(1, true);
    // The caller owns the returned data, so it goes straight into a smart pointer.
    std::unique_ptr<QMimeData> drag(c->imageBrowserWriteSelectedItems());
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(media().png)});
}

TEST_F(MediaLibraryTest, RevealWithoutAFileManagerFallsBackToTheFolder)
{
    // No FileManagerOnBus is created here, so nobody from this test answers for the file manager.
    addRow(media().png, 0, 1);
    ZRMediaViewController* c = open();
    clickCell(0);
    TestSupport::LogCapture logs;
    // Started before the click, so the time checked at the end covers the whole way to the
    // fallback.
    QElapsedTimer clock;
    clock.start();
    const QPoint reveal = c->revealButn->mapToGlobal(c->revealButn->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(reveal.x()), QString::number(reveal.y()), QStringLiteral("click"), QStringLiteral("1")});
    // No service on the bus: the answer comes at once, and the folder is opened instead.
    ASSERT_TRUE(TestSupport::waitFor([&] { return logs.contains(QStringLiteral("the file manager did not answer")); }, 3000));
    // The limit makes sure that the fallback does not wait for a long bus timeout while the window
    // stands still.
    EXPECT_LT(clock.elapsed(), 2500);
}

TEST_F(MediaLibraryTest, AReloadKeepsThePicturesAlreadyMade)
{
    addRow(media().png, 0, 2);
    addRow(media().m4a, 1, 1);
    ZRMediaViewController* c = open();
    // Both pictures have to be there before the reload, or there would be nothing to keep.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        return !c->items()[0]->imageRepresentation().isNull() && !c->items()[1]->imageRepresentation().isNull();
    }, 5000));
    c->reloadData();
    // New items, the same pictures, nothing asked of the workers again.
    for (const auto& item : c->items())
        EXPECT_FALSE(item->imageRepresentation().isNull()) << qPrintable(item->imageTitle());
    // Checked without any wait, as were the pictures above: the reload must fill its new items at
    // once from what was already made.
    EXPECT_EQ(ZRThumbnailCache::shared()->pendingCount(), 0);
    // A file that changes is made again.
    QImage blue(200, 100, QImage::Format_RGB32);
    // Blue against the red of the first picture shows which version of the file a thumbnail came
    // from.
    blue.fill(Qt::blue);
    const QString path = copyOf(media().png, QStringLiteral("changing.png"));
    // The time 3 is later than the other two, so the changing file is item 0.
    addRow(path, 0, 3);
    c->reloadData();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !c->items()[0]->imageRepresentation().isNull(); }, 5000));
    EXPECT_EQ(QColor(c->items()[0]->imageRepresentation().pixel(10, 10)), QColor(220, 30, 30));
    // File times may be compared in whole seconds, so a change within the same second could go
    // unnoticed.
    QTest::qWait(1100); // a new modification time
    ASSERT_TRUE(blue.save(path));
    c->reloadData();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !c->items()[0]->imageRepresentation().isNull(); }, 5000));
    // An old picture kept by mistake would still be red here.
    EXPECT_EQ(QColor(c->items()[0]->imageRepresentation().pixel(10, 10)), QColor(Qt::blue));
}

TEST_F(MediaLibraryTest, ShareMenuCopiesTheFileAndItsPicture)
{
    addRow(media().png, 0, 1);
    ZRMediaViewController* c = open();
    clickCell(0);
    const QPoint share = c->shareButn->mapToGlobal(c->shareButn->rect().center());
    // The menu comes with the press, below the button.
    xdotool({QStringLiteral("mousemove"), QString::number(share.x()), QString::number(share.y()), QStringLiteral("mousedown"), QStringLiteral("1")});
    // The button has not been released yet, so the menu must have opened on the press alone.
    ASSERT_TRUE(TestSupport::waitFor([&] { return c->shareMenu()->isVisible(); }, 2000));
    // Releasing the button must not close the menu, since the keys below still use it.
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    settle(200);
    // The button's height, taken as a y position, is the first line below it. The menu may begin
    // one pixel above that at most.
    EXPECT_GE(c->shareMenu()->geometry().top(), c->shareButn->mapToGlobal(QPoint(0, c->shareButn->height())).y() - 1);
    QStringList entries;
    for (QAction* action : c->shareMenu()->actions())
        entries << action->text();
    // The order matters as well: the keyboard step below relies on Copy being the first entry.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Copy"), QStringLiteral("Open"), QStringLiteral("Send by E-mail"),
                                    QStringLiteral("Show in Folder")}));
    rootScreenshot(QStringLiteral("library-share-menu.png"));
    // The first entry, chosen with the keyboard.
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    // The clipboard was cleared before the test, so these URLs can come only from the menu.
    ASSERT_TRUE(TestSupport::waitFor([&] { return QApplication::clipboard()->mimeData()->hasUrls(); }, 2000));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(media().png)});
    ASSERT_TRUE(data->hasImage());
    // The copied picture has the full 400 by 300 of the file, not the size of its thumbnail.
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(400, 300));
}

TEST_F(MediaLibraryTest, DraggedOutAsCopiesOfTheExistingFiles)
{
    const QString gone = TestSupport::makeTempDir(QStringLiteral("gone")) + QStringLiteral("/gone.png");
    // The missing file is selected together with the real one and must be left out of what is
    // dropped.
    addRow(media().png, 0, 2);
    addRow(gone, 0, 1);
    ZRMediaViewController* c = open();
    clickCell(0);
    clickCell(1, true);
    // Another window takes the drop, as a file manager would.
    struct DropTarget : QWidget {
        // Filled when the drop comes; as long as it is empty, the test knows that nothing has been
        // dropped.
        QList<QUrl> urls;
        Qt::DropAction action = Qt::IgnoreAction;
        DropTarget() { setAcceptDrops(true); setWindowTitle(QStringLiteral("drop target")); }
        // A widget that does not accept the drag when it enters is sent neither the moves nor the
        // drop.
        void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
        void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
        // The URLs are copied out, because the event's data must not be used after the handler
        // returns.
        void dropEvent(QDropEvent* e) override { urls = e->mimeData()->urls(); action = e->dropAction(); e->acceptProposedAction(); }
    } target;
    target.setGeometry(1200, 200, 400, 300);
    target.show();
    TestSupport::waitFor([&] { return target.isVisible(); }, 2000);
    settle(300);
    ZRMediaBrowserView* grid = c->browserView;
    // The drag starts in the middle of the first cell, mapped through the viewport as in
    // clickCell().
    const QPoint from = grid->viewport()->mapToGlobal(grid->visualRect(grid->model()->index(0, 0)).center());
    const QPoint to = target.mapToGlobal(target.rect().center());
    // The drag runs its own loop, so the pointer moves from a script of its own.
    const QString script = QStringLiteral("xdotool mousemove %1 %2 mousedown 1; sleep 0.2; "
                                          "for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove_relative -- %3 %4; sleep 0.05; done; "
                                          "sleep 0.3; xdotool mousemove %5 %6; sleep 0.3; xdotool mouseup 1")
                               .arg(from.x()).arg(from.y()).arg((to.x() - from.x()) / 10).arg((to.y() - from.y()) / 10)
                               .arg(to.x()).arg(to.y());
    // Started detached, because waiting for the script would keep the program from handling the
    // drag it causes. The script goes a tenth of the way ten times, in whole pixels: for a
    // distance of 745 that is 74 each, 740 in all, and the last move goes to the exact point.
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script}));
    // The script sleeps for more than a second in all, so the limit is generous.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !target.urls.isEmpty(); }, 8000));
    EXPECT_EQ(target.urls, QList<QUrl>{QUrl::fromLocalFile(media().png)});
    EXPECT_EQ(target.action, Qt::CopyAction);
    EXPECT_TRUE(QFileInfo::exists(media().png)) << "a copy, never a move";
}

TEST_F(MediaLibraryTest, NamesWithLineBreaksAndBytesThatAreNotUtf8)
{
    const QString dir = TestSupport::makeTempDir(QStringLiteral("names"));
    // "caf\xE9 shot.png" in Latin-1 bytes: not UTF-8.
    const QByteArray latin1 = QFile::encodeName(dir) + QByteArray("/caf\xE9 shot.png");
    {
        // The file is copied through plain system calls, because a name with this byte does not
        // survive the trip through a QString.
        QFile src(media().png);
        src.open(QIODevice::ReadOnly);
        const QByteArray bytes = src.readAll();
        // Takes the bytes of the name as they are; the byte E9 followed by a space is not valid
        // UTF-8.
        const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    const QString twoLines = copyOf(media().png, QStringLiteral("first\nsecond.png"));
    // The name is bound as bytes, and the cast makes SQLite store them as text without changing
    // them. The time 2 puts this row above the one with the line break.
    db()->executeUpdate(QStringLiteral("INSERT INTO zr_mediaPath (mediaPath,mediaType,addedDate) VALUES(CAST(? AS TEXT),0,2)"), {latin1});
    addRow(twoLines, 0, 1);
    ZRMediaViewController* c = open();
    ASSERT_EQ(c->items().size(), 2);
    const auto bytesItem = c->items()[0];
    // The item has to remember that its path exists only as bytes, or it could not find the file
    // again.
    EXPECT_TRUE(bytesItem->hasNativeOnlyPath());
    EXPECT_EQ(bytesItem->nativePath(), latin1);
    EXPECT_TRUE(bytesItem->fileExists());
    // The line break is shown as an arrow so that the title stays on one line; the path itself
    // keeps the real break, as the deletion below shows.
    EXPECT_EQ(c->items()[1]->imageTitle(), QStringLiteral("first\u21B5second.png"));
    // Both get their real picture, not a placeholder.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        return !c->items()[0]->imageRepresentation().isNull() && !c->items()[1]->imageRepresentation().isNull();
    }, 5000));
    // The point 60, 45 is the middle of a thumbnail of 120 by 90, and a placeholder would not have
    // the picture's red there.
    for (const auto& item : c->items())
        EXPECT_EQ(QColor(item->imageRepresentation().pixel(60, 45)), QColor(220, 30, 30)) << qPrintable(item->imageTitle());
    // Previewed as the image it is.
    clickCell(0);
    key(QStringLiteral("space"));
    ASSERT_NE(c->previewWindow(), nullptr);
    ASSERT_TRUE(TestSupport::waitFor([&] { return c->previewWindow()->isVisible(); }, 2000));
    // The preview has to open the file by its bytes too; with a path that had been converted it
    // would have no picture.
    EXPECT_FALSE(c->previewWindow()->pictureView->pixmap().isNull());
    EXPECT_EQ(c->previewWindow()->pictureView->pixmap().toImage().pixelColor(5, 5), QColor(220, 30, 30));
    // Closes the preview, so the clicks and the Delete key that follow go to the library again.
    key(QStringLiteral("space"));
    // Deleted: row and file.
    c->browserView->setFocus();
    clickCell(0);
    clickCell(1, true);
    key(QStringLiteral("Delete"));
    EXPECT_TRUE(c->items().isEmpty());
    EXPECT_EQ(rowCount(), 0);
    // Asks the system with the raw bytes whether the file is gone, for the same reason that it was
    // created that way. Anything but 0 means that it cannot be found.
    struct stat st {};
    EXPECT_NE(::stat(latin1.constData(), &st), 0);
    EXPECT_FALSE(QFileInfo::exists(twoLines));
}

#include "MediaLibraryTest.moc"

// Takes over the setup with an empty table and the shared media. The library window is not opened
// here, so the popover is the only view of the rows.
class MediaPopoverTest : public MediaLibraryTest {};

TEST_F(MediaPopoverTest, HangsBelowOrAboveItsButtonAndClosesOnEscapeAndOutside)
{
    addRow(media().png, 0, 1);
    // A stand-in for the panel's button, as another window of the program.
    QWidget panel;
    panel.setWindowTitle(QStringLiteral("panel"));
    // Placed so that the first anchor lies on the panel, as a button on it would.
    panel.setGeometry(300, 200, 400, 60);
    panel.show();
    TestSupport::waitFor([&] { return panel.isVisible(); }, 2000);
    settle(300);
    ZRMediaPopoverController popover;
    struct Case { QRect anchor; bool below; };
    // The first anchor has room beneath it, so the popover opens downwards. The second lies near
    // the bottom of the screen, so the popover has to go above it.
    const Case cases[] = {{QRect(500, 210, 30, 30), true}, {QRect(900, 1000, 30, 30), false}};
    for (const Case& c : cases) {
        popover.showRelativeTo(c.anchor);
        // Escape needs the popover to have the focus, so being visible is not enough.
        ASSERT_TRUE(TestSupport::waitFor([&] { return popover.isVisible() && popover.window()->isActiveWindow(); }, 3000));
        settle(300);
        EXPECT_EQ(popover.opensBelow(), c.below);
        const QRect frame = popover.window()->frameGeometry();
        if (c.below)
            EXPECT_EQ(frame.top(), c.anchor.bottom() + 1);
        else
            EXPECT_EQ(frame.bottom(), c.anchor.top() - 1);
        // The centres of an odd and an even width cannot match exactly, so one pixel is allowed.
        EXPECT_LE(std::abs(frame.center().x() - c.anchor.center().x()), 1);
        // The arrow's tip is part of the window, the corners beside it are not.
        const QPoint tip = c.below ? QPoint(c.anchor.center().x(), frame.top() + 1) : QPoint(c.anchor.center().x(), frame.bottom() - 1);
        const QImage shot = rootScreenshot(c.below ? QStringLiteral("popover-below.png") : QStringLiteral("popover-above.png"));
        const QRgb green = shot.pixel(tip);
        // The tip has to be painted in the green of the view. The tolerance is wider than for a
        // flat area, since this is the edge of a shape.
        EXPECT_NEAR(qGreen(green), 0.576 * 255, 3) << "arrow tip";
        EXPECT_EQ(popover.mediaViewController()->items().size(), 1);
        key(QStringLiteral("Escape"));
        EXPECT_TRUE(TestSupport::waitFor([&] { return !popover.isVisible(); }, 2000)) << "Escape";
    }
    // A press outside closes it.
    popover.showRelativeTo(cases[0].anchor);
    ASSERT_TRUE(TestSupport::waitFor([&] { return popover.isVisible(); }, 2000));
    settle(300);
    // The point is about 320, 220 on the screen, above the popover's top at 240, so the press
    // lands on the panel and outside the popover.
    const QPoint outside = panel.mapToGlobal(QPoint(20, 20));
    xdotool({QStringLiteral("mousemove"), QString::number(outside.x()), QString::number(outside.y()), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(TestSupport::waitFor([&] { return !popover.isVisible(); }, 2000)) << "press outside";
}

TEST(DesktopThumbnailCache, SharedWithFileManagersAndOnlyWhileTheFileIsUnchanged)
{
    const QString png = copyOf(media().png, QStringLiteral("shared.png"));
    const QString mp4 = copyOf(media().mp4, QStringLiteral("shared.mp4"));
    // A cache of its own instead of the shared one, so no earlier test has filled it.
    ZRThumbnailCache cache(2);
    QHash<QByteArray, QImage> made;
    // The results come by signal and in no fixed order, so they are kept by path. The map is
    // declared after the cache, and the wait below makes sure that both have arrived.
    QObject::connect(&cache, &ZRThumbnailCache::thumbnailReady, [&](const QByteArray& path, const QImage& image) { made[path] = image; });
    cache.request(QFile::encodeName(png), 0);
    cache.request(QFile::encodeName(mp4), 2);
    ASSERT_TRUE(TestSupport::waitFor([&] { return made.size() == 2; }, 5000));
    // Lets the workers finish completely before the files on the disk are examined.
    cache.waitForDone();
    // Written where file managers look, tagged with the file's URI and time.
    for (const QString& path : {png, mp4}) {
        const QUrl url = QUrl::fromLocalFile(path);
        // The file name is the MD5 sum of the encoded URI, written in hex. This is how other
        // programs find the same thumbnail, so the URI must be encoded in exactly the same way.
        const QString file = FreedesktopThumbnails::normalDirectory() + QLatin1Char('/')
            + QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
        const QImage stored(file);
        ASSERT_FALSE(stored.isNull()) << qPrintable(path);
        EXPECT_EQ(stored.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(url.toEncoded())) << qPrintable(path);
        // The time is stored in whole seconds and serves to notice later that the file has
        // changed.
        EXPECT_EQ(stored.text(QStringLiteral("Thumb::MTime")), QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
        // Neither the group nor others may read the stored picture.
        EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }
    // A picture another program put there for the same file is used as it is.
    QImage blue(128, 72, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // Plays the part of another program: a blue picture that could not have come from the video
    // itself replaces the stored one.
    ASSERT_TRUE(FreedesktopThumbnails::write(QFile::encodeName(mp4), QUrl::fromLocalFile(mp4), blue));
    // The first cache may still hold its own picture in memory. A new one starts empty and has to
    // look on the disk.
    ZRThumbnailCache fresh(2);
    QImage seen;
    QObject::connect(&fresh, &ZRThumbnailCache::thumbnailReady, [&](const QByteArray&, const QImage& image) { seen = image; });
    fresh.request(QFile::encodeName(mp4), 2);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !seen.isNull(); }, 5000));
    EXPECT_EQ(seen.pixelColor(10, 10), QColor(Qt::blue));
    // The stored picture is 128 wide, so it has to be scaled down to the library's limit of 120.
    EXPECT_LE(seen.width(), 120);
    // Once the file changes, that picture no longer counts.
    QFile f(mp4);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Five seconds ahead, so the time differs from the stored one even when it is compared in
    // whole seconds. The content stays the same; the time alone decides.
    f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_TRUE(FreedesktopThumbnails::read(QFile::encodeName(mp4), QUrl::fromLocalFile(mp4)).isNull());
}
