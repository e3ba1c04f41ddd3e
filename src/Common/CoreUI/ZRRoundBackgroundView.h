#pragma once
// A view that fills the rounded rectangle of its bounds with its background colour (the
// floating panel's body). A press on it brings the application to the front first.
// Main thread only. Radii in points.
#include "Common/CoreUI/ZRBackgroundView.h"

class ZRRoundBackgroundView : public ZRBackgroundView {
    Q_OBJECT
    Q_PROPERTY(qreal xRadius READ xRadius WRITE setXRadius)
    Q_PROPERTY(qreal yRadius READ yRadius WRITE setYRadius)

public:
    explicit ZRRoundBackgroundView(QWidget* parent = nullptr);

    qreal xRadius() const { return m_xRadius; }
    void setXRadius(qreal radius);
    qreal yRadius() const { return m_yRadius; }
    void setYRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    qreal m_xRadius = 0;
    qreal m_yRadius = 0;
};
