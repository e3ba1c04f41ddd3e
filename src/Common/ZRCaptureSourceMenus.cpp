/*
 * Builds the menus that choose what is recorded: a display preset or free region, a microphone and
 * its volume, a camera and its position. Each builder reads the available sources and the current
 * choices once and ties its items to calls on the panel controller, so an open menu does not
 * follow later changes. The panel is also the context object of each connection, which ends the
 * connection when the panel is destroyed.
 */
#include "Common/ZRCaptureSourceMenus.h"

#include "Common/ScreenRecordPreset.h"
#include "Common/ScreenRecordPresetMgr.h"
#include "Common/ZRFloatingPanelController.h"
#include "Common/ZRRecordController.h"
#include "Platform/Audio/PulseConnection.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/X11/Screen.h"

#include <QSlider>
#include <QWidgetAction>
#include <cmath>

namespace {
QString localized(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

void addPresetItems(QMenu* menu, const ScreenRecordPresetList& presets, ZRFloatingPanelController* panel)
{
    // Without a current preset no item is ticked.
    const auto current = panel->recordController()->screenRecordPreset();
    for (const auto& preset : presets) {
        QAction* item = menu->addAction(preset->name());
        item->setCheckable(true);
        // The very preset object that is current, not an equal one.
        item->setChecked(current && preset.get() == current.get());
        // The lambda keeps its own copy of the preset pointer, because the loop variable is gone
        // by the time the item is triggered.
        QObject::connect(item, &QAction::triggered, panel, [panel, preset] { panel->screenRegion(preset); });
    }
}

// Presets directly for fewer than two displays, else one submenu per display in the
// order of `displays`.
void addPresetsByDisplay(QMenu* menu, const ScreenRecordPresetMap& presets, const QList<quint32>& displays,
                         ZRFloatingPanelController* panel)
{
    // With a single entry a level of submenus would offer no choice. An empty map leaves the menu
    // empty.
    if (presets.size() < 2) {
        if (!presets.isEmpty())
            addPresetItems(menu, presets.first(), panel);
        return;
    }
    int number = 0;
    for (quint32 displayId : displays) {
        // Counted for named displays as well, so the number is the position in the list: if only
        // the second display lacks a name, it is titled with 2, not 1.
        ++number;
        const auto screen = Screen::screen(displayId);
        QString name = screen ? screen->displayName().value_or(QString()) : QString();
        // A display without a product name still needs a title a person can pick.
        if (name.isEmpty())
            name = localized("IDS_DISPLAY_NUMBER").arg(number);
        QMenu* displayMenu = menu->addMenu(name);
        // A display without an entry in this map gets an empty list and so an empty submenu.
        addPresetItems(displayMenu, presets.value(displayId), panel);
    }
}
} // namespace

std::unique_ptr<QMenu> ZRCaptureSourceMenus::screenMenu(ZRFloatingPanelController* panel)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("screenMenu"));
    auto* manager = ScreenRecordPresetMgr::defaultManager();
    const ScreenRecordPresetMap fullscreen = manager->fullscreenPresets();
    // The displays of the full-screen map serve both submenus, so order and numbering agree
    // between them.
    const QList<quint32> displays = fullscreen.keys();
    // 1.
    QMenu* full = menu->addMenu(localized("IDS_FULL_SCREEN"));
    full->setObjectName(QStringLiteral("fullScreenMenu"));
    addPresetsByDisplay(full, fullscreen, displays, panel);
    // 2.
    QMenu* fixed = menu->addMenu(localized("IDS_FIXED_REGION"));
    fixed->setObjectName(QStringLiteral("fixedRegionMenu"));
    addPresetsByDisplay(fixed, manager->fixRegionPresets(), displays, panel);
    // 3.
    menu->addSeparator();
    // 4. Never ticked.
    QAction* custom = menu->addAction(localized("IDS_CUSTOM_REGION"));
    // Null in place of a preset asks for a region of the user's own choice.
    QObject::connect(custom, &QAction::triggered, panel, [panel] { panel->screenRegion(nullptr); });
    return menu;
}

QList<CaptureDevice> ZRCaptureSourceMenus::microphonesDefaultFirst()
{
    QList<CaptureDevice> devices = ZRRecordController::devicesWithMediaType(CaptureMediaType::Audio);
    const auto fallback = ZRRecordController::defaultDeviceWithMediaType(CaptureMediaType::Audio);
    if (fallback) {
        const qsizetype at = devices.indexOf(*fallback);
        // Position 0 is already right and -1 means the default is not in the list; both leave the
        // order alone. Otherwise the rest keep their order: A, B, C with default C becomes C, A,
        // B.
        if (at > 0)
            devices.move(at, 0);
    }
    return devices;
}

bool ZRCaptureSourceMenus::soundServerIsRunning()
{
    PulseConnection& pulse = PulseConnection::shared();
    if (!pulse.lockedContext())
        return false;
    // Pairs with the successful lockedContext above; the failing path returns without an unlock.
    pulse.unlock();
    return true;
}

std::unique_ptr<QMenu> ZRCaptureSourceMenus::audioMenu(ZRFloatingPanelController* panel)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("audioMenu"));
    ZRRecordController* controller = panel->recordController();
    // 1.
    menu->addAction(localized("IDS_AUDIO_VOLUME"))->setEnabled(false); // a title, no action
    // 2. A 160 x 16 view holding the slider at (20, 0), 120 x 16.
    auto* holder = new QWidget(menu.get());
    holder->setFixedSize(160, 16);
    auto* slider = new QSlider(Qt::Horizontal, holder);
    slider->setObjectName(QStringLiteral("volumeSlider"));
    slider->setAccessibleName(localized("IDS_AUDIO_VOLUME"));
    slider->setGeometry(20, 0, 120, 16);
    slider->setRange(0, kVolumeSliderSteps);
    // Volume 1.0 lies at step 100, the middle of the slider. Rounding is needed because 0.29 * 100
    // comes out just below 29 in binary and truncation would show 28.
    slider->setValue(static_cast<int>(std::lround(controller->audioVolume() * (kVolumeSliderSteps / 2))));
    // Connected only after setValue, so placing the slider does not report a volume change to the
    // panel.
    QObject::connect(slider, &QSlider::valueChanged, panel, [panel](int value) {
        // The division must be done in doubles: step 150 gives 1.5, where integer division would
        // give 1.
        panel->audioVolume(static_cast<double>(value) / (kVolumeSliderSteps / 2));
    });
    auto* sliderItem = new QWidgetAction(menu.get());
    // The action takes ownership of the holder, and the slider goes with it as the holder's child.
    sliderItem->setDefaultWidget(holder);
    menu->addAction(sliderItem);
    // 3.
    menu->addSeparator();
    // 4.
    if (!soundServerIsRunning()) {
        QAction* none = menu->addAction(localized("IDS_NO_SOUND_SERVER"));
        none->setEnabled(false);
        // The title and the volume slider stay in the menu; only the microphone list is replaced
        // by the notice.
        return menu;
    }
    for (const CaptureDevice& device : microphonesDefaultFirst()) {
        QAction* item = menu->addAction(device.localizedName());
        item->setCheckable(true);
        item->setChecked(device.uniqueID() == controller->audioDeviceId());
        // The device is captured by value, since the list it comes from ends with the loop.
        QObject::connect(item, &QAction::triggered, panel, [panel, device] { panel->selecteAudioDevice(device); });
    }
    return menu;
}

std::unique_ptr<QMenu> ZRCaptureSourceMenus::webcamMenu(ZRFloatingPanelController* panel)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("webcamMenu"));
    ZRRecordController* controller = panel->recordController();
    // 1.
    const QList<CaptureDevice> cameras = ZRRecordController::devicesWithMediaType(CaptureMediaType::Video);
    bool chosenListed = false;
    for (const CaptureDevice& device : cameras) {
        // Held by another program: it cannot be opened now, and says so (one we use ourselves
        // is not held: its captures share our stream).
        const bool busy = device.isInUseByAnotherApplication();
        QAction* item = menu->addAction(busy ? localized("IDS_CAMERA_UNAVAILABLE").arg(device.localizedName()) : device.localizedName());
        item->setEnabled(!busy);
        item->setCheckable(true);
        item->setChecked(device.uniqueID() == controller->webcamDeviceId());
        // A chosen camera that is busy also counts as listed, so it keeps its ticked but disabled
        // item and gets no second entry below.
        chosenListed = chosenListed || item->isChecked();
        QObject::connect(item, &QAction::triggered, panel, [panel, device] { panel->selectWebcamDevice(device); });
    }
    // The chosen camera is gone (unplugged, or never there): said so, rather than a silent
    // menu that ticks nothing.
    if (!controller->webcamDeviceId().isEmpty() && !chosenListed) {
        // With no device in the list to ask for a name, the stored id stands in the text.
        QAction* gone = menu->addAction(localized("IDS_CAMERA_UNAVAILABLE").arg(controller->webcamDeviceId()));
        gone->setObjectName(QStringLiteral("unavailableCamera"));
        gone->setCheckable(true);
        gone->setChecked(true);
        gone->setEnabled(false);
    } else if (cameras.isEmpty()) {
        // Shown only when no camera is chosen: a chosen one that is missing already has its own
        // line above, even if the list is empty.
        menu->addAction(localized("IDS_NO_CAMERA"))->setEnabled(false);
    }
    // 2.
    menu->addSeparator();
    // 3. The positions, in their order; none ticked.
    QMenu* positions = menu->addMenu(localized("IDS_WEBCAM_POSITION"));
    positions->setObjectName(QStringLiteral("webcamPositionMenu"));
    // The index in this array is the tag sent to the panel, from 0 for the center to 4 for the
    // bottom right. Reordering the titles would send the wrong position, and the loop bound below
    // must match their count.
    const char* titles[] = {"IDS_WEBCAM_POSITION_CENTER", "IDS_WEBCAM_POSITION_TOPLEFT", "IDS_WEBCAM_POSITION_TOPRIGHT",
                            "IDS_WEBCAM_POSITION_BOTTOMLEFT", "IDS_WEBCAM_POSITION_BOTTOMRIGHT"};
    for (int tag = 0; tag < 5; ++tag) {
        QAction* item = positions->addAction(localized(titles[tag]));
        item->setData(tag);
        QObject::connect(item, &QAction::triggered, panel, [panel, tag] { panel->webcamPosition(tag); });
    }
    return menu;
}
