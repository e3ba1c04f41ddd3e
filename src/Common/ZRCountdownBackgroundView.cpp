/*
 * Paints a flat translucent black over the whole widget and lets mouse events pass through.
 */
#include "Common/ZRCountdownBackgroundView.h"

#include <QPainter>

ZRCountdownBackgroundView::ZRCountdownBackgroundView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZRCountdownBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included, so the result does not depend on what was
    // there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor::fromRgbF(0.0, 0.0, 0.0, 0.7));
}
