#pragma once
// Real X input and screen read-back for the control tests, on the window tests' XTest and
// root-window helpers. Main thread only. Positions are root-window pixels.
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

namespace ControlsInput {
void movePointer(const QPoint& position);
void pressButton();
void releaseButton();
void click(const QPoint& position);
// Types printable ASCII text as key presses.
void typeText(const QString& text);
// Taps a key (an X keysym such as XK_BackSpace) with modifiers held (XK_Control_L, ...).
void tapKey(unsigned long keysym, const QList<unsigned long>& modifiers = {});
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
