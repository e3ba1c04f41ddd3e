#pragma once
// The floating panel's controls and where they sit: one build() that makes every outlet
// inside the panel window, named as the controller knows them (object names too, so tools
// and tests find them). Sizes in points, top-left origin of the panel. Main thread; the
// widgets belong to the window.
#include <QLabel>
#include <QWidget>

class ZRAudioLevelIndicator;
class ZRHighlightButton;
class ZRNumericTextField;
class ZROnOffButton;
class ZRPushButton;
class ZRRoundBackgroundView;
class ZRStateButton;

struct ZRFloatingPanelLayout {
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 90;          // palette closed
    static constexpr int kHeightWithPalette = 170;
    static constexpr int kPaletteHeight = kHeightWithPalette - kHeight;
    static constexpr int kCornerRadius = 10;

    ZRRoundBackgroundView* backgroundView = nullptr;
    QLabel* titleField = nullptr;
    QWidget* recordStoppedView = nullptr;
    QWidget* videoRecordingView = nullptr;
    QWidget* audioRecordingView = nullptr;
    QWidget* paintView = nullptr;

    // The screen and camera toggles show their off state faded (state buttons).
    ZRStateButton* screenButn = nullptr;
    ZRHighlightButton* screenSettingButn = nullptr;
    ZROnOffButton* micButn = nullptr;
    ZRHighlightButton* micSettingButn = nullptr;
    ZRStateButton* webCamButn = nullptr;
    ZRHighlightButton* webCamSettingButn = nullptr;
    ZRNumericTextField* widthTextField = nullptr;
    ZRNumericTextField* heightTextField = nullptr;
    ZRStateButton* lockScaleButn = nullptr;
    ZRHighlightButton* captureButn = nullptr;
    ZRHighlightButton* recordButn = nullptr;
    ZRHighlightButton* mediaButn = nullptr;
    ZRHighlightButton* preferenceButn = nullptr;
    ZRPushButton* backButn = nullptr;

    QLabel* recordingStateLabel = nullptr;
    ZRAudioLevelIndicator* audioLevelIndicator = nullptr;
    ZRHighlightButton* captureRecordingButn = nullptr;
    ZRStateButton* pauseRecordingButn = nullptr;
    ZRHighlightButton* stopButn = nullptr;
    ZROnOffButton* drawButn = nullptr;

    QLabel* recordingAudioStateLabel = nullptr;
    ZRAudioLevelIndicator* recordAudioLevelIndicator = nullptr;
    ZRStateButton* pauseAudioRecordingButn = nullptr;
    ZRHighlightButton* stopAudioButn = nullptr;

    // Makes every control inside `window` (sized kWidth x kHeightWithPalette inside).
    void build(QWidget* window);
};
