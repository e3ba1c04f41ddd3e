/*
 * Fills the widget's bounds with one colour, through a helper that can also round the corners for
 * subclasses.
 */
#include "Common/CoreUI/ZRBackgroundView.h"

#include <QPainter>
#include <QPainterPath>

ZRBackgroundView::ZRBackgroundView(QWidget* parent)
    : QWidget(parent)
{
}

void ZRBackgroundView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void ZRBackgroundView::paintEvent(QPaintEvent*)
{
    fillRoundedBounds(0, 0);
}

void ZRBackgroundView::fillRoundedBounds(qreal xRadius, qreal yRadius)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    // One radius of zero or less is enough for the plain rectangle, which needs no antialiasing
    // because its edges lie on the widget's own bounds.
    if (xRadius <= 0 || yRadius <= 0) {
        painter.fillRect(bounds, m_backgroundColor);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(bounds, xRadius, yRadius);
    painter.fillPath(path, m_backgroundColor);
}
