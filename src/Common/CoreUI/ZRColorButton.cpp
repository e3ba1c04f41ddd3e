/*
 * Paints a colour swatch in layers: the colour, a grey frame, then a white border when the button
 * is on or hovered. The on state is kept by the base class and the hover flag here; a change to
 * either asks for a repaint.
 */
#include "Common/CoreUI/ZRColorButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// The light-grey frame's width: fixed, so that no other drawing can change it.
constexpr qreal kFrameLineWidth = 1.0;
constexpr qreal kBorderLineWidth = 2.0;
} // namespace

ZRColorButton::ZRColorButton(QWidget* parent)
    : ZRPushButton(parent)
{
    // A virtual call in a constructor runs this class's own version, so a subclass override is not
    // reached from here.
    setState(ZRButtonStateOff);
}

void ZRColorButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ZRColorButton::setState(int state)
{
    ZRPushButton::setState(state);
    update();
}

void ZRColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // In a 20 x 20 button the colour covers 2 to 18 on both axes, and the frame's line is centred
    // on 1 and 19.
    painter.fillRect(bounds.adjusted(2, 2, -2, -2), m_color);
    painter.setPen(QPen(QColor::fromRgbF(0.667, 0.667, 0.667), kFrameLineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds.adjusted(1, 1, -1, -1));
    // Comes after the frame because the border's visible inner half overlaps the frame's outer
    // edge and must cover it.
    if (state() == ZRButtonStateOn)
        drawBorder(painter);
    if (m_hovered)
        drawBorder(painter);
}

void ZRColorButton::drawBorder(QPainter& painter)
{
    // Stroked on the bounds themselves: the inner half of the line shows.
    painter.setPen(QPen(Qt::white, kBorderLineWidth));
    // With a brush set, drawRect would fill the swatch over.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()));
}

void ZRColorButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    ZRPushButton::enterEvent(event);
}

void ZRColorButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    ZRPushButton::leaveEvent(event);
}
