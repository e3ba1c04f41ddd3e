#pragma once
// A view that fills its whole bounds with one colour and draws nothing else (the webcam
// window's title strip). Main thread only.
#include <QColor>
#include <QWidget>

class ZRBackgroundView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)

public:
    explicit ZRBackgroundView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The filled shape; radii 0 give the plain rectangle.
    void fillRoundedBounds(qreal xRadius, qreal yRadius);

private:
    QColor m_backgroundColor = Qt::transparent;
};
