#pragma once
// Real X input and screen read-back for the control tests: the pointer and keyboard are
// driven with xdotool (XTest), the screen is read from the root window. Main thread only.
// Positions are root-window pixels.
#include <QImage>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

namespace ControlsInput {
void movePointer(const QPoint& position);
void pressButton();
void releaseButton();
void click(const QPoint& position);
// Types text as key presses; `keys` are xdotool key names such as "ctrl+v" or "BackSpace".
void typeText(const QString& text);
void tapKeys(const QString& keys);
// Shows `window` and waits until it is on screen and active.
bool showAndActivate(QWidget* window);
// The root-window pixel under the centre of `widget` (or `local` inside it).
QPoint screenPoint(QWidget* widget, QPoint local = QPoint(-1, -1));
QImage grabScreen();
QColor screenPixel(const QPoint& position);
// Waits, processing events, until the screen pixel is within `tolerance` of `colour`.
bool waitForScreenColor(const QPoint& position, const QColor& colour, int tolerance = 3, int timeoutMs = 3000);
bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000);
void settle(int milliseconds = 100);
// The widget's own rendering sampled back to one pixel per point, so that pixel checks
// hold on a display of any scale.
QImage renderedPerPoint(QWidget* widget);
} // namespace ControlsInput
