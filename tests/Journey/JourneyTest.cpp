// The journey a person makes with Zarkon, on the real `zarkon` program with a fresh profile:
// driven only by X input (XTest) and checked by what the X server shows, the files written,
// the database rows and the settings file. Each step needs the ones before it.
#include "JourneyFileManager.h"
#include "JourneyWindows.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QUrl>
#include <QStandardPaths>
#include <X11/keysym.h>
#include <csignal>
#include <gtest/gtest.h>

using namespace WindowTest;

namespace {
const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");
// Hot keys as the preferences store them: Control+Option+P pauses, Control+Option+S shoots.
constexpr quint64 kControlOption = (1ULL << 18) | (1ULL << 19);
constexpr int kKeyCodeP = 0x23;
constexpr int kKeyCodeS = 0x01;

QString configFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/io.zarkon.Zarkon/settings.ini");
}

QString databaseFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/io.zarkon.Zarkon/capture_V1.db");
}

// Rows of an SQL query on the program's database, one line each, fields joined by '|'.
QStringList query(const QString& sql)
{
    int exitCode = -1;
    const QString out = TestSupport::runProgram(QStringLiteral("sqlite3"), {databaseFile(), sql}, &exitCode);
    return exitCode == 0 ? out.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{QStringLiteral("<sqlite3 failed>")};
}

QJsonObject probe(const QString& file)
{
    int exitCode = -1;
    const QString out = TestSupport::runProgram(QStringLiteral("ffprobe"),
        {"-v", "error", "-show_streams", "-show_format", "-of", "json", file}, &exitCode);
    return exitCode == 0 ? QJsonDocument::fromJson(out.toUtf8()).object() : QJsonObject();
}

QStringList filesIn(const QString& dir, const QString& pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Types `text` as keys.
void typeText(const QString& text)
{
    for (const QChar c : text) {
        const unsigned long keysym = c == '/' ? XK_slash : c == '-' ? XK_minus : c == '.' ? XK_period
                                   : c == '_' ? XK_underscore : c == ' ' ? XK_space : c.toLower().unicode();
        if (c.isUpper())
            tapKey(keysym, {XK_Shift_L});
        else
            tapKey(keysym);
    }
}

// The number of pixels that differ between two grabs of one rectangle.
int changedPixels(const QImage& before, const QImage& after)
{
    if (before.size() != after.size())
        return before.width() * before.height();
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y);
    return changed;
}

// Saves a scene for the README's pictures when ZARKON_SCREENSHOT_DIR names a folder.
bool takingScenes()
{
    return !qEnvironmentVariableIsEmpty("ZARKON_SCREENSHOT_DIR");
}

void scene(const QString& name, const QRect& rect = {})
{
    const QString dir = qEnvironmentVariable("ZARKON_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    processEventsFor(300);
    saveScreenshot(QDir(dir).filePath(name + ".png"), rect);
}

class JourneyTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_zarkon.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_zarkon.processId()), SIGTERM);
            if (!m_zarkon.waitForFinished(20000))
                m_zarkon.kill(), m_zarkon.waitForFinished();
        }
    }

    long pid() const { return static_cast<long>(m_zarkon.processId()); }
    Journey::XWindowInfo panel() const { return Journey::windowTitled(pid(), QStringLiteral("Zarkon")); }
    Journey::XWindowInfo frame() const { return Journey::windowTitled(pid(), QStringLiteral("Zarkon capture region")); }
    Journey::XWindowInfo overlay() const { return Journey::windowTitled(pid(), QStringLiteral("Zarkon region selection")); }
    QPoint onPanel(const char* control) const { return panel().geometry.topLeft() + Journey::panelControl(control).center(); }
    void clickPanel(const char* control)
    {
        click(onPanel(control));
        processEventsFor(150);
    }
    // The capture area inside the frame window (6 px of frame on every side).
    QRect captureArea() const { return frame().geometry.adjusted(6, 6, -6, -6); }

    QProcess m_zarkon;
};
} // namespace

TEST_F(JourneyTest, FirstRecordingToQuit)
{
    // The folder chooser opens in the videos folder; the person types the name of one in it.
    const QString folder = QDir(qEnvironmentVariable("XDG_VIDEOS_DIR")).filePath(QStringLiteral("Screencasts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Hot keys as a person sets them in the preferences, in the store the preferences write.
    {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("zr_hotkeys"),
            QStringLiteral("{\"2\":{\"keyCode\":%1,\"modifierFlags\":%3},\"3\":{\"keyCode\":%2,\"modifierFlags\":%3}}")
                .arg(kKeyCodeP).arg(kKeyCodeS).arg(kControlOption));
    }

    // 1. First start, with a terminal-like window of another program in front: the panel and
    // the frame appear, and the terminal keeps the focus.
    OtherWindowOptions terminalOptions;
    terminalOptions.netWmName = QByteArray("Terminal");
    terminalOptions.wmClassInstance = "terminal";
    terminalOptions.wmClassName = "Terminal";
    OtherWindow terminal(QRect(40, 40, 500, 300), QColor(30, 30, 30), terminalOptions);
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == terminal.id(); }, 3000));
    m_zarkon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_zarkon.start(kZarkon, {});
    ASSERT_TRUE(m_zarkon.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return panel().id && frame().id; }, 10000)) << [&] {
        QString seen;
        for (const Journey::XWindowInfo& w : Journey::windowsOf(pid()))
            seen += QStringLiteral("'%1' %2x%3; ").arg(w.title).arg(w.geometry.width()).arg(w.geometry.height());
        return seen.toStdString();
    }();
    processEventsFor(500);
    EXPECT_EQ(activeWindow(), terminal.id()) << "the panel does not take the focus";
    scene(QStringLiteral("panel-idle"), panel().geometry.adjusted(-20, -20, 20, 20));

    // 2. Pick a region: the screen toggle off and on again opens the overlay; drag on it.
    clickPanel("screenButn"); // off
    clickPanel("screenButn"); // on: pick the region
    ASSERT_TRUE(waitUntil([&] { return overlay().id != 0; }, 5000));
    processEventsFor(300);
    movePointer(QPoint(700, 300));
    processEventsFor(100);
    scene(QStringLiteral("selection-overlay"), QRect(0, 0, 1920, 1080));
    drag(QPoint(300, 200), QPoint(1100, 700), 20);
    ASSERT_TRUE(waitUntil([&] { return overlay().id == 0 && frame().id != 0; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return captureArea() == QRect(QPoint(300, 200), QPoint(1099, 699)); }, 3000))
        << captureArea().x() << "," << captureArea().y() << " " << captureArea().width() << "x" << captureArea().height();
    scene(QStringLiteral("frame"), frame().geometry.adjusted(-10, -10, 10, 10));

    // Resize with the frame's handle (16 x 16, 4 px in from the frame's bottom-right corner).
    const QRect before = frame().geometry;
    const QPoint handle = before.bottomRight() - QPoint(4 + 8, 4 + 8);
    drag(handle, handle + QPoint(100, 60), 20);
    ASSERT_TRUE(waitUntil([&] { return captureArea().size() == QSize(900, 560); }, 3000))
        << captureArea().width() << "x" << captureArea().height();
    EXPECT_EQ(captureArea().topLeft(), QPoint(300, 200)) << "the top-left corner stays";

    // Type a width with the aspect lock on: the height follows at 900:560.
    clickPanel("lockScaleButn");
    click(onPanel("widthTextField"));
    processEventsFor(100);
    tapKey(XK_End);
    for (int i = 0; i < 6; ++i)
        tapKey(XK_BackSpace);
    typeText(QStringLiteral("720"));
    tapKey(XK_Return);
    ASSERT_TRUE(waitUntil([&] { return captureArea().width() == 720; }, 3000)) << captureArea().width();
    EXPECT_EQ(captureArea().height(), 448) << "560 * 720 / 900";
    const QRect region = captureArea();

    // For the pictures only: the preferences, opened from the panel and closed again.
    if (takingScenes()) {
        const QList<Journey::XWindowInfo> known = Journey::windowsOf(pid());
        clickPanel("preferenceButn");
        Journey::XWindowInfo preferences;
        waitUntil([&] {
            for (const Journey::XWindowInfo& w : Journey::windowsOf(pid())) {
                bool seen = false;
                for (const Journey::XWindowInfo& k : known)
                    seen |= k.id == w.id;
                if (!seen && w.geometry.width() > 200)
                    return (preferences = w).id != 0;
            }
            return false;
        }, 5000);
        if (preferences.id) {
            scene(QStringLiteral("preferences"), frameGeometry(preferences.id).adjusted(-10, -10, 10, 10));
            tapKey(XK_F4, {XK_Alt_L}); // the window manager closes the active window
            waitUntil([&] { return !isViewable(preferences.id); }, 3000);
        }
    }

    // 3. Record: no folder yet, so the chooser asks; its path is typed.
    clickPanel("recordButn");
    Journey::XWindowInfo chooser;
    ASSERT_TRUE(waitUntil([&] {
        for (const Journey::XWindowInfo& w : Journey::windowsOf(pid()))
            if (!w.overrideRedirect && w.id != panel().id && w.id != frame().id && w.geometry.width() > 300)
                return (chooser = w).id != 0;
        return false;
    }, 5000));
    ASSERT_TRUE(waitUntil([&] { return topLevelOf(activeWindow()) == topLevelOf(chooser.id); }, 3000)) << "the chooser has the keys";
    processEventsFor(300);
    typeText(QFileInfo(folder).fileName());
    processEventsFor(300);
    scene(QStringLiteral("chooser"));
    // The first Return may only take the name the completer offers; a second one chooses.
    tapKey(XK_Return);
    if (!waitUntil([&] { return !isViewable(chooser.id); }, 1000))
        tapKey(XK_Return);
    ASSERT_TRUE(waitUntil([&] { return !filesIn(folder, QStringLiteral(".*.mp4.part")).isEmpty(); }, 15000))
        << "recording into the chosen folder";
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM zr_exportPath;")), QStringList{QStringLiteral("1")});
    processEventsFor(2000);
    scene(QStringLiteral("panel-recording"), panel().geometry.adjusted(-20, -20, 20, 20));

    // Pause with the hot key while the terminal has the focus; resume from the panel; stop.
    terminal.activate();
    processEventsFor(200);
    // The recording's clock on the panel stops while paused and runs again after the resume.
    const QRect clock = Journey::panelControl("recordingStateLabel").translated(panel().geometry.topLeft());
    EXPECT_TRUE(keyboardGrabbable(terminal.id())) << "nobody holds the keyboard";
    tapKey(XK_p, {XK_Control_L, XK_Alt_L});
    processEventsFor(300);
    const QImage pausedClock = grabScreen(clock);
    processEventsFor(1200);
    EXPECT_EQ(changedPixels(pausedClock, grabScreen(clock)), 0) << "the clock stands while paused";
    clickPanel("pauseRecordingButn");
    EXPECT_TRUE(waitUntil([&] { return changedPixels(pausedClock, grabScreen(clock)) > 0; }, 2500)) << "the clock runs again";
    processEventsFor(1000);
    clickPanel("stopButn");
    ASSERT_TRUE(waitUntil([&] { return filesIn(folder, QStringLiteral("*.mp4")).size() == 1
                                      && filesIn(folder, QStringLiteral(".*.part")).isEmpty(); }, 15000));
    const QString recording = QDir(folder).filePath(filesIn(folder, QStringLiteral("*.mp4")).first());
    const QJsonObject info = probe(recording);
    ASSERT_FALSE(info.isEmpty()) << recording.toStdString();
    QStringList kinds;
    for (const auto stream : info.value("streams").toArray()) {
        const QJsonObject s = stream.toObject();
        kinds << s.value("codec_name").toString();
        if (s.value("codec_type").toString() == "video") {
            EXPECT_EQ(s.value("width").toInt(), region.width());
            EXPECT_EQ(s.value("height").toInt(), region.height());
        }
    }
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{"aac", "h264"}));
    const double duration = info.value("format").toObject().value("duration").toString().toDouble();
    EXPECT_GT(duration, 3.0) << "about 4 s recorded";
    EXPECT_LT(duration, 5.3) << "the paused 1.5 s left out";
    // Entered once the file is finished, a moment after it has its name.
    const QString typeQuery = QStringLiteral("SELECT mediaType FROM zr_mediaPath WHERE mediaPath LIKE '%%1';").arg(QFileInfo(recording).fileName());
    EXPECT_TRUE(waitUntil([&] { return query(typeQuery) == QStringList{QStringLiteral("2")}; }, 5000)) << query(typeQuery).join(' ').toStdString();

    // 5. The library shows it.
    const QList<Journey::XWindowInfo> beforeLibrary = Journey::windowsOf(pid());
    clickPanel("mediaButn");
    Journey::XWindowInfo library;
    ASSERT_TRUE(waitUntil([&] {
        for (const Journey::XWindowInfo& w : Journey::windowsOf(pid())) {
            bool known = false;
            for (const Journey::XWindowInfo& b : beforeLibrary)
                known |= b.id == w.id;
            if (!known && w.geometry.width() > 200)
                return (library = w).id != 0;
        }
        return false;
    }, 5000));
    processEventsFor(800);
    scene(QStringLiteral("library"), library.geometry.adjusted(-10, -10, 10, 10));
    EXPECT_EQ(query(QStringLiteral("SELECT mediaPath FROM zr_mediaPath ORDER BY addedDate DESC LIMIT 1;")), QStringList{recording})
        << "the newest row, the one the library shows first";
    // Preview it with Space (a window of its own; Space again closes it), then delete it with
    // the Delete key: row and file go.
    const QPoint firstCell = library.geometry.topLeft() + QPoint(83, 76);
    click(firstCell);
    processEventsFor(300);
    const QList<Journey::XWindowInfo> withLibrary = Journey::windowsOf(pid());
    tapKey(XK_space);
    Journey::XWindowInfo preview;
    EXPECT_TRUE(waitUntil([&] {
        for (const Journey::XWindowInfo& w : Journey::windowsOf(pid())) {
            bool known = false;
            for (const Journey::XWindowInfo& b : withLibrary)
                known |= b.id == w.id;
            if (!known && w.geometry.width() > 100)
                return (preview = w).id != 0;
        }
        return false;
    }, 5000)) << "a preview window";
    if (preview.id) {
        processEventsFor(500);
        scene(QStringLiteral("preview"), frameGeometry(preview.id));
        tapKey(XK_space);
        EXPECT_TRUE(waitUntil([&] { return !isViewable(preview.id); }, 3000)) << "Space closes the preview";
    }
    // Reveal it: the library's folder button (fourth of the buttons along its bottom edge)
    // asks the file manager to show the file.
    JourneyFileManager fileManager;
    ASSERT_TRUE(fileManager.registerOnBus());
    click(firstCell);
    processEventsFor(300);
    click(library.geometry.bottomLeft() + QPoint(123, -30));
    EXPECT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }, 5000)) << "the file manager was asked";
    EXPECT_EQ(fileManager.shown, QStringList{QString::fromUtf8(QUrl::fromLocalFile(recording).toEncoded())});
    click(firstCell);
    processEventsFor(300);
    tapKey(XK_Delete);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(recording); }, 3000)) << "the file is deleted";
    EXPECT_TRUE(waitUntil([&] { return query(typeQuery).isEmpty(); }, 3000)) << "and its row";
    // Escape closes the library.
    tapKey(XK_Escape);
    ASSERT_TRUE(waitUntil([&] {
        for (const Journey::XWindowInfo& w : Journey::windowsOf(pid()))
            if (w.id == library.id)
                return false;
        return true;
    }, 3000));

    // 6. A screenshot from its hot key while the terminal has the focus.
    terminal.activate();
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == terminal.id(); }, 3000));
    tapKey(XK_s, {XK_Control_L, XK_Alt_L});
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList pngs = filesIn(folder, QStringLiteral("*.png"));
        return pngs.size() == 1 && shot.load(QDir(folder).filePath(pngs.first()));
    }, 5000));
    EXPECT_EQ(shot.size(), region.size());
    EXPECT_EQ(activeWindow(), terminal.id());

    // 7. Quit with SIGTERM while recording: the file is finished first.
    clickPanel("recordButn");
    ASSERT_TRUE(waitUntil([&] { return !filesIn(folder, QStringLiteral(".*.mp4.part")).isEmpty(); }, 10000));
    processEventsFor(2000);
    ::kill(static_cast<pid_t>(m_zarkon.processId()), SIGTERM);
    ASSERT_TRUE(m_zarkon.waitForFinished(20000));
    EXPECT_EQ(m_zarkon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_zarkon.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] {
        return QSettings(configFile(), QSettings::IniFormat).value(QStringLiteral("zr_exportDirectory")).toString() == folder;
    }, 3000)) << "the chosen folder is kept in the settings";
    const QStringList videos = filesIn(folder, QStringLiteral("*.mp4"));
    ASSERT_EQ(videos.size(), 1) << "the deleted one stays gone";
    EXPECT_TRUE(filesIn(folder, QStringLiteral(".*.part")).isEmpty());
    const double lastDuration = probe(QDir(folder).filePath(videos.last())).value("format").toObject().value("duration").toString().toDouble();
    EXPECT_GT(lastDuration, 1.5);
    EXPECT_EQ(query(QStringLiteral("SELECT mediaType FROM zr_mediaPath ORDER BY id;")), (QStringList{"0", "2"}))
        << "the screenshot and the recording cut by the quit";
}
