// The interactive region choice of `zarkon select` and `zarkon record --select`: the
// selection overlay on every display (or one), waited for on the main loop. Main thread;
// needs a QApplication on an X display.
#pragma once
#include "CaptureCommandOptions.h"

#include <QRect>
#include <QString>
#include <optional>

namespace RegionPicker {

struct Choice {
    CaptureCommandOptions::CaptureTarget target; // points, from the display's bottom-left corner
    QRect pixels;                                // the same region in pixels from the display's top-left corner
};

enum class Outcome { Chosen, Cancelled, Failed };

// Runs the overlay until a region is chosen or Escape cancels it. `displayId` limits it to
// one display. On Failed, *error says why.
Outcome pick(std::optional<quint32> displayId, Choice* choice, QString* error);

// "DISPLAY X,Y,W,H" as `zarkon record --display DISPLAY --region X,Y,W,H` takes it.
QString describe(const Choice& choice);

} // namespace RegionPicker
