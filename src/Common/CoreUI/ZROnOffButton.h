#pragma once
// An icon button with a small on/off badge ("icon_on" / "icon_off") drawn over its icon at
// (12, 12, 12, 12) from the top-left corner; the badge is never tinted. Main thread only.
#include "Common/CoreUI/ZRHighlightButton.h"

class ZROnOffButton : public ZRHighlightButton {
    Q_OBJECT

public:
    explicit ZROnOffButton(QWidget* parent = nullptr);

    void setState(int state) override;

    QImage onImage() const { return m_onImage; }
    void setOnImage(const QImage& image);
    QImage offImage() const { return m_offImage; }
    void setOffImage(const QImage& image);

    // Where the badge goes, in the button's coordinates.
    static QRectF badgeRect() { return QRectF(12, 12, 12, 12); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_onImage;
    QImage m_offImage;
};
