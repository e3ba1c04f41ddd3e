#pragma once
// An icon button with a selected look: state on shows onImage, off shows offImage; hover and
// pressed looks always derive from the image of the current state. Main thread only.
#include "Common/CoreUI/ZRHighlightButton.h"

class ZRStateButton : public ZRHighlightButton {
    Q_OBJECT

public:
    explicit ZRStateButton(QWidget* parent = nullptr);

    void setState(int state) override;

    // Unless set, made on first need from the image shown before any state change:
    // on = that image tinted with hoverTintColor, off = a copy of it.
    QImage onImage();
    void setOnImage(const QImage& image);
    QImage offImage();
    void setOffImage(const QImage& image);

private:
    void makeMissingStateImages();

    QImage m_onImage;
    QImage m_offImage;
};
