#pragma once
// The persistent settings store: every user choice that survives a restart, kept in
// QSettings (INI) at StandardPaths::configDirectory() + "/settings.ini" under "zr_" keys.
// The shared instance holds working copies (setters never write); the static
// ZRSettings::Stored accessors read the file at the moment of the call and apply the
// defaults; synchronize() writes every working copy back and flushes. Main thread only;
// only the creation of the shared instance is guarded.
//
// Stored forms: bools "true"/"false"; integers in decimal; doubles in their shortest
// round-trip decimal form; rectangles as "{{x, y}, {w, h}}" (numbers written like %g, but
// with as many digits as reading back the same double needs); the capture-region record and
// the hot-key table as JSON text (see ZRCaptureRegion and ZRHotkeyTable). A stored value that
// cannot be read (wrong type, unreadable JSON, NaN, negative rectangle size) counts as absent:
// its default applies and one log line names the key.
#include <QColor>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <optional>

// The last capture region. JSON form:
// {"displayId": 1, "presetType": 2, "windowFrame": "{{x, y}, {w, h}}", "captureRegionFrame": "{{...}}"}
struct ZRCaptureRegion {
    quint32 displayId = 0;    // the display that holds the region
    qint64 presetType = 2;    // 0 full screen, 1 fixed region, 2 custom region
    QRectF windowFrame;       // the frame window, global screen space (bottom-left, y up, points)
    QRectF captureRegionFrame; // the captured area in the display's own coordinates
    bool operator==(const ZRCaptureRegion& other) const = default;
};

// One hot key: a virtual key code and the keyboard modifier mask, in the recorder field's numbering.
struct ZRHotkey {
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    bool operator==(const ZRHotkey& other) const = default;
};

// Hot-key type (0 start, 1 stop, 2 pause or resume, 3 screenshot) -> hot key. JSON form:
// {"0": {"keyCode": 12, "modifierFlags": 1048576}, ...}; keys are the type numbers in decimal.
using ZRHotkeyTable = QMap<qint64, ZRHotkey>;

class ZRSettings {
public:
    // The shared instance, filled from the Stored accessors on first use. Never null, never destroyed.
    static ZRSettings* sharedSettings();

    // Fills a new instance from the Stored accessors (the process uses sharedSettings(); tests make their own).
    ZRSettings();

    // --- working copies -------------------------------------------------------------------
    bool showCountdownBeforeRecording() const { return m_showCountdownBeforeRecording; }
    void setShowCountdownBeforeRecording(bool value) { m_showCountdownBeforeRecording = value; }
    bool captureRegionScaleLocked() const { return m_captureRegionScaleLocked; }
    void setCaptureRegionScaleLocked(bool value) { m_captureRegionScaleLocked = value; }
    bool playSound() const { return m_playSound; }
    void setPlaySound(bool value) { m_playSound = value; }
    bool hideFloatingWhenRecording() const { return m_hideFloatingWhenRecording; }
    void setHideFloatingWhenRecording(bool value) { m_hideFloatingWhenRecording = value; }
    // A directory path, or none.
    std::optional<QString> exportDirectory() const { return m_exportDirectory; }
    void setExportDirectory(const std::optional<QString>& value) { m_exportDirectory = value; }
    bool loginEnabled() const { return m_loginEnabled; }
    void setLoginEnabled(bool value) { m_loginEnabled = value; }
    double videoFrameRate() const { return m_videoFrameRate; } // frames per second
    void setVideoFrameRate(double value) { m_videoFrameRate = value; }
    qint64 videoBitrate() const { return m_videoBitrate; } // kilobits per second
    void setVideoBitrate(qint64 value) { m_videoBitrate = value; }
    bool captureCursor() const { return m_captureCursor; }
    void setCaptureCursor(bool value) { m_captureCursor = value; }
    bool captureMouseClick() const { return m_captureMouseClick; }
    void setCaptureMouseClick(bool value) { m_captureMouseClick = value; }
    double audioSampleRate() const { return m_audioSampleRate; } // hertz
    void setAudioSampleRate(double value) { m_audioSampleRate = value; }
    double audioVolume() const { return m_audioVolume; } // 0.0 to 1.0
    void setAudioVolume(double value) { m_audioVolume = value; }
    // Unique identifiers of the microphone and the camera, or none.
    std::optional<QString> audioDeviceId() const { return m_audioDeviceId; }
    void setAudioDeviceId(const std::optional<QString>& value) { m_audioDeviceId = value; }
    std::optional<QString> webcamDeviceId() const { return m_webcamDeviceId; }
    void setWebcamDeviceId(const std::optional<QString>& value) { m_webcamDeviceId = value; }
    qint64 webcamPosition() const { return m_webcamPosition; }
    void setWebcamPosition(qint64 value) { m_webcamPosition = value; }
    bool webcamVideoMirrored() const { return m_webcamVideoMirrored; }
    void setWebcamVideoMirrored(bool value) { m_webcamVideoMirrored = value; }
    // Global screen space; all zero until the webcam window has moved once.
    QRectF webcamWindowFrame() const { return m_webcamWindowFrame; }
    void setWebcamWindowFrame(const QRectF& value) { m_webcamWindowFrame = value; }
    qint64 drawingColorIndex() const { return m_drawingColorIndex; } // into lineColors()
    void setDrawingColorIndex(qint64 value) { m_drawingColorIndex = value; }
    qint64 drawingSizeIndex() const { return m_drawingSizeIndex; } // into lineSizes()
    void setDrawingSizeIndex(qint64 value) { m_drawingSizeIndex = value; }
    // Mutable in place: captureRegion().displayId = ...
    ZRCaptureRegion& captureRegion() { return m_captureRegion; }
    const ZRCaptureRegion& captureRegion() const { return m_captureRegion; }
    void setCaptureRegion(const ZRCaptureRegion& value) { m_captureRegion = value; }
    // Mutable in place: hotkeys()[type] = ZRHotkey{...}; hotkeys().remove(type).
    ZRHotkeyTable& hotkeys() { return m_hotkeys; }
    const ZRHotkeyTable& hotkeys() const { return m_hotkeys; }
    void setHotkeys(const ZRHotkeyTable& value) { m_hotkeys = value; }

    // Writes every working copy to the store, then flushes it to disk.
    void synchronize();

    // --- reads of the store at call time, with defaults --------------------------------------
    struct Stored {
        static bool showCountdown();             // "zr_showCountdownBeforeRecording", false
        static bool scaleLocked();               // "zr_captureRegionScaleLocked", false
        static bool playSound();                 // "zr_playSound", false
        static bool hideFloatingWhenRecording(); // "zr_hideFloatingWhenRecording", false
        static std::optional<QString> exportDirectory(); // "zr_exportDirectory", none
        static bool loginEnabled();              // "zr_loginEnabled", false
        static double videoFrameRate();          // "zr_videoFrameRate", read through float, 30
        static qint64 videoBitrate();            // "zr_videoBitrate", 8000
        static bool captureCursor();             // "zr_captureCursor", true
        static bool captureMouseClick();         // "zr_captureMouseClick", true
        static double audioSampleRate();         // "zr_audioSampleRate", read through float, 44100
        static double audioVolume();             // "zr_audioVolume", read through float, 1.0
        // The stored id when a microphone (camera) with exactly that id is present, else the
        // default device's id, else none.
        static std::optional<QString> audioDeviceId(); // "zr_audioDeviceId"
        static std::optional<QString> webcamDeviceId(); // "zr_webcamDeviceId"
        static qint8 webcamPosition();           // "zr_webcamPosition" kept to 8 bits (300 -> 44), 4
        static bool webcamVideoMirrored();       // "zr_webcamVideoMirrored", false
        static QRectF webcamWindowFrame();       // "zr_webcamWindowFrame", all zero
        static qint64 drawingColorIndex();       // "zr_drawingColorIndex", 0
        static qint64 drawingSizeIndex();        // "zr_drawingSizeIndex", 0
        // "zr_captureRegion": defaultCaptureRegion() when absent, unreadable or on a display
        // that is gone; type 0 only when its capture frame equals the main screen's frame,
        // otherwise reopened as type 2 with the same frames.
        static ZRCaptureRegion captureRegion();
        static ZRHotkeyTable hotkeys();          // "zr_hotkeys", empty
    };

    // The centred half-size rectangle of the main screen (all zero without one), type 2.
    static ZRCaptureRegion defaultCaptureRegion();

    // --- fixed tables ----------------------------------------------------------------------
    static QList<double> lineSizes();  // points: 4, 6, 8, 10
    static QList<QColor> lineColors(); // red, cyan, purple, blue, green, yellow, orange, light grey, black, white
    static QList<double> supportedVideoFrameRates();  // 15, 20, 30, 50, 60
    static QList<qint64> supportedVideoKbps();        // 5000, 8000, 10000, 12000, 15000, 18000, 20000
    static QList<double> supportedAudioSampleRates(); // 22050, 44100

    // --- text forms shared with other stores -------------------------------------------------
    // "{{x, y}, {w, h}}".
    static QString stringFromRect(const QRectF& rect);
    // Parses the form above (spaces optional); none for anything else, NaN or a negative size.
    static std::optional<QRectF> rectFromString(const QString& text);
    // The settings file.
    static QString settingsFile();

private:
    bool m_showCountdownBeforeRecording = false;
    bool m_captureRegionScaleLocked = false;
    bool m_playSound = false;
    bool m_hideFloatingWhenRecording = false;
    std::optional<QString> m_exportDirectory;
    bool m_loginEnabled = false;
    double m_videoFrameRate = 30;
    qint64 m_videoBitrate = 8000;
    bool m_captureCursor = true;
    bool m_captureMouseClick = true;
    double m_audioSampleRate = 44100;
    double m_audioVolume = 1.0;
    std::optional<QString> m_audioDeviceId;
    std::optional<QString> m_webcamDeviceId;
    qint64 m_webcamPosition = 4;
    bool m_webcamVideoMirrored = false;
    QRectF m_webcamWindowFrame;
    qint64 m_drawingColorIndex = 0;
    qint64 m_drawingSizeIndex = 0;
    ZRCaptureRegion m_captureRegion;
    ZRHotkeyTable m_hotkeys;
};
