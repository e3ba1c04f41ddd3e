#pragma once
// Still images of a display for screenshots. Main thread (it reads the X server through the
// display layer). Holds nothing between calls.
#include <QImage>
#include <QRectF>

class ScreenCaptureService {
public:
    // Region type 0: `rect` of the display (points, the display's own top-left-origin space);
    // 1: the whole display. A null image when no display has the id or nothing could be taken.
    QImage captureScreen(quint32 displayId, qint64 captureRegionType, const QRectF& rect) const;
};
