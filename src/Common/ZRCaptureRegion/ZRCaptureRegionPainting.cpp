/*
 * Supplies the colour, fonts, coordinate flip, size label and handle images that the frame's view
 * and window draw with. A label is measured with textSize in sizeLabelFont, placed by the caller
 * in y-up coordinates, flipped by toPainter and then drawn, so measuring and drawing must keep
 * using the same font. The functions keep no state between calls.
 */
#include "Common/ZRCaptureRegion/ZRCaptureRegionPainting.h"

#include "Platform/Foundation/HostResources.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace ZRCaptureRegionPainting {

QColor accentColor()
{
    return QColor::fromRgbF(0.059f, 0.718f, 0.961f, 0.8f);
}

QFont systemFont(double points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A pixel size keeps the text independent of the screen's DPI setting.
    font.setPixelSize(qRound(points));
    return font;
}

QRectF toPainter(const QRectF& rect, double viewHeight)
{
    // The flip is its own inverse. In a view 132 high, a 16-high rectangle at y = 4 lands at 132 -
    // 4 - 16 = 112.
    return QRectF(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

QSizeF textSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

QFont sizeLabelFont()
{
    return systemFont(11);
}

void drawSizeLabel(QPainter& painter, const QRectF& painterRect, const QString& text)
{
    // Save and restore keep the label's pen, font and antialiasing from leaking into what the
    // caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(painterRect, 1, 1);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.5f));
    painter.setPen(Qt::white);
    painter.setFont(sizeLabelFont());
    painter.drawText(painterRect, Qt::AlignCenter, text);
    painter.restore();
}

QImage namedImageOrStandIn(const QString& name, const QSize& fallbackSize)
{
    QImage image = HostResources::imageNamed(name);
    if (!image.isNull())
        return image;
    image = QImage(fallbackSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared first; a name matched by no branch
    // below comes back fully transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor white(255, 255, 255, 230);
    const int w = fallbackSize.width(), h = fallbackSize.height();
    const int band = 4; // corner marks stay inside the frame's margin
    if (name == QLatin1String("icon_lefttop")) {
        p.fillRect(0, 0, w, band, white);
        p.fillRect(0, 0, band, h, white);
    } else if (name == QLatin1String("icon_righttop")) {
        p.fillRect(0, 0, w, band, white);
        p.fillRect(w - band, 0, band, h, white);
    } else if (name == QLatin1String("icon_leftbottom")) {
        p.fillRect(0, h - band, w, band, white);
        p.fillRect(0, 0, band, h, white);
    } else if (name == QLatin1String("icon_rightbottom")) {
        p.fillRect(0, h - band, w, band, white);
        p.fillRect(w - band, 0, band, h, white);
    } else if (name == QLatin1String("icon_dragCross")) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(white, 3, Qt::SolidLine, Qt::RoundCap));
        // The 8-pixel inset makes the arms run from 8 to 40 in a 48 x 48 image.
        p.drawLine(QPointF(w / 2.0, 8), QPointF(w / 2.0, h - 8));
        p.drawLine(QPointF(8, h / 2.0), QPointF(w - 8, h / 2.0));
    } else if (name == QLatin1String("icon_resize") || name == QLatin1String("cursor_resize")) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(white, 2));
        p.drawLine(QPointF(2, h - 2), QPointF(w - 2, 2));
        p.drawLine(QPointF(w / 2.0, h - 2), QPointF(w - 2, h / 2.0));
    }
    return image;
}

} // namespace ZRCaptureRegionPainting
