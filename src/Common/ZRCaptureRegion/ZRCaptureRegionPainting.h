#pragma once
// Drawing shared by the selection overlay and the region frame: the accent blue, the
// labels' fonts and the dark size label, and the flip from the views' y-up coordinates
// to the painter's y-down ones. Main thread (fonts and painting).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace ZRCaptureRegionPainting {

// Red 0.059, green 0.718, blue 0.961, alpha 0.8.
QColor accentColor();
// The system font at `points` (1 point = 1 pixel at scale 1).
QFont systemFont(double points);
// A y-up rectangle of a view `viewHeight` high as the painter's y-down rectangle.
QRectF toPainter(const QRectF& rect, double viewHeight);
// The measured size of one line of `text`.
QSizeF textSize(const QString& text, const QFont& font);
// "%ld X %ld" label: a rounded rectangle (radius 1) of 50 % black with white centred text
// in the system font of size 11. `painterRect` is already in painter coordinates.
void drawSizeLabel(QPainter& painter, const QRectF& painterRect, const QString& text);
QFont sizeLabelFont();

// A named host image, or a plain stand-in of `fallbackSize` drawn by `name` when the host
// has none (so the frame keeps its handles even without the host's images).
QImage namedImageOrStandIn(const QString& name, const QSize& fallbackSize);

} // namespace ZRCaptureRegionPainting
