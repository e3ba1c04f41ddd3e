/*
 * Works out which recording presets fit each display and keeps them in two maps by display id. The
 * static functions make fresh lists from the display's current size and can be used without a
 * manager. The manager runs them for every screen when it is constructed and again on reload().
 * Full-screen presets are chosen by pixel size, as they scale the whole picture, while fixed
 * regions are chosen by size in points.
 */
#include "ScreenRecordPresetMgr.h"

#include "Platform/Capture/CaptureSessionPreset.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/X11/Screen.h"

namespace {
// "%@ (%d x %d)". One pass, so a "%2" inside a translated label stays as it is.
QString sizedName(const QString& label, int width, int height)
{
    return QStringLiteral("%1 (%2 x %3)").arg(label, QString::number(width), QString::number(height));
}

std::shared_ptr<ScreenRecordPreset> makePreset(quint32 displayId, const QString& name, ScreenRecordPresetType type,
                                               const QString& capturePreset, QSizeF outputSize)
{
    return std::make_shared<ScreenRecordPreset>(displayId, name, type, capturePreset, outputSize);
}
} // namespace

ScreenRecordPresetMgr* ScreenRecordPresetMgr::defaultManager()
{
    // The screens are read during the first call. Displays connected or changed later show up in
    // the maps only after reload().
    static ScreenRecordPresetMgr* manager = new ScreenRecordPresetMgr; // C++ guarantees a once-only start
    return manager;
}

// Entries run from full size down to VGA. A display of 1440 x 900 points with a scale of 2 has
// 2880 x 1800 pixels and gets all four; one of 1366 x 768 at scale 1 misses 1080P and gets three.
ScreenRecordPresetList ScreenRecordPresetMgr::fullScreenRecordPresets(quint32 displayId)
{
    // 1. The display's pixel size: frame points times the backing scale.
    double pw = 0;
    double ph = 0;
    // Without such a display both sizes stay 0, which leaves a 0 x 0 full-size entry and VGA, the
    // two that are added without a size check.
    if (const std::optional<Screen> screen = Screen::screen(displayId)) {
        pw = screen->frame().width() * screen->backingScaleFactor();
        ph = screen->frame().height() * screen->backingScaleFactor();
    }
    ScreenRecordPresetList presets;
    // 2. Full size: truncated in the name, exact in the output size.
    presets.append(makePreset(displayId,
                              sizedName(HostResources::localizedString(QStringLiteral("IDS_FULL_SCREEN_FULL_SIZE")),
                                        int(pw), int(ph)),
                              ScreenRecordPresetTypeFullScreen, CaptureSessionPresetHigh, QSizeF(pw, ph)));
    // 3.
    if (pw >= 1920 && ph >= 1080)
        presets.append(makePreset(displayId, sizedName(QStringLiteral("1080P"), 1920, 1080),
                                  ScreenRecordPresetTypeFullScreen, CaptureSessionPresetHigh, QSizeF(1920, 1080)));
    // 4.
    if (pw >= 1280 && ph >= 720)
        presets.append(makePreset(displayId, QStringLiteral("720P (1280 x 720)"), ScreenRecordPresetTypeFullScreen,
                                  CaptureSessionPreset1280x720, QSizeF(1280, 720)));
    // 5.
    presets.append(makePreset(displayId, QStringLiteral("VGA (640 x 480)"), ScreenRecordPresetTypeFullScreen,
                              CaptureSessionPreset640x480, QSizeF(640, 480)));
    return presets;
}

// Compares points, so the 1440 x 900 display with scale 2 gets no 1080P region here although its
// pixels would allow one: it gets 720P and 480P. The 480P entry is added whatever the size, so the
// list is never empty.
ScreenRecordPresetList ScreenRecordPresetMgr::fixRegionRecordPresets(quint32 displayId)
{
    // 1. Points, without the backing scale.
    double w = 0;
    double h = 0;
    if (const std::optional<Screen> screen = Screen::screen(displayId)) {
        w = screen->frame().width();
        h = screen->frame().height();
    }
    ScreenRecordPresetList presets;
    // 2.
    if (w >= 1920 && h >= 1080)
        presets.append(makePreset(displayId, sizedName(QStringLiteral("1080P"), 1920, 1080),
                                  ScreenRecordPresetTypeFixRegion, CaptureSessionPresetHigh, QSizeF(1920, 1080)));
    // 3.
    if (w >= 1280 && h >= 720)
        presets.append(makePreset(displayId, QStringLiteral("720P (1280 x 720)"), ScreenRecordPresetTypeFixRegion,
                                  CaptureSessionPreset1280x720, QSizeF(1280, 720)));
    // 4. The 960 x 540 quality preset, for an 854 x 480 picture.
    presets.append(makePreset(displayId, QStringLiteral("480P (854 x 480)"), ScreenRecordPresetTypeFixRegion,
                              CaptureSessionPreset960x540, QSizeF(854, 480)));
    return presets;
}

std::shared_ptr<ScreenRecordPreset> ScreenRecordPresetMgr::customRegionRecordPreset()
{
    // Display 0 and size 0 x 0 are only starting values; the recording controller sets the real
    // ones on the shared preset.
    return makePreset(0, QStringLiteral("Custom Region"), ScreenRecordPresetTypeCustomRegion, CaptureSessionPresetHigh,
                      QSizeF(0, 0));
}

ScreenRecordPresetMgr::ScreenRecordPresetMgr()
{
    buildMaps();
    // Made here and not in buildMaps(), so reload() leaves the object alone and everyone sharing
    // it keeps seeing the same preset.
    m_customRegionPreset = customRegionRecordPreset();
}

void ScreenRecordPresetMgr::reload()
{
    // Inserting replaces only the ids that are still present, so without clearing first the lists
    // of a disconnected display would remain. Presets someone still holds live on through their
    // shared pointers, but the new lists contain new objects.
    m_fullscreenPresets.clear();
    m_fixRegionPresets.clear();
    buildMaps();
}

void ScreenRecordPresetMgr::buildMaps()
{
    // Both maps get an entry for the same ids, so a display found in one is also in the other
    // after a build.
    for (const Screen& screen : Screen::screens()) {
        m_fullscreenPresets.insert(screen.displayId(), fullScreenRecordPresets(screen.displayId()));
        m_fixRegionPresets.insert(screen.displayId(), fixRegionRecordPresets(screen.displayId()));
    }
}
