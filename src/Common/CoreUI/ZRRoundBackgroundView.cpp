#include "Common/CoreUI/ZRRoundBackgroundView.h"

#include <QMouseEvent>

ZRRoundBackgroundView::ZRRoundBackgroundView(QWidget* parent)
    : ZRBackgroundView(parent)
{
}

void ZRRoundBackgroundView::setXRadius(qreal radius)
{
    m_xRadius = radius;
    update();
}

void ZRRoundBackgroundView::setYRadius(qreal radius)
{
    m_yRadius = radius;
    update();
}

void ZRRoundBackgroundView::paintEvent(QPaintEvent*)
{
    fillRoundedBounds(m_xRadius, m_yRadius);
}

void ZRRoundBackgroundView::mousePressEvent(QMouseEvent* event)
{
    // The panel never takes the focus by itself; a press on its body is the person asking
    // for it (so its fields can take keys).
    window()->activateWindow();
    ZRBackgroundView::mousePressEvent(event);
}
