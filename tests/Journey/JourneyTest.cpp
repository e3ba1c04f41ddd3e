// The journey a person makes with Zarkon, on the real `zarkon` program with a fresh profile:
// driven only by X input (XTest) and checked by what the X server shows, the files written,
// the database rows and the settings file. Each step needs the ones before it.
#include "JourneyFileManager.h"
#include "JourneyTicker.h"
#include "JourneyWindows.h"
#include "Common/ZRFloatingPanelLayout.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QUrl>
#include <QStandardPaths>
#include <X11/keysym.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

using namespace WindowTest;

namespace {
const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");
// Hot keys as the preferences store them: Control+Option+P pauses, Control+Option+S shoots.
constexpr quint64 kControlOption = (1ULL << 18) | (1ULL << 19);
constexpr int kKeyCodeP = 0x23;
constexpr int kKeyCodeS = 0x01;
// A light terminal, so that the countdown's dimming shows on it.
const QColor kTerminal(225, 225, 225);
const QColor kGreen(0, 255, 0);
const QColor kCameraLeft(230, 30, 30);
const QColor kCameraRight(30, 40, 230);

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

// The video frames of a recording: their times (s) and the grey pixels of `crop` (video
// pixels) of each, one picture after another.
struct Frames {
    QList<double> times;
    QByteArray grey;
};
Frames framesOf(const QString& file, const QRect& crop)
{
    Frames frames;
    int exitCode = -1;
    const QString times = TestSupport::runProgram(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file}, &exitCode);
    for (const QString& line : times.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        frames.times << line.trimmed().toDouble();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-map", "0:v", "-fps_mode", "passthrough", "-vf",
        QStringLiteral("crop=%1:%2:%3:%4,format=gray").arg(crop.width()).arg(crop.height()).arg(crop.x()).arg(crop.y()),
        "-f", "rawvideo", "-"});
    ffmpeg.waitForFinished(60000);
    frames.grey = ffmpeg.readAllStandardOutput();
    return frames;
}

// One picture of a recording, `fromEndS` seconds before its end.
QImage pictureOf(const QString& file, double fromEndS)
{
    const QString png = QDir(TestSupport::makeTempDir(QStringLiteral("journey-picture"))).filePath(QStringLiteral("frame.png"));
    TestSupport::runProgram(QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-sseof", QString::number(-fromEndS), "-i", file, "-frames:v", "1", png});
    return QImage(png);
}

// The hot keys stored in the settings file: type -> {keyCode, modifierFlags}.
QMap<int, QPair<qint64, qint64>> storedHotKeys(const QString& file)
{
    QMap<int, QPair<qint64, qint64>> keys;
    const QByteArray json = QSettings(file, QSettings::IniFormat).value(QStringLiteral("zr_hotkeys")).toString().toUtf8();
    const QJsonObject table = QJsonDocument::fromJson(json).object();
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject key = it.value().toObject();
        keys[it.key().toInt()] = {key.value("keyCode").toInteger(), key.value("modifierFlags").toInteger()};
    }
    return keys;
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
    // The panel: titled as the program, and as wide as its layout (the drawing window has
    // the program's title too).
    Journey::XWindowInfo panel() const
    {
        for (const Journey::XWindowInfo& w : Journey::windowsOf(pid()))
            if (w.title == QLatin1String("Zarkon") && w.geometry.width() == ZRFloatingPanelLayout::kWidth)
                return w;
        return {};
    }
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
    // A window of the program that is not among `known`, wider than `minWidth`, and not
    // override-redirect (id 0 while there is none).
    Journey::XWindowInfo newWindow(const QList<Journey::XWindowInfo>& known, int minWidth = 200) const
    {
        for (const Journey::XWindowInfo& w : Journey::windowsOf(pid())) {
            bool seen = false;
            for (const Journey::XWindowInfo& k : known)
                seen |= k.id == w.id;
            if (!seen && !w.overrideRedirect && w.geometry.width() > minWidth)
                return w;
        }
        return {};
    }
    bool gone(unsigned long window) const
    {
        for (const Journey::XWindowInfo& w : Journey::windowsOf(pid()))
            if (w.id == window)
                return false;
        return true;
    }
    // Starts `zarkon` with `environment` added to the test's own; true once the panel and
    // the frame show.
    bool startZarkon(const QMap<QString, QString>& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        m_zarkon.setProcessEnvironment(env);
        m_zarkon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_zarkon.start(kZarkon, {});
        if (!m_zarkon.waitForStarted())
            return false;
        const bool shown = waitUntil([&] { return panel().id && frame().id; }, 10000);
        if (!shown) {
            QString seen;
            for (const Journey::XWindowInfo& w : Journey::windowsOf(pid()))
                seen += QStringLiteral("'%1' %2x%3; ").arg(w.title).arg(w.geometry.width()).arg(w.geometry.height());
            ADD_FAILURE() << "windows of zarkon: " << seen.toStdString();
        }
        return shown;
    }
    // The region: the screen toggle off and on again opens the overlay; a drag on it picks.
    bool pickRegion(const QPoint& from, const QPoint& to)
    {
        clickPanel("screenButn"); // off
        clickPanel("screenButn"); // on: pick the region
        if (!waitUntil([&] { return overlay().id != 0; }, 5000)) {
            ADD_FAILURE() << "no overlay";
            return false;
        }
        processEventsFor(300);
        drag(from, to, 20);
        if (!waitUntil([&] { return overlay().id == 0 && frame().id != 0; }, 5000)) {
            ADD_FAILURE() << "the overlay stays or no frame";
            return false;
        }
        const bool picked = waitUntil([&] { return captureArea() == QRect(from, to - QPoint(1, 1)); }, 3000);
        if (!picked)
            ADD_FAILURE() << "capture area " << captureArea().x() << "," << captureArea().y() << " " << captureArea().width() << "x"
                          << captureArea().height();
        return picked;
    }
    // A screenshot of the whole screen for looking at, kept in the build tree.
    static void keepScreenshot(const QString& name)
    {
        const QString dir = QStringLiteral(ZARKON_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        saveScreenshot(QStringLiteral("%1/journey-%2%3.png").arg(dir, name, compositorRunning() ? QStringLiteral("_composited") : QString()));
    }

    QProcess m_zarkon;
};

// Starts without settings, database or recordings of an earlier run: a fresh profile.
void freshProfile()
{
    QFile::remove(configFile());
    QFile::remove(databaseFile());
    QDir(qEnvironmentVariable("XDG_VIDEOS_DIR")).removeRecursively();
    QDir().mkpath(qEnvironmentVariable("XDG_VIDEOS_DIR"));
}
} // namespace

TEST_F(JourneyTest, FirstRecordingToQuit)
{
    freshProfile();
    // The folder chooser opens in the videos folder; the person types the name of one in it.
    const QString folder = QDir(qEnvironmentVariable("XDG_VIDEOS_DIR")).filePath(QStringLiteral("Screencasts"));
    ASSERT_TRUE(QDir().mkpath(folder));

    // 1. First start, with a terminal-like window of another program in front: the panel and
    // the frame appear, and the terminal keeps the focus.
    OtherWindowOptions terminalOptions;
    terminalOptions.netWmName = QByteArray("Terminal");
    terminalOptions.wmClassInstance = "terminal";
    terminalOptions.wmClassName = "Terminal";
    OtherWindow terminal(QRect(40, 40, 500, 300), kTerminal, terminalOptions);
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == terminal.id(); }, 3000));
    ASSERT_TRUE(startZarkon());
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

    // The preferences, opened from the panel: the pause and screenshot hot keys recorded in
    // their fields with real keys, the countdown turned on in the Recording pane.
    Journey::XWindowInfo preferences;
    {
        const QList<Journey::XWindowInfo> known = Journey::windowsOf(pid());
        clickPanel("preferenceButn");
        ASSERT_TRUE(waitUntil([&] { return (preferences = newWindow(known)).id != 0; }, 5000)) << "the preferences window";
        processEventsFor(500);
        preferences = Journey::windowTitled(pid(), preferences.title);
        const auto inPreferences = [&](const char* name) {
            const QRect control = Journey::preferencesControl(QStringLiteral("GENERAL_PANEL"), preferences.geometry.size(), name);
            return preferences.geometry.topLeft() + control.center();
        };
        click(inPreferences("pauseHotkeyField"));
        processEventsFor(200);
        tapKey(XK_p, {XK_Control_L, XK_Alt_L});
        processEventsFor(200);
        click(inPreferences("captureHotkeyField"));
        processEventsFor(200);
        tapKey(XK_s, {XK_Control_L, XK_Alt_L});
        processEventsFor(300);
        keepScreenshot(QStringLiteral("preferences-hotkeys"));
        const QMap<int, QPair<qint64, qint64>> expected = {{2, {kKeyCodeP, kControlOption}}, {3, {kKeyCodeS, kControlOption}}};
        EXPECT_TRUE(waitUntil([&] { return storedHotKeys(configFile()) == expected; }, 3000))
            << QSettings(configFile(), QSettings::IniFormat).value(QStringLiteral("zr_hotkeys")).toString().toStdString();

        const QRect recordingTab = Journey::preferencesControl(QStringLiteral("RECORADL_PANEL"), preferences.geometry.size());
        click(preferences.geometry.topLeft() + recordingTab.center());
        // The window takes the Recording pane's size.
        processEventsFor(500);
        preferences = Journey::windowTitled(pid(), preferences.title);
        const QRect countdownBox = Journey::preferencesControl(QStringLiteral("RECORADL_PANEL"), preferences.geometry.size(), "countDownChck");
        // A check box takes clicks on its box and its title.
        click(preferences.geometry.topLeft() + countdownBox.topLeft() + QPoint(8, countdownBox.height() / 2));
        EXPECT_TRUE(waitUntil([&] {
            return QSettings(configFile(), QSettings::IniFormat).value(QStringLiteral("zr_showCountdownBeforeRecording")).toBool();
        }, 3000)) << "the countdown is on";
        processEventsFor(200);
        keepScreenshot(QStringLiteral("preferences-recording"));
        scene(QStringLiteral("preferences"), frameGeometry(preferences.id).adjusted(-10, -10, 10, 10));
        tapKey(XK_F4, {XK_Alt_L}); // the window manager closes the active window
        ASSERT_TRUE(waitUntil([&] { return !isViewable(preferences.id); }, 3000)) << "the preferences close";
    }

    // A playing video in the region (below the terminal's part of it), for the frames' check.
    JourneyTicker ticker(region.topLeft() + QPoint(40, 200));
    ticker.show();
    processEventsFor(200);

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
    const QImage beforeCountdown = grabScreen();
    tapKey(XK_Return);
    if (!waitUntil([&] { return !isViewable(chooser.id); }, 1000))
        tapKey(XK_Return);

    // The countdown (the setting is on): over the whole display and one pixel more, above the
    // window manager, the display dimmed behind the 3-2-1; nothing is recorded yet.
    Journey::XWindowInfo countdown;
    ASSERT_TRUE(waitUntil([&] { return (countdown = Journey::windowTitled(pid(), QStringLiteral("Zarkon countdown"))).id != 0; }, 5000))
        << "the countdown window";
    QElapsedTimer countdownClock;
    countdownClock.start();
    EXPECT_TRUE(countdown.overrideRedirect);
    EXPECT_EQ(countdown.geometry, QRect(0, -1, 1920, 1081));
    processEventsFor(300);
    const QImage dimmed = grabScreen();
    keepScreenshot(QStringLiteral("countdown"));
    // On the terminal and on the frame's outline, away from the ring in the middle.
    for (const QPoint& at : {QPoint(100, 100), QPoint(400, 300)}) {
        const QColor under = pixelAt(beforeCountdown, at);
        const QColor expected = compositorRunning() ? blend(under, Qt::black, 0.7) : QColor(Qt::black);
        EXPECT_TRUE(colorNear(pixelAt(dimmed, at), expected, 12))
            << at.x() << "," << at.y() << ": " << pixelAt(dimmed, at).name().toStdString() << " over " << under.name().toStdString();
    }
    // The number in the middle changes a second later (3, then 2).
    QRect number(0, 0, 160, 160);
    number.moveCenter(QPoint(960, 540));
    const QImage three = grabScreen(number);
    EXPECT_TRUE(filesIn(folder, QStringLiteral(".*.mp4.part")).isEmpty()) << "nothing is recorded during the countdown";
    processEventsFor(1000);
    EXPECT_GT(changedPixels(three, grabScreen(number)), 500) << "the next number";
    EXPECT_TRUE(filesIn(folder, QStringLiteral(".*.mp4.part")).isEmpty()) << "nothing is recorded during the countdown";
    ASSERT_TRUE(waitUntil([&] { return gone(countdown.id); }, 4000)) << "the countdown ends";
    const qint64 countdownMs = countdownClock.elapsed();
    EXPECT_GT(countdownMs, 2500) << "three seconds";
    EXPECT_LT(countdownMs, 3900) << "three seconds";
    ASSERT_TRUE(waitUntil([&] { return !filesIn(folder, QStringLiteral(".*.mp4.part")).isEmpty(); }, 15000))
        << "recording into the chosen folder after the countdown";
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

    // No frozen stretch at the pause: the ticker's moments, read back from every frame, jump
    // once by the paused time; around that cut no picture repeats for more than two frame
    // durations and no two frames are further apart than that.
    {
        const Frames frames = framesOf(recording, JourneyTicker::squares().translated(QPoint(40, 200)));
        TestSupport::runProgram(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", recording, "-frames:v", "1",
                                QStringLiteral(ZARKON_BINARY_DIR "/screenshots/journey-first-frame.png")});
        const QList<int> moments = JourneyTicker::decode(frames.grey);
        ASSERT_EQ(moments.size(), frames.times.size()) << "one moment per frame";
        ASSERT_GT(moments.size(), 60);
        const double frameS = 1.0 / 30;
        qsizetype cut = -1;
        // The first frames may show the ticker not yet repainted where the countdown was.
        constexpr qsizetype kSettling = 5;
        for (qsizetype i = kSettling + 1; i < moments.size(); ++i) {
            const int step = (moments[i] - moments[i - 1] + 256) % 256;
            if (step > 20 && step < 236) {
                EXPECT_EQ(cut, -1) << "one cut only, another at frame " << i << ": moments " << moments[i - 1] << " then "
                                   << moments[i] << " at " << frames.times[i - 1] << " and " << frames.times[i] << " s";
                cut = i;
            }
        }
        ASSERT_GT(cut, 0) << "the pause cut";
        const double pausedS = ((moments[cut] - moments[cut - 1] + 256) % 256) * JourneyTicker::kStepMs / 1000.0;
        EXPECT_GT(pausedS, 1.2) << "the cut leaves out the pause";
        EXPECT_LT(pausedS, 2.6) << "the cut leaves out the pause";
        int longestRepeat = 1, repeat = 1;
        double widestGap = 0;
        for (qsizetype i = 1; i < moments.size(); ++i) {
            if (std::abs(frames.times[i] - frames.times[cut]) > 1.0)
                continue; // around the cut only: elsewhere the test's own loop may stall the ticker
            repeat = moments[i] == moments[i - 1] ? repeat + 1 : 1;
            longestRepeat = std::max(longestRepeat, repeat);
            widestGap = std::max(widestGap, frames.times[i] - frames.times[i - 1]);
        }
        EXPECT_LE(longestRepeat, 2) << "frames showing one moment in a row at the cut (" << frames.times[cut] << " s)";
        EXPECT_LE(widestGap, 2 * frameS + 0.002) << "seconds between two frames at the cut";
        std::fprintf(stderr, "journey: pause cut at %.3f s of %lld frames, %.2f s left out; longest repeat %d frames, widest gap %.1f ms\n",
                     frames.times[cut], static_cast<long long>(moments.size()), pausedS, longestRepeat, widestGap * 1000);
    }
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

TEST_F(JourneyTest, DrawingAndWebcamThenTheQuitWarning)
{
    // A person who has chosen a folder before; the countdown off.
    freshProfile();
    const QString folder = QDir(qEnvironmentVariable("XDG_VIDEOS_DIR")).filePath(QStringLiteral("Lessons"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("zr_exportDirectory"), folder);
        settings.setValue(QStringLiteral("zr_showCountdownBeforeRecording"), false);
    }
    // The camera: a picture red on the left, blue on the right, offered to the program as
    // a plugged-in camera.
    const QString cameraPicture = QDir(TestSupport::makeTempDir(QStringLiteral("journey-camera"))).filePath(QStringLiteral("camera.jpg"));
    {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(kCameraLeft);
        for (int y = 0; y < 480; ++y)
            for (int x = 320; x < 640; ++x)
                picture.setPixelColor(x, y, kCameraRight);
        ASSERT_TRUE(picture.save(cameraPicture, "JPEG", 95));
    }
    // An editor filling the screen has the focus.
    const QColor page(200, 200, 200);
    OtherWindowOptions editorOptions;
    editorOptions.netWmName = QByteArray("Editor");
    // A pixel short of the screen, so that the manager keeps it in the normal layer.
    OtherWindow editor(QRect(0, 0, 1919, 1079), page, editorOptions);
    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == editor.id(); }, 3000));
    const QString asanOptions = qEnvironmentVariable("ASAN_OPTIONS");
    ASSERT_TRUE(startZarkon({{QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARKON_JOURNEY_CAMERA)},
                             {QStringLiteral("ZARKON_JOURNEY_CAMERA_PICTURE"), cameraPicture},
                             // The preloaded camera comes before the sanitizer's run-time.
                             {QStringLiteral("ASAN_OPTIONS"), asanOptions + (asanOptions.isEmpty() ? "" : ":") + "verify_asan_link_order=0"}}));
    processEventsFor(500);
    ASSERT_TRUE(pickRegion(QPoint(300, 200), QPoint(1100, 700)));
    const QRect region = captureArea();

    // The webcam from the panel: its window in the middle of the region, with the camera's
    // picture.
    clickPanel("webCamButn");
    Journey::XWindowInfo webcam;
    ASSERT_TRUE(waitUntil([&] { return (webcam = Journey::windowTitled(pid(), QStringLiteral("Zarkon webcam"))).id != 0; }, 5000))
        << "the webcam window";
    processEventsFor(300);
    webcam = Journey::windowTitled(pid(), QStringLiteral("Zarkon webcam"));
    EXPECT_EQ(webcam.geometry, QRect(region.center() - QPoint(160, 120) + QPoint(1, 1), QSize(320, 240)))
        << webcam.geometry.x() << "," << webcam.geometry.y() << " " << webcam.geometry.width() << "x" << webcam.geometry.height();
    const QPoint cameraLeft = webcam.geometry.topLeft() + QPoint(60, 180);
    const QPoint cameraRight = webcam.geometry.topLeft() + QPoint(260, 180);
    EXPECT_TRUE(waitUntil([&] {
        const QImage shot = grabScreen();
        return colorNear(pixelAt(shot, cameraLeft), kCameraLeft, 40) && colorNear(pixelAt(shot, cameraRight), kCameraRight, 40);
    }, 5000)) << "the camera's picture on the screen";
    EXPECT_EQ(activeWindow(), editor.id());

    // Record (the folder is known and the countdown off: it starts at once).
    clickPanel("recordButn");
    ASSERT_TRUE(waitUntil([&] { return !filesIn(folder, QStringLiteral(".*.mp4.part")).isEmpty(); }, 10000));
    processEventsFor(500);

    // The palette from the panel's draw button; green, the widest line but one, the arrow.
    clickPanel("drawButn");
    ASSERT_TRUE(waitUntil([&] { return panel().geometry.height() == ZRFloatingPanelLayout::kHeightWithPalette; }, 3000))
        << "the palette opens: " << (keepScreenshot(QStringLiteral("no-palette")), panel().geometry.height());
    processEventsFor(300);
    clickPanel("greenButn");
    clickPanel("eightPixButn");
    clickPanel("arrowButn");
    // Clear of the webcam window, which is above the drawing.
    const QPoint arrowFrom(340, 230), arrowTo(500, 320);
    drag(arrowFrom, arrowTo, 25);
    processEventsFor(200);
    clickPanel("rectButn");
    const QRect box(QPoint(900, 520), QPoint(1060, 660));
    drag(box.topLeft(), box.bottomRight(), 25);
    processEventsFor(500);
    // On the screen: the arrow's shaft and the box's edges in green.
    const QPoint shaft = (arrowFrom + arrowTo) / 2;
    const QList<QPoint> edges = {QPoint(box.center().x(), box.top()), QPoint(box.left(), box.center().y()),
                                 QPoint(box.center().x(), box.bottom()), QPoint(box.right(), box.center().y())};
    {
        const QImage shot = grabScreen();
        EXPECT_TRUE(colorNear(pixelAt(shot, shaft), kGreen, 30)) << pixelAt(shot, shaft).name().toStdString();
        for (const QPoint& at : edges)
            EXPECT_TRUE(colorNear(pixelAt(shot, at), kGreen, 30)) << at.x() << "," << at.y() << " " << pixelAt(shot, at).name().toStdString();
        EXPECT_TRUE(colorNear(pixelAt(shot, box.center()), page, 20)) << "the box is not filled";
    }
    keepScreenshot(QStringLiteral("drawing-webcam"));
    scene(QStringLiteral("annotation"), region.adjusted(-20, -20, 20, 20));
    processEventsFor(1000);

    // Quit while recording: the warning asks; Cancel lets the recording go on.
    const auto quit = [&] {
        QProcess quitter;
        quitter.start(kZarkon, {"--action", "quit"});
        EXPECT_TRUE(quitter.waitForFinished(15000));
        EXPECT_EQ(quitter.exitCode(), 0) << "the running Zarkon took the quit";
    };
    const auto warning = [&] {
        const QList<Journey::XWindowInfo> known = Journey::windowsOf(pid());
        quit();
        Journey::XWindowInfo found;
        EXPECT_TRUE(waitUntil([&] { return (found = newWindow(known)).id != 0; }, 5000)) << "the quit warning";
        processEventsFor(300);
        return found;
    };
    Journey::XWindowInfo alert = warning();
    ASSERT_NE(alert.id, 0UL);
    keepScreenshot(QStringLiteral("quit-warning"));
    EXPECT_TRUE(waitUntil([&] { return topLevelOf(activeWindow()) == topLevelOf(alert.id); }, 3000)) << "the warning has the keys";
    tapKey(XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return gone(alert.id); }, 3000)) << "Escape is Cancel";
    processEventsFor(1000);
    ASSERT_EQ(m_zarkon.state(), QProcess::Running) << "the program goes on";
    const QStringList parts = filesIn(folder, QStringLiteral(".*.mp4.part"));
    ASSERT_EQ(parts.size(), 1) << "and so does the recording";
    // The panel's clock runs on.
    const QRect clock = Journey::panelControl("recordingStateLabel").translated(panel().geometry.topLeft());
    const QImage clockBefore = grabScreen(clock);
    EXPECT_TRUE(waitUntil([&] { return changedPixels(clockBefore, grabScreen(clock)) > 0; }, 2500)) << "the clock runs";

    // Quit again, and confirm with Return (the default button): the file is finished first.
    alert = warning();
    ASSERT_NE(alert.id, 0UL);
    EXPECT_TRUE(waitUntil([&] { return topLevelOf(activeWindow()) == topLevelOf(alert.id); }, 3000)) << "the warning has the keys";
    tapKey(XK_Return);
    ASSERT_TRUE(m_zarkon.waitForFinished(20000)) << "the program quits";
    EXPECT_EQ(m_zarkon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_zarkon.exitCode(), 0);
    EXPECT_TRUE(filesIn(folder, QStringLiteral(".*.part")).isEmpty());
    const QStringList videos = filesIn(folder, QStringLiteral("*.mp4"));
    ASSERT_EQ(videos.size(), 1);
    const QString recording = QDir(folder).filePath(videos.first());
    EXPECT_EQ(query(QStringLiteral("SELECT mediaType FROM zr_mediaPath;")), QStringList{QStringLiteral("2")});

    // In the file's last pictures: the drawing where it was drawn, in its colour, and the
    // camera's picture at the webcam window's place; the page elsewhere.
    const QImage picture = pictureOf(recording, 0.5);
    ASSERT_EQ(picture.size(), region.size());
    const QPoint origin = region.topLeft();
    EXPECT_TRUE(colorNear(picture.pixelColor(shaft - origin), kGreen, 60)) << picture.pixelColor(shaft - origin).name().toStdString();
    for (const QPoint& at : edges)
        EXPECT_TRUE(colorNear(picture.pixelColor(at - origin), kGreen, 60)) << at.x() << "," << at.y() << " " << picture.pixelColor(at - origin).name().toStdString();
    EXPECT_TRUE(colorNear(picture.pixelColor(box.center() - origin), page, 30));
    EXPECT_TRUE(colorNear(picture.pixelColor(cameraLeft - origin), kCameraLeft, 50)) << picture.pixelColor(cameraLeft - origin).name().toStdString();
    EXPECT_TRUE(colorNear(picture.pixelColor(cameraRight - origin), kCameraRight, 50)) << picture.pixelColor(cameraRight - origin).name().toStdString();
    EXPECT_TRUE(colorNear(picture.pixelColor(QPoint(700, 60)), page, 30)) << picture.pixelColor(QPoint(700, 60)).name().toStdString();
    picture.save(QStringLiteral(ZARKON_BINARY_DIR "/screenshots/journey-recorded-frame.png"));
}
