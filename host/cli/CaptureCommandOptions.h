// What the record and screenshot commands share: the display and region from their
// options. Main thread.
#pragma once
#include <QRectF>
#include <QString>
#include <optional>

namespace CaptureCommandOptions {

struct CaptureTarget {
    quint32 displayId = 0;
    // Display coordinates in points, origin at the display's bottom-left corner; none for
    // the whole display.
    std::optional<QRectF> captureRect;
};

// An X display must be there (the capture and the controller's windows need it).
bool checkDisplay(QString* error);
// --display ID (empty: the main display) and --region X,Y,W,H in pixels from the display's
// top-left corner (empty: the whole display). The region must lie inside the display.
bool resolveCaptureTarget(const QString& displayText, const QString& regionText, CaptureTarget* target, QString* error);

} // namespace CaptureCommandOptions
