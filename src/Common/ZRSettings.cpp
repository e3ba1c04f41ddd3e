/*
 * Loads, checks and saves the user's choices in one INI file. Every read goes through
 * storedText(), then through a typed reader that falls back to a default, and logs the key when a
 * value is present but unusable. The constructor copies the results into the members, the setters
 * change only those, and synchronize() writes them all back, so a change that is not followed by
 * synchronize() is lost at exit. The capture region and the hot keys travel as JSON text inside a
 * single key each, and rectangles as text that rectFromString() and stringFromRect() convert. The
 * device and region reads also ask the platform which devices and screens are present, so their
 * results can differ from what the file holds.
 */
#include "Common/ZRSettings.h"

#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/X11/Screen.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {
// These strings are the file format. Changing one makes the value stored under the old key read as
// absent, and its default applies without a log line.
const QString kShowCountdown = QStringLiteral("zr_showCountdownBeforeRecording");
const QString kScaleLocked = QStringLiteral("zr_captureRegionScaleLocked");
const QString kPlaySound = QStringLiteral("zr_playSound");
const QString kHideFloating = QStringLiteral("zr_hideFloatingWhenRecording");
const QString kExportDirectory = QStringLiteral("zr_exportDirectory");
const QString kLoginEnabled = QStringLiteral("zr_loginEnabled");
const QString kVideoFrameRate = QStringLiteral("zr_videoFrameRate");
const QString kVideoBitrate = QStringLiteral("zr_videoBitrate");
const QString kCaptureCursor = QStringLiteral("zr_captureCursor");
const QString kCaptureMouseClick = QStringLiteral("zr_captureMouseClick");
const QString kAudioSampleRate = QStringLiteral("zr_audioSampleRate");
const QString kAudioVolume = QStringLiteral("zr_audioVolume");
const QString kAudioDeviceId = QStringLiteral("zr_audioDeviceId");
const QString kWebcamDeviceId = QStringLiteral("zr_webcamDeviceId");
const QString kWebcamPosition = QStringLiteral("zr_webcamPosition");
const QString kWebcamVideoMirrored = QStringLiteral("zr_webcamVideoMirrored");
const QString kWebcamWindowFrame = QStringLiteral("zr_webcamWindowFrame");
const QString kDrawingColorIndex = QStringLiteral("zr_drawingColorIndex");
const QString kDrawingSizeIndex = QStringLiteral("zr_drawingSizeIndex");
const QString kCaptureRegion = QStringLiteral("zr_captureRegion");
const QString kHotkeys = QStringLiteral("zr_hotkeys");

// Field names inside the JSON texts, shared by the code that writes them and the code that reads
// them, so both sides stay in step.
const QString kDisplayId = QStringLiteral("displayId");
const QString kPresetType = QStringLiteral("presetType");
const QString kWindowFrame = QStringLiteral("windowFrame");
const QString kCaptureRegionFrame = QStringLiteral("captureRegionFrame");
const QString kKeyCode = QStringLiteral("keyCode");
const QString kModifierFlags = QStringLiteral("modifierFlags");

// Only logs; the caller must return the default itself.
void logBadValue(const QString& key, const QString& why)
{
    zrLogError("ZRSettings", QStringLiteral("unreadable value of \"%1\" (%2); using its default").arg(key, why));
}

// The stored text of a key, none when the key is absent. A hand-edited INI line with
// unquoted commas comes back from QSettings as a list; it is joined again.
std::optional<QString> storedText(const QString& key)
{
    QSettings store(ZRSettings::settingsFile(), QSettings::IniFormat);
    if (!store.contains(key))
        return std::nullopt;
    const QVariant value = store.value(key);
    // For example, an unquoted {{0, 0}, {10, 20}} is split at its three commas into four pieces.
    // Joining them gives a text that rectFromString() accepts, as it allows spaces around the
    // commas.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    // An empty string rather than none: the key is present, so the number, bool, rectangle and
    // JSON readers reject the text and log it instead of silently using the default.
    if (!value.canConvert<QString>())
        return QString();
    return value.toString();
}

bool readBool(const QString& key, bool defaultValue)
{
    const std::optional<QString> text = storedText(key);
    if (!text)
        return defaultValue;
    // Trimming and lower-casing let a hand-edited " TRUE " count as true. Words such as "yes" are
    // not known and give the default with a log line.
    const QString t = text->trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    logBadValue(key, QStringLiteral("not a bool: \"%1\"").arg(*text));
    return defaultValue;
}

// An integer number; a decimal fraction is dropped as an integer read of a number does.
std::optional<qint64> parseInteger(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok)
        return value;
    // Reached when the text is not a plain 64-bit integer: "30.7" gives 30, "-2.9" gives -2 and
    // "1e3" gives 1000.
    const double d = text.trimmed().toDouble(&ok);
    // The limits lie just inside the qint64 range of about 9.22e18, because converting a double
    // outside that range is undefined behaviour.
    if (ok && std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18)
        return static_cast<qint64>(d);
    return std::nullopt;
}

// Without a valid function every integer passes. A value that fails the check is replaced by the
// default, not moved to the nearest allowed one.
qint64 readInteger(const QString& key, qint64 defaultValue, bool (*valid)(qint64) = nullptr)
{
    const std::optional<QString> text = storedText(key);
    if (!text)
        return defaultValue;
    const std::optional<qint64> value = parseInteger(*text);
    if (!value || (valid && !valid(*value))) {
        logBadValue(key, QStringLiteral("not a usable integer: \"%1\"").arg(*text));
        return defaultValue;
    }
    return *value;
}

// Written as a double, read back as a single-precision float.
double readFloat(const QString& key, double defaultValue, bool (*valid)(double) = nullptr)
{
    const std::optional<QString> text = storedText(key);
    if (!text)
        return defaultValue;
    bool ok = false;
    // The check runs on the narrowed value. A stored 29.97 comes back as about 29.9699993, and
    // 1e-60 narrows to 0, which isPositive() then refuses.
    const float value = static_cast<float>(text->trimmed().toDouble(&ok));
    if (!ok || !std::isfinite(value) || (valid && !valid(value))) {
        logBadValue(key, QStringLiteral("not a usable number: \"%1\"").arg(*text));
        return defaultValue;
    }
    return value;
}

std::optional<QString> readString(const QString& key)
{
    // No check and no log: a present but empty value is returned as an empty string, which differs
    // from none.
    return storedText(key);
}

QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A JSON number that is a whole number within [minimum, maximum].
std::optional<qint64> jsonInteger(const QJsonValue& value, qint64 minimum, qint64 maximum)
{
    // An absent field arrives as an undefined value and fails here too, so callers need no
    // separate test for a missing key.
    if (!value.isDouble())
        return std::nullopt;
    const QVariant v = value.toVariant();
    qint64 result = 0;
    // Whole numbers that the JSON value keeps as 64-bit integers are taken directly, since a
    // double is exact only up to 2^53.
    if (v.typeId() == QMetaType::LongLong) {
        result = v.toLongLong();
    } else {
        const double d = value.toDouble();
        // A number held as a double must have no fraction: 2.5 is refused here, whereas
        // parseInteger() would cut it to 2.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18)
            return std::nullopt;
        result = static_cast<qint64>(d);
    }
    if (result < minimum || result > maximum)
        return std::nullopt;
    return result;
}

std::optional<QRectF> jsonRect(const QJsonObject& object, const QString& key)
{
    if (!object.contains(key))
        return QRectF(); // a record without the frame reads as all zero
    const QJsonValue value = object.value(key);
    // A frame that is present but not a string spoils the whole record, unlike one that is absent.
    if (!value.isString())
        return std::nullopt;
    return ZRSettings::rectFromString(value.toString());
}

std::optional<ZRCaptureRegion> captureRegionFromJson(const QString& text, QString* why)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // The range is that of quint32, so the cast below cannot change the id.
    const std::optional<qint64> displayId =
        jsonInteger(object.value(kDisplayId), 0, std::numeric_limits<quint32>::max());
    const std::optional<qint64> presetType = jsonInteger(object.value(kPresetType), std::numeric_limits<qint64>::min(),
                                                         std::numeric_limits<qint64>::max());
    const std::optional<QRectF> windowFrame = jsonRect(object, kWindowFrame);
    const std::optional<QRectF> captureRegionFrame = jsonRect(object, kCaptureRegionFrame);
    // One unusable field rejects the record as a whole; no half-filled region is returned. Only
    // the two frames may be absent, while displayId and presetType are required.
    if (!displayId || !presetType || !windowFrame || !captureRegionFrame) {
        *why = QStringLiteral("a field is missing or of the wrong type");
        return std::nullopt;
    }
    ZRCaptureRegion region;
    region.displayId = static_cast<quint32>(*displayId);
    region.presetType = *presetType;
    region.windowFrame = *windowFrame;
    region.captureRegionFrame = *captureRegionFrame;
    return region;
}

// Counterpart of captureRegionFromJson(): frames go in as text because jsonRect() accepts only
// strings.
QString captureRegionToJson(const ZRCaptureRegion& region)
{
    QJsonObject object;
    object.insert(kDisplayId, static_cast<qint64>(region.displayId));
    object.insert(kPresetType, region.presetType);
    object.insert(kWindowFrame, ZRSettings::stringFromRect(region.windowFrame));
    object.insert(kCaptureRegionFrame, ZRSettings::stringFromRect(region.captureRegionFrame));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString hotkeysToJson(const ZRHotkeyTable& table)
{
    QJsonObject object;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        QJsonObject entry;
        entry.insert(kKeyCode, static_cast<qint64>(it.value().keyCode));
        // Modifier masks use the low bits only; beyond 63 bits a JSON integer cannot go.
        entry.insert(kModifierFlags, static_cast<qint64>(it.value().modifierFlags & 0x7fffffffffffffffULL));
        // JSON object keys must be strings, so the type number is written in decimal and parsed
        // back in Stored::hotkeys().
        object.insert(QString::number(it.key()), entry);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool isPositive(double value)
{
    return value > 0;
}

bool isPositiveInteger(qint64 value)
{
    return value > 0;
}

bool isUnitInterval(double value)
{
    // Both ends are allowed, so silence (0) and full volume (1) are valid.
    return value >= 0 && value <= 1;
}

// Gives the id of a device that is present now, not simply the stored one. The constructor keeps
// this result, so the next synchronize() writes the fallback's id over that of a device that was
// unplugged.
std::optional<QString> deviceId(const QString& key, CaptureMediaType type)
{
    const std::optional<QString> stored = readString(key);
    if (stored && !stored->isEmpty()) {
        const std::optional<CaptureDevice> device = CaptureDevice::deviceWithUniqueID(*stored);
        // A microphone's id must not pick a camera, nor the other way round.
        if (device && device->mediaType() == type)
            return *stored;
    }
    // Reached when the id is absent, empty, unknown or of the other media type. None is returned
    // only if there is no default device either.
    if (const std::optional<CaptureDevice> fallback = CaptureDevice::defaultDeviceWithMediaType(type))
        return fallback->uniqueID();
    return std::nullopt;
}
} // namespace

ZRSettings* ZRSettings::sharedSettings()
{
    // The language guarantees that one thread runs this initialisation. The object is never
    // deleted, so the pointer stays valid while other static objects are destroyed at exit.
    static ZRSettings* const instance = new ZRSettings();
    return instance;
}

// Each accessor opens the store by itself, and the device and region ones query the platform, so
// capture devices and screens must be available for query when the first instance is made.
ZRSettings::ZRSettings()
{
    m_showCountdownBeforeRecording = Stored::showCountdown();
    m_captureRegionScaleLocked = Stored::scaleLocked();
    m_playSound = Stored::playSound();
    m_hideFloatingWhenRecording = Stored::hideFloatingWhenRecording();
    m_exportDirectory = Stored::exportDirectory();
    m_loginEnabled = Stored::loginEnabled();
    m_videoFrameRate = Stored::videoFrameRate();
    m_videoBitrate = Stored::videoBitrate();
    m_captureCursor = Stored::captureCursor();
    m_captureMouseClick = Stored::captureMouseClick();
    m_audioSampleRate = Stored::audioSampleRate();
    m_audioVolume = Stored::audioVolume();
    m_audioDeviceId = Stored::audioDeviceId();
    m_webcamDeviceId = Stored::webcamDeviceId();
    // The stored number passes through qint8 on its way here: 200 becomes -56 and stays -56 in the
    // 64-bit member.
    m_webcamPosition = Stored::webcamPosition(); // widened with sign
    m_webcamVideoMirrored = Stored::webcamVideoMirrored();
    m_webcamWindowFrame = Stored::webcamWindowFrame();
    m_drawingColorIndex = Stored::drawingColorIndex();
    m_drawingSizeIndex = Stored::drawingSizeIndex();
    m_captureRegion = Stored::captureRegion();
    m_hotkeys.clear();
    const ZRHotkeyTable stored = Stored::hotkeys();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        m_hotkeys.insert(it.key(), it.value());
}

// Writes unchanged values too, so after a save the file holds explicit defaults, and a text that
// could not be read at load is replaced by the default used in its place.
void ZRSettings::synchronize()
{
    StandardPaths::ensureDirectory(StandardPaths::configDirectory());
    QSettings store(settingsFile(), QSettings::IniFormat);
    store.setValue(kShowCountdown, m_showCountdownBeforeRecording);
    store.setValue(kScaleLocked, m_captureRegionScaleLocked);
    store.setValue(kPlaySound, m_playSound);
    store.setValue(kHideFloating, m_hideFloatingWhenRecording);
    store.setValue(kLoginEnabled, m_loginEnabled);
    store.setValue(kVideoBitrate, m_videoBitrate);
    store.setValue(kVideoFrameRate, numberText(m_videoFrameRate));
    store.setValue(kAudioSampleRate, numberText(m_audioSampleRate));
    store.setValue(kAudioVolume, numberText(m_audioVolume));
    // None is stored as a missing key, so the next read looks for the default device again.
    if (m_audioDeviceId)
        store.setValue(kAudioDeviceId, *m_audioDeviceId);
    else
        store.remove(kAudioDeviceId);
    if (m_webcamDeviceId)
        store.setValue(kWebcamDeviceId, *m_webcamDeviceId);
    else
        store.remove(kWebcamDeviceId);
    store.setValue(kWebcamPosition, m_webcamPosition);
    store.setValue(kWebcamVideoMirrored, m_webcamVideoMirrored);
    store.setValue(kWebcamWindowFrame, stringFromRect(m_webcamWindowFrame));
    store.setValue(kCaptureCursor, m_captureCursor);
    store.setValue(kCaptureMouseClick, m_captureMouseClick);
    store.setValue(kDrawingSizeIndex, m_drawingSizeIndex);
    store.setValue(kDrawingColorIndex, m_drawingColorIndex);
    // Removing the key matters here: an empty string would read back as a path that is set but
    // empty, because readString() returns it as it is.
    if (m_exportDirectory)
        store.setValue(kExportDirectory, *m_exportDirectory);
    else
        store.remove(kExportDirectory);
    store.setValue(kCaptureRegion, captureRegionToJson(m_captureRegion));
    store.setValue(kHotkeys, hotkeysToJson(m_hotkeys));
    // setValue() only changes values in memory. Write errors show in status() after sync(), so the
    // test must follow it.
    store.sync();
    if (store.status() != QSettings::NoError)
        zrLogError(__func__, QStringLiteral("cannot write the settings file %1").arg(settingsFile()));
}

bool ZRSettings::Stored::showCountdown()
{
    return readBool(kShowCountdown, false);
}

bool ZRSettings::Stored::scaleLocked()
{
    return readBool(kScaleLocked, false);
}

bool ZRSettings::Stored::playSound()
{
    return readBool(kPlaySound, false);
}

bool ZRSettings::Stored::hideFloatingWhenRecording()
{
    return readBool(kHideFloating, false);
}

std::optional<QString> ZRSettings::Stored::exportDirectory()
{
    // The path is returned as stored; whether the directory exists is not checked here.
    return readString(kExportDirectory);
}

bool ZRSettings::Stored::loginEnabled()
{
    return readBool(kLoginEnabled, false);
}

double ZRSettings::Stored::videoFrameRate()
{
    // Zero and negative rates are refused. Other rates pass even when supportedVideoFrameRates()
    // does not list them, such as 24.
    return readFloat(kVideoFrameRate, 30, isPositive);
}

qint64 ZRSettings::Stored::videoBitrate()
{
    // Only the sign is checked: 7000 is returned although supportedVideoKbps() has no such entry.
    return readInteger(kVideoBitrate, 8000, isPositiveInteger);
}

bool ZRSettings::Stored::captureCursor()
{
    return readBool(kCaptureCursor, true);
}

bool ZRSettings::Stored::captureMouseClick()
{
    return readBool(kCaptureMouseClick, true);
}

double ZRSettings::Stored::audioSampleRate()
{
    return readFloat(kAudioSampleRate, 44100, isPositive);
}

double ZRSettings::Stored::audioVolume()
{
    // A stored 1.5 is logged and read as 1.0 because that is the default, and so is -0.2; neither
    // is clamped.
    return readFloat(kAudioVolume, 1.0, isUnitInterval);
}

std::optional<QString> ZRSettings::Stored::audioDeviceId()
{
    return deviceId(kAudioDeviceId, CaptureMediaType::Audio);
}

std::optional<QString> ZRSettings::Stored::webcamDeviceId()
{
    return deviceId(kWebcamDeviceId, CaptureMediaType::Video);
}

// The cast keeps the low 8 bits: 300 is 256 + 44. The fallback 4 has the same number as
// ZRWebcamPositionBottomRight.
qint8 ZRSettings::Stored::webcamPosition()
{
    // Kept to 8 bits as the store's reader always did: 300 comes back as 44.
    return static_cast<qint8>(readInteger(kWebcamPosition, 4));
}

bool ZRSettings::Stored::webcamVideoMirrored()
{
    return readBool(kWebcamVideoMirrored, false);
}

QRectF ZRSettings::Stored::webcamWindowFrame()
{
    // Absent and unreadable both give the all-zero rectangle, but only the unreadable one is
    // logged.
    const std::optional<QString> text = storedText(kWebcamWindowFrame);
    if (!text)
        return QRectF();
    const std::optional<QRectF> rect = rectFromString(*text);
    if (!rect) {
        logBadValue(kWebcamWindowFrame, QStringLiteral("not a rectangle: \"%1\"").arg(*text));
        return QRectF();
    }
    return *rect;
}

qint64 ZRSettings::Stored::drawingColorIndex()
{
    // The position of a colour in lineColors(), so 0, the default, is red. The number is returned
    // without being compared with the length of that table.
    return readInteger(kDrawingColorIndex, 0);
}

qint64 ZRSettings::Stored::drawingSizeIndex()
{
    return readInteger(kDrawingSizeIndex, 0);
}

ZRCaptureRegion ZRSettings::Stored::captureRegion()
{
    // 1. Nothing stored.
    const std::optional<QString> text = storedText(kCaptureRegion);
    if (!text)
        return defaultCaptureRegion();
    // 2. Decode; a display that is gone gives the default region.
    QString why;
    const std::optional<ZRCaptureRegion> stored = captureRegionFromJson(*text, &why);
    if (!stored) {
        logBadValue(kCaptureRegion, why);
        return defaultCaptureRegion();
    }
    // No log line here: the record is readable, and a disconnected display is a normal event.
    if (!Screen::screen(stored->displayId))
        return defaultCaptureRegion();
    // 3. A full-screen record that covers the main screen exactly stays as it is.
    const std::optional<Screen> main = Screen::mainScreen();
    const QRectF mainFrame = main ? main->frame() : QRectF();
    // For example, a type 0 record of 1920 x 1080 keeps its type while the main screen's frame is
    // the same. Once that screen runs at 2560 x 1440, the record reopens as type 2 and still
    // covers 1920 x 1080. A type 1 record becomes type 2 in every case.
    if (stored->presetType == 0 && stored->captureRegionFrame == mainFrame)
        return *stored;
    // 4. Everything else reopens as a custom region of the same place and size.
    ZRCaptureRegion region;
    region.displayId = stored->displayId;
    region.presetType = 2;
    region.windowFrame = stored->windowFrame;
    region.captureRegionFrame = stored->captureRegionFrame;
    return region;
}

ZRHotkeyTable ZRSettings::Stored::hotkeys()
{
    // Absent or unreadable text leaves this table empty, which means no hot keys at all; there are
    // no built-in ones.
    ZRHotkeyTable table;
    const std::optional<QString> text = storedText(kHotkeys);
    if (!text)
        return table;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        logBadValue(kHotkeys, QStringLiteral("not a JSON object"));
        return table;
    }
    const QJsonObject object = document.object();
    QStringList skipped;
    // Entries stand alone: a bad one is skipped and the others are kept, unlike the capture
    // region, where one bad field discards the record.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        bool typeOk = false;
        // Any integer is taken as a type, so an entry with a number outside ZRHotKeyType survives
        // a load and a save.
        const qint64 type = it.key().toLongLong(&typeOk);
        // A value that is not an object becomes an empty one here, so the lookups below are
        // harmless and simply find nothing.
        const QJsonObject entry = it.value().toObject();
        // The limit of 65535 protects the cast to quint16: 65536 is skipped instead of turning
        // into key code 0.
        const std::optional<qint64> keyCode = jsonInteger(entry.value(kKeyCode), 0, std::numeric_limits<quint16>::max());
        // The upper limit matches the 63-bit mask applied in hotkeysToJson(), so every mask
        // written there can be read back.
        const std::optional<qint64> flags =
            jsonInteger(entry.value(kModifierFlags), 0, std::numeric_limits<qint64>::max());
        if (!typeOk || !it.value().isObject() || !keyCode || !flags) {
            skipped << it.key();
            continue;
        }
        table.insert(type, ZRHotkey{static_cast<quint16>(*keyCode), static_cast<quint64>(*flags)});
    }
    // All skipped keys share one log line.
    if (!skipped.isEmpty())
        logBadValue(kHotkeys, QStringLiteral("entries skipped: %1").arg(skipped.join(QStringLiteral(", "))));
    return table;
}

ZRCaptureRegion ZRSettings::defaultCaptureRegion()
{
    // 1. F := the main screen's frame.
    const std::optional<Screen> main = Screen::mainScreen();
    // Without a main screen the frame is all zero, and so are both rectangles and the display id
    // below.
    const QRectF f = main ? main->frame() : QRectF();
    // 2. R := F inset by a quarter of its width and height.
    const double dx = f.width() / 4;
    const double dy = f.height() / 4;
    // Taking a quarter off each side leaves half of each dimension: a 1920 x 1080 screen at the
    // origin gives dx 480, dy 270 and a region of 960 x 540 at (480, 270).
    const QRectF r(f.x() + dx, f.y() + dy, f.width() - 2 * dx, f.height() - 2 * dy);
    // 3.
    ZRCaptureRegion region;
    region.displayId = main ? main->displayId() : 0;
    region.presetType = 2;
    region.windowFrame = r;
    region.captureRegionFrame = r;
    return region;
}

// The settings file stores a position in this list, not a size, so inserting or reordering entries
// changes what existing files select. New sizes belong at the end.
QList<double> ZRSettings::lineSizes()
{
    return {4, 6, 8, 10};
}

// Stored by position as well, so the order must stay fixed and new colours go last.
QList<QColor> ZRSettings::lineColors()
{
    return {
        QColor::fromRgbF(1, 0, 0),                               // red
        QColor::fromRgbF(0, 1, 1),                               // cyan
        QColor::fromRgbF(0.5f, 0, 0.5f),                         // purple
        QColor::fromRgbF(0, 0, 1),                               // blue
        QColor::fromRgbF(0, 1, 0),                               // green
        QColor::fromRgbF(1, 1, 0),                               // yellow
        QColor::fromRgbF(1, 0.5f, 0),                            // orange
        QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f), // light grey
        QColor::fromRgbF(0, 0, 0),                               // black
        QColor::fromRgbF(1, 1, 1),                               // white
    };
}

// A list of choices, not a filter: the stored rate is not compared with it. The default rate of 30
// must stay in it to remain selectable.
QList<double> ZRSettings::supportedVideoFrameRates()
{
    return {15, 20, 30, 50, 60};
}

QList<qint64> ZRSettings::supportedVideoKbps()
{
    return {5000, 8000, 10000, 12000, 15000, 18000, 20000};
}

QList<double> ZRSettings::supportedAudioSampleRates()
{
    return {22050, 44100};
}

// For example, a rectangle at (0, 0) of 10.5 x 20 becomes "{{0, 0}, {10.5, 20}}".
// QString::number() ignores the user's locale, so a decimal comma can never mix with the
// separators.
QString ZRSettings::stringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(numberText(rect.x()), numberText(rect.y()), numberText(rect.width()), numberText(rect.height()));
}

std::optional<QRectF> ZRSettings::rectFromString(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*\{\s*\{\s*(\S+?)\s*,\s*(\S+?)\s*\}\s*,\s*\{\s*(\S+?)\s*,\s*(\S+?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = match.captured(i + 1).toDouble(&ok);
        if (!ok || !std::isfinite(v[i]))
            return std::nullopt;
    }
    // Zero sizes pass, which lets the all-zero rectangle of a webcam window that never moved
    // survive a save and a load.
    if (v[2] < 0 || v[3] < 0)
        return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

// Both storedText() and synchronize() take the path from here, so reads and writes meet in the
// same file.
QString ZRSettings::settingsFile()
{
    return StandardPaths::configDirectory() + QStringLiteral("/settings.ini");
}
