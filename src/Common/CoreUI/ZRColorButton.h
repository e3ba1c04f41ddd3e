#pragma once
// A colour swatch of the annotation palette: the colour inset by 2, a thin light-grey frame,
// and a white 2-point border when selected (state on) or hovered. Main thread only.
#include "Common/CoreUI/ZRPushButton.h"

#include <QColor>

class ZRColorButton : public ZRPushButton {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit ZRColorButton(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool hovered() const { return m_hovered; }

    void setState(int state) override;

    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawBorder(QPainter& painter);
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor m_color = Qt::black;
    bool m_hovered = false;
};
