#pragma once
// The three menus of the panel's settings buttons, built afresh each time they open from
// what is there now: displays and their presets, microphones with the volume slider,
// cameras (one held by another program shown unavailable) and the five webcam positions;
// current choices ticked. Every item calls the
// panel controller. Main thread; the caller owns the returned menu.
#include <QList>
#include <QMenu>
#include <memory>

class CaptureDevice;
class ZRFloatingPanelController;

namespace ZRCaptureSourceMenus {
std::unique_ptr<QMenu> screenMenu(ZRFloatingPanelController* panel);
std::unique_ptr<QMenu> audioMenu(ZRFloatingPanelController* panel);
std::unique_ptr<QMenu> webcamMenu(ZRFloatingPanelController* panel);

// Microphones as the menu lists them: the server's default first, then the others in the
// server's order.
QList<CaptureDevice> microphonesDefaultFirst();
// Whether the sound server answers (the audio menu says so when it does not).
bool soundServerIsRunning();

// The slider's range (0 to 2) in steps of 1/100.
constexpr int kVolumeSliderSteps = 200;
} // namespace ZRCaptureSourceMenus
