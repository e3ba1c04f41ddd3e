// The settings store: defaults, the round trip through the INI file, the capture-region
// rules over several displays, and stored values that cannot be read.
#include "Common/ZRSettings.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <QFile>
#include <QSettings>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Drives the settings store from both sides: helpers put raw text into the INI file, and the tests
// read it back through a new ZRSettings object or the static ZRSettings::Stored accessors. The
// fixture empties the file before each test, and some loops call SetUp again so that one case
// cannot leak into the next. Tests that depend on screens replace the display list, and TearDown
// lifts that override. A log capture is opened before the load under test, since the number of
// logged lines is part of what is checked.
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << ZRSettings::stringFromRect(r).toStdString();
}
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stay outside the
// anonymous namespace below; inside it, failures would fall back to the generic printout.
inline void PrintTo(const ZRCaptureRegion& r, std::ostream* os)
{
    *os << "{display " << r.displayId << ", type " << r.presetType << ", window "
        << ZRSettings::stringFromRect(r.windowFrame).toStdString() << ", capture "
        << ZRSettings::stringFromRect(r.captureRegionFrame).toStdString() << "}";
}

namespace {
// Gives every geometry argument the same rectangle and the factor 1.0, so expected values can be
// worked out from the frame alone. toRect() loses nothing here because the frames used are whole
// numbers.
Screen display(quint32 id, const QRectF& frame)
{
    return Screen(id, QString(), frame, frame, 1.0, frame.toRect());
}

const QRectF kMainFrame(0, 0, 1920, 1080);
// Starts at x = 1920, where the main frame ends, and has another size. A mix-up between desktop
// and display-relative coordinates, or between the two displays, therefore changes the result.
const QRectF kSecondFrame(1920, 0, 1280, 1024);

class ZRSettingsTest : public ::testing::Test {
protected:
    // The settings file outlives a single test, so leftovers must go before anything is loaded.
    // Table loops also call this directly to start each case from an empty store.
    void SetUp() override
    {
        QSettings store(ZRSettings::settingsFile(), QSettings::IniFormat);
        store.clear();
        store.sync();
    }
    // nullopt ends the override, which is different from an empty list: that one means a machine
    // without displays.
    void TearDown() override { Screen::setScreensForTesting(std::nullopt); }

    // Writes past the setters, so a test can plant text they would not produce. The sync() puts
    // the value in the file before the code under test opens it.
    static void store(const QString& key, const QVariant& value)
    {
        QSettings s(ZRSettings::settingsFile(), QSettings::IniFormat);
        s.setValue(key, value);
        s.sync();
    }
    // Builds the JSON text by hand, which allows display ids that do not exist and types that get
    // changed on loading. For example, a window frame of (2014, 94, 652, 492) is stored as the
    // string "{{2014, 94}, {652, 492}}".
    static void storeRegion(quint32 displayId, qint64 type, const QRectF& windowFrame, const QRectF& captureFrame)
    {
        store(QStringLiteral("zr_captureRegion"),
              QStringLiteral(R"({"displayId": %1, "presetType": %2, "windowFrame": "%3", "captureRegionFrame": "%4"})")
                  .arg(displayId)
                  .arg(type)
                  .arg(ZRSettings::stringFromRect(windowFrame), ZRSettings::stringFromRect(captureFrame)));
    }
    // Display 10 comes first and acts as the main one: the default regions expected below carry
    // its id and are centred in its frame.
    static void useTwoDisplays()
    {
        Screen::setScreensForTesting(QList<Screen>{display(10, kMainFrame), display(20, kSecondFrame)});
    }
};
} // namespace

TEST_F(ZRSettingsTest, EmptyStoreGivesTheDefaults)
{
    // Opened before the object is built, so that lines logged while loading are caught. The last
    // check then shows that a missing key is normal and not reported.
    TestSupport::LogCapture log;
    const ZRSettings s;
    EXPECT_EQ(s.videoFrameRate(), 30);
    EXPECT_EQ(s.videoBitrate(), 8000);
    EXPECT_EQ(s.audioSampleRate(), 44100);
    EXPECT_EQ(s.audioVolume(), 1.0);
    EXPECT_TRUE(s.captureCursor());
    EXPECT_TRUE(s.captureMouseClick());
    EXPECT_FALSE(s.showCountdownBeforeRecording());
    EXPECT_FALSE(s.captureRegionScaleLocked());
    EXPECT_FALSE(s.playSound());
    EXPECT_FALSE(s.hideFloatingWhenRecording());
    EXPECT_FALSE(s.loginEnabled());
    EXPECT_FALSE(s.webcamVideoMirrored());
    EXPECT_FALSE(s.exportDirectory().has_value());
    EXPECT_EQ(s.webcamPosition(), 4);
    EXPECT_EQ(s.webcamWindowFrame(), QRectF());
    EXPECT_TRUE(s.hotkeys().isEmpty());
    EXPECT_EQ(s.drawingColorIndex(), 0);
    EXPECT_EQ(s.drawingSizeIndex(), 0);
    EXPECT_EQ(ZRSettings::lineColors().at(s.drawingColorIndex()), QColor(Qt::red));
    EXPECT_EQ(ZRSettings::lineSizes().at(s.drawingSizeIndex()), 4);
    // The test environment's only microphone is the PulseAudio source "sine".
    EXPECT_EQ(s.audioDeviceId(), std::optional<QString>(QStringLiteral("sine")));

    // The centred half-size rectangle of the test server's 1920 x 1080 main screen.
    const std::optional<Screen> main = Screen::mainScreen();
    ASSERT_TRUE(main.has_value());
    const ZRCaptureRegion region = s.captureRegion();
    EXPECT_EQ(region.displayId, main->displayId());
    EXPECT_EQ(region.presetType, 2);
    // Half of 1920 x 1080 is 960 x 540, and centring leaves (1920 - 960) / 2 = 480 on the left and
    // (1080 - 540) / 2 = 270 at the top.
    EXPECT_EQ(region.windowFrame, QRectF(480, 270, 960, 540));
    EXPECT_EQ(region.captureRegionFrame, QRectF(480, 270, 960, 540));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Nearly every value set here differs from its default, so a key that is not written or not read
// shows up as the default coming back.
TEST_F(ZRSettingsTest, SynchronizeWritesEveryWorkingCopyAndClassAccessorsReadThemBack)
{
    useTwoDisplays();
    ZRSettings s;
    s.setShowCountdownBeforeRecording(true);
    s.setCaptureRegionScaleLocked(true);
    s.setPlaySound(true);
    s.setHideFloatingWhenRecording(true);
    // Comma, space and quotes all matter to the INI syntax, so this path comes back whole only if
    // it is escaped on writing.
    s.setExportDirectory(QStringLiteral("/tmp/out put, \"quoted\""));
    s.setLoginEnabled(true);
    s.setVideoFrameRate(29.97);
    s.setVideoBitrate(12000);
    s.setCaptureCursor(false);
    s.setCaptureMouseClick(false);
    s.setAudioSampleRate(22050);
    s.setAudioVolume(0.3);
    s.setWebcamPosition(2);
    s.setWebcamVideoMirrored(true);
    s.setWebcamWindowFrame(QRectF(10.5, -20.25, 320, 240));
    s.setDrawingColorIndex(7);
    s.setDrawingSizeIndex(3);
    // The window frame is in desktop coordinates and the capture frame is relative to its display.
    // With a margin of 6 on each side, x is 1920 + 100 - 6 = 2014, y is 100 - 6 = 94, and the size
    // is 640 + 12 = 652 by 480 + 12 = 492.
    s.captureRegion() = ZRCaptureRegion{20, 2, QRectF(2014, 94, 652, 492), QRectF(100, 100, 640, 480)};
    // captureRegion() and hotkeys() hand out references to the working copy, so these edits, like
    // the setters, reach the file only with synchronize().
    s.hotkeys()[0] = ZRHotkey{12, 1u << 20};
    // 0xffff is the largest 16-bit key code, and bit 40 makes the flags too wide for 32 bits; a
    // narrower type on either path would lose it.
    s.hotkeys()[3] = ZRHotkey{0xffff, (1ull << 40) | 3};

    // Setters leave the file alone.
    EXPECT_FALSE(ZRSettings::Stored::playSound());
    EXPECT_EQ(ZRSettings::Stored::videoBitrate(), 8000);

    TestSupport::LogCapture log;
    s.synchronize();
    EXPECT_TRUE(ZRSettings::Stored::showCountdown());
    EXPECT_TRUE(ZRSettings::Stored::scaleLocked());
    EXPECT_TRUE(ZRSettings::Stored::playSound());
    EXPECT_TRUE(ZRSettings::Stored::hideFloatingWhenRecording());
    EXPECT_EQ(ZRSettings::Stored::exportDirectory(), s.exportDirectory());
    EXPECT_TRUE(ZRSettings::Stored::loginEnabled());
    EXPECT_FLOAT_EQ(float(ZRSettings::Stored::videoFrameRate()), 29.97f);
    // The nearest float to 29.97 is about 29.9699993, so the stored accessor does not return the
    // double that was set. Compare such values after the same narrowing, not with the plain
    // literal.
    EXPECT_EQ(ZRSettings::Stored::videoFrameRate(), double(29.97f)); // read through single precision
    EXPECT_EQ(ZRSettings::Stored::videoBitrate(), 12000);
    EXPECT_FALSE(ZRSettings::Stored::captureCursor());
    EXPECT_FALSE(ZRSettings::Stored::captureMouseClick());
    EXPECT_EQ(ZRSettings::Stored::audioSampleRate(), 22050);
    EXPECT_EQ(ZRSettings::Stored::audioVolume(), double(0.3f));
    EXPECT_EQ(ZRSettings::Stored::webcamPosition(), 2);
    EXPECT_TRUE(ZRSettings::Stored::webcamVideoMirrored());
    EXPECT_EQ(ZRSettings::Stored::webcamWindowFrame(), QRectF(10.5, -20.25, 320, 240));
    EXPECT_EQ(ZRSettings::Stored::drawingColorIndex(), 7);
    EXPECT_EQ(ZRSettings::Stored::drawingSizeIndex(), 3);
    EXPECT_EQ(ZRSettings::Stored::captureRegion(), s.captureRegion());
    EXPECT_EQ(ZRSettings::Stored::hotkeys(), s.hotkeys());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();

    // The forms in the file are plain text a person can read.
    QSettings file(ZRSettings::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("zr_webcamWindowFrame")).toString(), QStringLiteral("{{10.5, -20.25}, {320, 240}}"));
    // The file keeps the short decimal form, which shows that precision is lost on reading and not
    // on writing.
    EXPECT_EQ(file.value(QStringLiteral("zr_videoFrameRate")).toString(), QStringLiteral("29.97"));

    // An unset directory removes its key.
    s.setExportDirectory(std::nullopt);
    s.synchronize();
    // Looks for the key itself, because a stored empty text would be a different state from no
    // directory at all.
    EXPECT_FALSE(QSettings(ZRSettings::settingsFile(), QSettings::IniFormat).contains(QStringLiteral("zr_exportDirectory")));
    EXPECT_FALSE(ZRSettings::Stored::exportDirectory().has_value());

    // A fresh instance takes every value over.
    const ZRSettings again;
    EXPECT_EQ(again.videoBitrate(), 12000);
    EXPECT_EQ(again.webcamWindowFrame(), s.webcamWindowFrame());
    EXPECT_EQ(again.captureRegion(), s.captureRegion());
    EXPECT_EQ(again.hotkeys(), s.hotkeys());
}

// Full screen (type 0) survives only if the window frame is that of the main display. Other
// regions on a present display become or stay custom (type 2) with both frames untouched, and a
// region on an absent display is replaced as a whole.
TEST_F(ZRSettingsTest, StoredCaptureRegionFollowsTheDisplays)
{
    const ZRCaptureRegion defaultOnMain{10, 2, QRectF(480, 270, 960, 540), QRectF(480, 270, 960, 540)};
    struct Case {
        const char* label;
        quint32 displayId;
        qint64 type;
        QRectF windowFrame;
        QRectF captureFrame;
        ZRCaptureRegion expected;
    };
    // In the second row the window frame is (1920, 0, 1280, 1024) while the capture frame starts
    // at (0, 0), as the latter is relative to display 20. Only the type changes there, from 0 to
    // 2. In the last row no display has id 99, so even the stored frames are dropped.
    const Case cases[] = {
        {"full screen of the main display stays full screen", 10, 0, kMainFrame, kMainFrame,
         {10, 0, kMainFrame, kMainFrame}},
        {"full screen of the second display reopens as custom", 20, 0, kSecondFrame, QRectF(0, 0, 1280, 1024),
         {20, 2, kSecondFrame, QRectF(0, 0, 1280, 1024)}},
        {"full-screen type whose frame is not the main screen's", 10, 0, QRectF(0, 0, 800, 600),
         QRectF(0, 0, 800, 600), {10, 2, QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600)}},
        {"fixed region reopens as custom", 10, 1, QRectF(314, 174, 1292, 732), QRectF(320, 180, 1280, 720),
         {10, 2, QRectF(314, 174, 1292, 732), QRectF(320, 180, 1280, 720)}},
        {"custom region stays", 20, 2, QRectF(2014, 94, 652, 492), QRectF(100, 100, 640, 480),
         {20, 2, QRectF(2014, 94, 652, 492), QRectF(100, 100, 640, 480)}},
        {"display gone gives the default region", 99, 2, QRectF(1, 2, 3, 4), QRectF(1, 2, 3, 4), defaultOnMain},
    };
    useTwoDisplays();
    for (const Case& c : cases) {
        storeRegion(c.displayId, c.type, c.windowFrame, c.captureFrame);
        // The static accessor and a new instance are separate ways to the same value, so both have
        // to apply the display rules.
        EXPECT_EQ(ZRSettings::Stored::captureRegion(), c.expected) << c.label;
        EXPECT_EQ(ZRSettings().captureRegion(), c.expected) << c.label;
    }

    // Without any display the default region is all zero.
    Screen::setScreensForTesting(QList<Screen>{});
    storeRegion(10, 2, QRectF(1, 2, 3, 4), QRectF(1, 2, 3, 4));
    // The stored id 10 is not kept: the id becomes 0, yet the type is still 2. The extra
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(ZRSettings::Stored::captureRegion(), (ZRCaptureRegion{0, 2, QRectF(), QRectF()}));
}

// A bad value must neither stop the load nor disturb other keys: it yields the default and a
// single log line that names the key.
TEST_F(ZRSettingsTest, UnreadableStoredValuesFallBackWithOneLogLineEach)
{
    useTwoDisplays();
    const ZRCaptureRegion defaultOnMain{10, 2, QRectF(480, 270, 960, 540), QRectF(480, 270, 960, 540)};
    struct Case {
        const char* key;
        QString text;
        // A std::function, since some of the lambdas below capture defaultOnMain and so cannot be
        // plain function pointers.
        std::function<bool(const ZRSettings&)> hasDefault;
    };
    // 1e300 is a finite double but exceeds the float range of about 3.4e38, so it fails for a rate
    // read in single precision. The region rows break the JSON syntax, the id's type, its sign, a
    // frame's size and a frame's type. In the last hotkey row, 70000 is above 65535, "x" is no
    // number, "2" lacks its flags and "3" is no object, which leaves only entry 1; four bad
    // entries still share one log line.
    const Case cases[] = {
        {"zr_videoFrameRate", QStringLiteral("fast"), [](const ZRSettings& s) { return s.videoFrameRate() == 30; }},
        {"zr_videoFrameRate", QStringLiteral("nan"), [](const ZRSettings& s) { return s.videoFrameRate() == 30; }},
        {"zr_videoFrameRate", QStringLiteral("-25"), [](const ZRSettings& s) { return s.videoFrameRate() == 30; }},
        {"zr_videoFrameRate", QStringLiteral("1e300"), [](const ZRSettings& s) { return s.videoFrameRate() == 30; }},
        {"zr_videoBitrate", QStringLiteral("lots"), [](const ZRSettings& s) { return s.videoBitrate() == 8000; }},
        {"zr_videoBitrate", QStringLiteral("0"), [](const ZRSettings& s) { return s.videoBitrate() == 8000; }},
        {"zr_audioSampleRate", QStringLiteral("inf"), [](const ZRSettings& s) { return s.audioSampleRate() == 44100; }},
        {"zr_audioVolume", QStringLiteral("2.5"), [](const ZRSettings& s) { return s.audioVolume() == 1.0; }},
        {"zr_captureCursor", QStringLiteral("maybe"), [](const ZRSettings& s) { return s.captureCursor(); }},
        {"zr_playSound", QStringLiteral("yes please"), [](const ZRSettings& s) { return !s.playSound(); }},
        {"zr_webcamPosition", QStringLiteral("left"), [](const ZRSettings& s) { return s.webcamPosition() == 4; }},
        {"zr_drawingColorIndex", QStringLiteral("red"), [](const ZRSettings& s) { return s.drawingColorIndex() == 0; }},
        {"zr_webcamWindowFrame", QStringLiteral("{{1, 2}, {-3, 4}}"),
         [](const ZRSettings& s) { return s.webcamWindowFrame() == QRectF(); }},
        {"zr_webcamWindowFrame", QStringLiteral("{{nan, 2}, {3, 4}}"),
         [](const ZRSettings& s) { return s.webcamWindowFrame() == QRectF(); }},
        {"zr_webcamWindowFrame", QStringLiteral("{{1, 2}}"),
         [](const ZRSettings& s) { return s.webcamWindowFrame() == QRectF(); }},
        {"zr_captureRegion", QStringLiteral("{\"displayId\": 10,"),
         [&](const ZRSettings& s) { return s.captureRegion() == defaultOnMain; }},
        {"zr_captureRegion", QStringLiteral(R"({"displayId": "ten", "presetType": 0})"),
         [&](const ZRSettings& s) { return s.captureRegion() == defaultOnMain; }},
        {"zr_captureRegion", QStringLiteral(R"({"displayId": -1, "presetType": 2})"),
         [&](const ZRSettings& s) { return s.captureRegion() == defaultOnMain; }},
        {"zr_captureRegion",
         QStringLiteral(R"({"displayId": 10, "presetType": 2, "windowFrame": "{{0, 0}, {-5, 5}}", "captureRegionFrame": "{{0, 0}, {5, 5}}"})"),
         [&](const ZRSettings& s) { return s.captureRegion() == defaultOnMain; }},
        {"zr_captureRegion", QStringLiteral(R"({"displayId": 10, "presetType": 2, "windowFrame": [0, 0, 5, 5]})"),
         [&](const ZRSettings& s) { return s.captureRegion() == defaultOnMain; }},
        {"zr_hotkeys", QStringLiteral("[1, 2]"), [](const ZRSettings& s) { return s.hotkeys().isEmpty(); }},
        {"zr_hotkeys", QStringLiteral("{"), [](const ZRSettings& s) { return s.hotkeys().isEmpty(); }},
        // Good entries survive the bad ones beside them.
        {"zr_hotkeys",
         QStringLiteral(R"({"0": {"keyCode": 70000, "modifierFlags": 0}, "1": {"keyCode": 12, "modifierFlags": 256},)"
                        R"( "x": {"keyCode": 1, "modifierFlags": 0}, "2": {"keyCode": 3}, "3": 7})"),
         [](const ZRSettings& s) { return s.hotkeys() == ZRHotkeyTable{{1, ZRHotkey{12, 256}}}; }},
    };
    for (const Case& c : cases) {
        // Without this, the bad value of an earlier key would still be in the file and add a
        // second log line to the next case.
        SetUp();
        store(QString::fromLatin1(c.key), c.text);
        // Opened after the store call, so that only the one load that follows is counted.
        TestSupport::LogCapture log;
        const ZRSettings s;
        EXPECT_TRUE(c.hasDefault(s)) << c.key << " = " << c.text.toStdString();
        const QStringList lines = log.lines();
        // Has to be an ASSERT: the checks below call lines.first(), which is invalid on an empty
        // list.
        ASSERT_EQ(lines.size(), 1) << c.key << " = " << c.text.toStdString() << "\n"
                                   << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.key))))
            << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("zr_error:"))) << lines.first().toStdString();
    }
}

// Shows where leniency ends: spacing, unquoted commas and a fractional index are accepted
// silently, while a value that makes no bool is logged and replaced.
TEST_F(ZRSettingsTest, HandEditedFileIsReadAsFarAsItMakesSense)
{
    // Written by hand, as a person editing the file would: unquoted commas, odd spacing,
    // an integer frame rate and a binary blob where a bool belongs.
    const QString path = ZRSettings::settingsFile();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    // QSettings splits a value at unquoted commas into a string list, so the rectangle arrives in
    // pieces that must be joined again before parsing. The doubled backslashes leave \0 and \x1 in
    // the file, a blob of two bytes.
    file.write("[General]\n"
               "zr_videoFrameRate=60\n"
               "zr_webcamWindowFrame={{100,200},{320, 240}}\n"
               "zr_captureCursor=false\n"
               "zr_playSound=@ByteArray(\\0\\x1)\n"
               "zr_drawingSizeIndex=2.9\n");
    // Closing flushes the text to disk; before that, the load below could see an empty or partial
    // file.
    file.close();
    TestSupport::LogCapture log;
    const ZRSettings s;
    EXPECT_EQ(s.videoFrameRate(), 60);
    EXPECT_EQ(s.webcamWindowFrame(), QRectF(100, 200, 320, 240));
    EXPECT_FALSE(s.captureCursor());
    EXPECT_FALSE(s.playSound());
    // 2.9 is cut to 2, not rounded to 3, and the single log line below belongs to another key.
    EXPECT_EQ(s.drawingSizeIndex(), 2);
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("\"zr_playSound\"")));
}

TEST_F(ZRSettingsTest, WebcamPositionIsKeptToEightBitsWithSign)
{
    // Only the low eight bits count, read as a signed number. 300 is 256 + 44 and gives 44, 128
    // turns into -128, 255 into -1 and 256 into 0. No value is rejected for being too large.
    const struct {
        qint64 stored;
        qint64 expected;
    } cases[] = {{4, 4}, {300, 44}, {-1, -1}, {127, 127}, {128, -128}, {255, -1}, {256, 0}};
    for (const auto& c : cases) {
        store(QStringLiteral("zr_webcamPosition"), c.stored);
        EXPECT_EQ(ZRSettings::Stored::webcamPosition(), c.expected) << c.stored;
        EXPECT_EQ(ZRSettings().webcamPosition(), c.expected) << c.stored;
    }
}

// A stored id counts only while a device of the right kind has it. Otherwise the default device is
// returned, or nullopt when there is none of that kind.
TEST_F(ZRSettingsTest, DeviceIdsFallBackToThePresentDefault)
{
    const struct {
        const char* label;
        std::optional<QString> stored;
        std::optional<QString> expected;
    } cases[] = {
        {"nothing stored", std::nullopt, QStringLiteral("sine")},
        {"present microphone", QStringLiteral("sine"), QStringLiteral("sine")},
        {"unplugged microphone", QStringLiteral("usb-mic-gone"), QStringLiteral("sine")},
        {"empty text", QString(), QStringLiteral("sine")},
    };
    for (const auto& c : cases) {
        SetUp();
        // Skipping the call leaves the key absent, which is a separate case from storing a text
        // that matches no device.
        if (c.stored)
            store(QStringLiteral("zr_audioDeviceId"), *c.stored);
        EXPECT_EQ(ZRSettings::Stored::audioDeviceId(), c.expected) << c.label;
    }
    // The test machine has no camera.
    store(QStringLiteral("zr_webcamDeviceId"), QStringLiteral("sine"));
    EXPECT_EQ(ZRSettings::Stored::webcamDeviceId(), std::nullopt) << "a microphone's id does not name a camera";
}

TEST_F(ZRSettingsTest, RectangleTextForm)
{
    // The third row needs more than six significant digits for 1234567.25 and exponents for the
    // very small and very large numbers, so a fixed or shortened number format would fail.
    const struct {
        QRectF rect;
        const char* text;
    } written[] = {
        {QRectF(), "{{0, 0}, {0, 0}}"},
        {QRectF(10.5, -20, 320, 240), "{{10.5, -20}, {320, 240}}"},
        {QRectF(0.1, 1e-7, 1234567.25, 1e20), "{{0.1, 1e-07}, {1234567.25, 1e+20}}"},
    };
    for (const auto& c : written) {
        EXPECT_EQ(ZRSettings::stringFromRect(c.rect), QString::fromLatin1(c.text));
        // QRectF compares with a small tolerance, so it is the text comparison above that pins the
        // exact digits.
        EXPECT_EQ(ZRSettings::rectFromString(QString::fromLatin1(c.text)), std::optional<QRectF>(c.rect)) << c.text;
    }
    // Spaces are allowed around braces, commas and numbers, which hand-edited files rely on.
    EXPECT_EQ(ZRSettings::rectFromString(QStringLiteral(" { {1 ,2} , {3,4} } ")), std::optional<QRectF>(QRectF(1, 2, 3, 4)));
    // Each text breaks one rule: four numbers, all finite, no negative width or height, both inner
    // brace pairs, and nothing after the end. A negative origin is fine, as the -20 above shows.
    for (const char* bad : {"", "{{1, 2}, {3}}", "{{a, 2}, {3, 4}}", "{{1, 2}, {-3, 4}}", "{{1, 2}, {3, -0.5}}",
                            "{{nan, 2}, {3, 4}}", "{{1, 2}, {inf, 4}}", "{{1, 2}, {3, 4}} x", "{1, 2, 3, 4}"})
        EXPECT_EQ(ZRSettings::rectFromString(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST_F(ZRSettingsTest, FixedTables)
{
    EXPECT_EQ(ZRSettings::lineSizes(), (QList<double>{4, 6, 8, 10}));
    // The table does not limit the setter: the round-trip test stores 29.97, which is not listed
    // here.
    EXPECT_EQ(ZRSettings::supportedVideoFrameRates(), (QList<double>{15, 20, 30, 50, 60}));
    EXPECT_EQ(ZRSettings::supportedVideoKbps(), (QList<qint64>{5000, 8000, 10000, 12000, 15000, 18000, 20000}));
    EXPECT_EQ(ZRSettings::supportedAudioSampleRates(), (QList<double>{22050, 44100}));
    const QList<QColor> colors = ZRSettings::lineColors();
    // The order matters, because the stored drawing colour is an index into this list; moving an
    // entry would change the colour users get for a saved index.
    const double rgb[][3] = {{1, 0, 0},   {0, 1, 1}, {0.5, 0, 0.5}, {0, 0, 1}, {0, 1, 0},
                             {1, 1, 0},   {1, 0.5, 0}, {2.0 / 3, 2.0 / 3, 2.0 / 3}, {0, 0, 0}, {1, 1, 1}};
    // Stops here on a wrong count, as the loop would otherwise index past the end of the list.
    ASSERT_EQ(colors.size(), 10);
    for (int i = 0; i < 10; ++i) {
        // QColor keeps 16 bits per channel, so 0.5 comes back as 32768 / 65535, about 0.500008.
        // The tolerance allows that but not an 8-bit value such as 128 / 255, about 0.502.
        EXPECT_NEAR(colors[i].redF(), rgb[i][0], 1e-4) << i;
        EXPECT_NEAR(colors[i].greenF(), rgb[i][1], 1e-4) << i;
        EXPECT_NEAR(colors[i].blueF(), rgb[i][2], 1e-4) << i;
        EXPECT_EQ(colors[i].alphaF(), 1.0) << i;
    }
}

TEST_F(ZRSettingsTest, SharedInstanceIsOneAndLivesInTheConfigDirectory)
{
    EXPECT_EQ(ZRSettings::sharedSettings(), ZRSettings::sharedSettings());
    // Relies on the test environment setting XDG_CONFIG_HOME; if unset, the expected path would
    // begin at the root directory.
    EXPECT_EQ(ZRSettings::settingsFile(), qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/io.zarkon.Zarkon/settings.ini"));
    ZRSettings s;
    s.setPlaySound(true);
    s.synchronize();
    // Reaches the file through StandardPaths instead of settingsFile(), so the two must agree on
    // the directory.
    EXPECT_TRUE(QFile::exists(StandardPaths::configDirectory() + QStringLiteral("/settings.ini")));
}
