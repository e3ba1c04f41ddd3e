/*
 * Builds the panel's whole widget tree in one pass and keeps a pointer to each control, so the
 * controller can wire and update them later. Every widget hangs below the background view, which
 * is a child of the window passed in; Qt therefore deletes them with that window, and the stored
 * pointers own nothing. The small helper functions give controls of one kind the same look and set
 * the object name, geometry and, where there is one, the accessible name. Coordinates here are
 * relative to the parent, in pixels from the top left with y down, unlike the controller's y-up
 * global space. No signals are connected and nothing is shown or hidden here.
 */
#include "Common/ZRFloatingPanelLayout.h"

#include "Common/CoreUI/ZRAudioLevelIndicator.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZROnOffButton.h"
#include "Common/CoreUI/ZRRoundBackgroundView.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Platform/Foundation/HostResources.h"

namespace {
QString localized(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

// Button must have a constructor taking the parent and a setImage that accepts what imageNamed
// returns. The caller names the type, as in iconButton<ZRStateButton>, and gets that type back
// without a cast.
template <class Button>
Button* iconButton(QWidget* parent, const char* name, const char* image, const QRect& geometry,
                   const QString& accessibleName)
{
    auto* button = new Button(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setImage(HostResources::imageNamed(QString::fromLatin1(image)));
    button->setGeometry(geometry);
    button->setAccessibleName(accessibleName);
    // Keys reach a focused button; a click never leaves the focus on it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Fixed-width digits keep the time from shifting as it counts. At 22 pixels a DejaVu Sans Mono
// character is about 13 wide, so the eight of "HH:MM:SS" need roughly 106 of the 124 pixels given
// by the callers.
QLabel* timeLabel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    QFont font = label->font();
    font.setPixelSize(22);
    // The hint matters when the family named next is not installed: Qt then looks for another
    // monospaced font.
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    return label;
}

ZRAudioLevelIndicator* meter(QWidget* parent, const char* name, const QRect& geometry, int tickMarks)
{
    auto* indicator = new ZRAudioLevelIndicator(parent);
    indicator->setObjectName(QString::fromLatin1(name));
    indicator->setGeometry(geometry);
    // The 0 to 10 range fits the controller's levelIndicatorValue, 10 x 10^(0.05 x level): 0 dB
    // gives 10, -20 dB gives 1. Change the scale in both places or the meter reads wrong.
    indicator->setMinValue(0.0);
    indicator->setMaxValue(10.0);
    indicator->setNumberOfTickMarks(tickMarks);
    indicator->setAccessibleName(localized("IDS_AUDIO_LEVEL"));
    return indicator;
}

ZRNumericTextField* sizeField(QWidget* parent, const char* name, const QRect& geometry, const QString& accessibleName)
{
    auto* field = new ZRNumericTextField(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(geometry);
    field->setAlignment(Qt::AlignCenter);
    field->setAccessibleName(accessibleName);
    // The QLineEdit selector also matches subclasses, so the rule applies as long as the field
    // derives from QLineEdit.
    field->setStyleSheet(QStringLiteral(
        "QLineEdit { color: white; background: rgba(0, 0, 0, 60); border: 1px solid rgba(255, 255, 255, 110);"
        " border-radius: 3px; selection-background-color: rgb(78, 186, 235); }"));
    return field;
}

QWidget* contentView(QWidget* parent, const char* name)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(name));
    // All three content views take this same strip, y 26 to 86, so just one should be visible at a
    // time. Among overlapping siblings the one created last lies on top.
    view->setGeometry(0, 26, ZRFloatingPanelLayout::kWidth, 60);
    return view;
}
} // namespace

// Call it once, before the window is shown: a second call would add another set of widgets and
// overwrite the pointers, and children added to a visible parent stay hidden until shown
// themselves.
void ZRFloatingPanelLayout::build(QWidget* window)
{
    backgroundView = new ZRRoundBackgroundView(window);
    backgroundView->setObjectName(QStringLiteral("backgroundView"));
    backgroundView->setGeometry(0, 0, kWidth, kHeight);

    titleField = new QLabel(backgroundView);
    titleField->setObjectName(QStringLiteral("titleField"));
    titleField->setGeometry(12, 5, 200, 18);
    QFont titleFont = titleField->font();
    titleFont.setPixelSize(12);
    titleFont.setBold(true);
    titleField->setFont(titleFont);
    titleField->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 220); background: transparent;"));
    // Clicks on the title drag the panel like the background.
    titleField->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The title bar buttons are placed from the right edge, so they follow a change of kWidth:
    // preferenceButn ends 10 pixels from it, with mediaButn 4 pixels to its left.
    mediaButn = iconButton<ZRHighlightButton>(backgroundView, "mediaButn", "icon_media", {kWidth - 54, 4, 20, 20},
                                              localized("IDS_MEDIA_MANAGER"));
    preferenceButn = iconButton<ZRHighlightButton>(backgroundView, "preferenceButn", "icon_preference",
                                                   {kWidth - 30, 4, 20, 20}, localized("IDS_PREFERENCE"));
    // Made without iconButton, so it gets no image, accessible name or Tab-only focus policy here.
    backButn = new ZRPushButton(backgroundView);
    backButn->setObjectName(QStringLiteral("backButn"));
    backButn->setGeometry(kWidth - 110, 6, 50, 16);

    // Nothing recorded: sources, size, screenshot, record.
    recordStoppedView = contentView(backgroundView, "recordStoppedView");
    QWidget* stopped = recordStoppedView;
    // Each source is a 32-pixel toggle with its 14-pixel settings arrow directly against it, then
    // a gap of 6. The step is thus 52: toggles at x 10, 62 and 114, arrows at 42, 94 and 146.
    screenButn = iconButton<ZRStateButton>(stopped, "screenButn", "icon_screen", {10, 12, 32, 32}, localized("IDS_SCREEN"));
    screenSettingButn = iconButton<ZRHighlightButton>(stopped, "screenSettingButn", "icon_setting_arrow",
                                                      {42, 22, 14, 14}, localized("IDS_SCREEN_SETTINGS"));
    micButn = iconButton<ZROnOffButton>(stopped, "micButn", "icon_mic", {62, 12, 32, 32}, localized("IDS_MIC"));
    micSettingButn = iconButton<ZRHighlightButton>(stopped, "micSettingButn", "icon_setting_arrow", {94, 22, 14, 14},
                                                   localized("IDS_AUDIO_SETTINGS"));
    webCamButn = iconButton<ZRStateButton>(stopped, "webCamButn", "icon_webcam", {114, 12, 32, 32}, localized("IDS_WEBCAM"));
    webCamSettingButn = iconButton<ZRHighlightButton>(stopped, "webCamSettingButn", "icon_setting_arrow",
                                                      {146, 22, 14, 14}, localized("IDS_WEBCAM_SETTINGS"));
    // The lock sits between the two fields with 3 pixels on either side: 170 to 218, 221 to 239,
    // 242 to 290. Different heights share the centre line y 28, for example 16 + 12 and 19 + 9.
    widthTextField = sizeField(stopped, "widthTextField", {170, 16, 48, 24}, localized("IDS_CAPTURE_WIDTH"));
    lockScaleButn = iconButton<ZRStateButton>(stopped, "lockScaleButn", "icon_unlock", {221, 19, 18, 18},
                                              localized("IDS_SCALE_LOCKED"));
    heightTextField = sizeField(stopped, "heightTextField", {242, 16, 48, 24}, localized("IDS_CAPTURE_HEIGHT"));
    captureButn = iconButton<ZRHighlightButton>(stopped, "captureButn", "icon_capture", {302, 12, 32, 32},
                                                localized("IDS_SCREEN_CAPTURE"));
    // This row reaches furthest right, to x 388; a kWidth below that would clip the button.
    recordButn = iconButton<ZRHighlightButton>(stopped, "recordButn", "icon_record", {348, 8, 40, 40}, localized("IDS_RECORD"));

    // A video (screen or camera) being recorded.
    videoRecordingView = contentView(backgroundView, "videoRecordingView");
    QWidget* video = videoRecordingView;
    recordingStateLabel = timeLabel(video, "recordingStateLabel", {14, 12, 124, 34});
    audioLevelIndicator = meter(video, "audioLevelIndicator", {144, 8, 10, 44}, 1);
    // The four buttons of this row stand 46 pixels apart, at x 172, 218, 264 and 310.
    pauseRecordingButn = iconButton<ZRStateButton>(video, "pauseRecordingButn", "icon_pause", {172, 12, 32, 32},
                                                   localized("IDS_PAUSE_RESUME"));
    stopButn = iconButton<ZRHighlightButton>(video, "stopButn", "icon_stop", {218, 12, 32, 32}, localized("IDS_STOP"));
    captureRecordingButn = iconButton<ZRHighlightButton>(video, "captureRecordingButn", "icon_capture",
                                                         {264, 12, 32, 32}, localized("IDS_SCREEN_CAPTURE"));
    drawButn = iconButton<ZROnOffButton>(video, "drawButn", "icon_draw", {310, 12, 32, 32}, localized("IDS_DRAW"));

    // A sound-only recording.
    audioRecordingView = contentView(backgroundView, "audioRecordingView");
    QWidget* audio = audioRecordingView;
    // Positions repeat those of the video row, but the widgets are separate: time, level and pause
    // state set on one row do not appear on the other.
    recordingAudioStateLabel = timeLabel(audio, "recordingAudioStateLabel", {14, 12, 124, 34});
    recordAudioLevelIndicator = meter(audio, "recordAudioLevelIndicator", {144, 8, 10, 44}, 0);
    pauseAudioRecordingButn = iconButton<ZRStateButton>(audio, "pauseAudioRecordingButn", "icon_pause",
                                                        {172, 12, 32, 32}, localized("IDS_PAUSE_RESUME"));
    stopAudioButn = iconButton<ZRHighlightButton>(audio, "stopAudioButn", "icon_stop", {218, 12, 32, 32}, localized("IDS_STOP"));

    // Below the controls: the annotation palette's place.
    paintView = new QWidget(backgroundView);
    paintView->setObjectName(QStringLiteral("paintView"));
    // It starts at the bottom edge of the background view, and Qt clips children to their parent,
    // so the palette stays out of sight until that view grows to kHeight + kPaletteHeight.
    paintView->setGeometry(0, kHeight, kWidth, kPaletteHeight);
}
