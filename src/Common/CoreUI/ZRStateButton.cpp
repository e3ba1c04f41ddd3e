#include "Common/CoreUI/ZRStateButton.h"

ZRStateButton::ZRStateButton(QWidget* parent)
    : ZRHighlightButton(parent)
{
}

void ZRStateButton::makeMissingStateImages()
{
    // Both come from the same plain image; making the off image later, from an image
    // that is already the tinted on image, would leave the button tinted for good.
    if (m_onImage.isNull())
        m_onImage = imageTintedWithColor(image(), hoverTintColor());
    if (m_offImage.isNull())
        m_offImage = image().copy();
}

QImage ZRStateButton::onImage()
{
    makeMissingStateImages();
    return m_onImage;
}

void ZRStateButton::setOnImage(const QImage& image)
{
    m_onImage = image;
}

QImage ZRStateButton::offImage()
{
    makeMissingStateImages();
    return m_offImage;
}

void ZRStateButton::setOffImage(const QImage& image)
{
    m_offImage = image;
}

void ZRStateButton::setState(int state)
{
    ZRHighlightButton::setState(state);
    if (state == ZRButtonStateOn || state == ZRButtonStateOff) {
        setImage(state == ZRButtonStateOn ? onImage() : offImage());
        forgetTintedImages();
    }
    update();
}
