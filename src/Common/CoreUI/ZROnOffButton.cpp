/*
 * Paints a badge chosen by the button's state over whatever the base button draws. Changing the
 * state or either image only schedules a repaint; the choice is made while painting.
 */
#include "Common/CoreUI/ZROnOffButton.h"

#include "Platform/Foundation/HostResources.h"

#include <QPainter>

ZROnOffButton::ZROnOffButton(QWidget* parent)
    : ZRHighlightButton(parent)
    , m_onImage(HostResources::imageNamed(QStringLiteral("icon_on")))
    , m_offImage(HostResources::imageNamed(QStringLiteral("icon_off")))
{
}

void ZROnOffButton::setState(int state)
{
    ZRHighlightButton::setState(state);
    update();
}

void ZROnOffButton::setOnImage(const QImage& image)
{
    m_onImage = image;
    update();
}

void ZROnOffButton::setOffImage(const QImage& image)
{
    m_offImage = image;
    update();
}

void ZROnOffButton::paintEvent(QPaintEvent* event)
{
    ZRHighlightButton::paintEvent(event);
    // The mixed state, or any value other than on and off, shows no badge.
    const QImage* badge = state() == ZRButtonStateOn ? &m_onImage
        : state() == ZRButtonStateOff                ? &m_offImage
                                                     : nullptr;
    if (!badge || badge->isNull())
        return;
    // Opened after the base class has painted, so the badge lands on top. The image is stretched
    // to the badge rectangle, whatever its proportions.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(badgeRect(), *badge);
}
