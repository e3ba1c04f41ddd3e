#pragma once
// Small real windows for the window-service tests: a top-level widget painted in one
// colour that records the presses and keys Qt hands it.
#include <QColor>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

class ColourWindow : public QWidget {
public:
    explicit ColourWindow(const QColor& colour, const QRect& geometry)
        : m_colour(colour)
    {
        setGeometry(geometry);
    }
    int presses = 0;
    QList<int> keys;
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }

private:
    QColor m_colour;
};
