#pragma once
// Builds, for every connected display, its full-screen and fixed-region presets, and
// keeps the one custom-region preset. One shared manager for the process (never
// destroyed); main thread only. Lists are keyed by display id and keep their order:
// entry 0 of a full-screen list is the display's default preset.
#include "Common/ScreenRecordPreset.h"

#include <QList>
#include <QMap>
#include <memory>

using ScreenRecordPresetList = QList<std::shared_ptr<ScreenRecordPreset>>;
using ScreenRecordPresetMap = QMap<quint32, ScreenRecordPresetList>;

class ScreenRecordPresetMgr {
public:
    // The shared manager, built on first use from the screens present then. Never null.
    static ScreenRecordPresetMgr* defaultManager();

    // New lists for a display (an unknown id counts as a 0 x 0 display).
    static ScreenRecordPresetList fullScreenRecordPresets(quint32 displayId);
    static ScreenRecordPresetList fixRegionRecordPresets(quint32 displayId);
    static std::shared_ptr<ScreenRecordPreset> customRegionRecordPreset();

    // Builds both maps for the current screen list and a new custom-region preset.
    ScreenRecordPresetMgr();

    ScreenRecordPresetMap fullscreenPresets() const { return m_fullscreenPresets; }
    void setFullscreenPresets(const ScreenRecordPresetMap& presets) { m_fullscreenPresets = presets; }
    ScreenRecordPresetMap fixRegionPresets() const { return m_fixRegionPresets; }
    void setFixRegionPresets(const ScreenRecordPresetMap& presets) { m_fixRegionPresets = presets; }
    std::shared_ptr<ScreenRecordPreset> customRegionPreset() const { return m_customRegionPreset; }
    void setCustomRegionPreset(std::shared_ptr<ScreenRecordPreset> preset) { m_customRegionPreset = std::move(preset); }

    // Empties both maps and rebuilds them for the current screens; the custom preset stays.
    void reload();

private:
    void buildMaps();

    ScreenRecordPresetMap m_fullscreenPresets;
    ScreenRecordPresetMap m_fixRegionPresets;
    std::shared_ptr<ScreenRecordPreset> m_customRegionPreset;
};
