#pragma once
// Small real windows for the window-service tests: a top-level widget painted in one
// colour that records the presses and keys Qt hands it, and showing one until the server has it.
#include "WindowTestSupport.h"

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

// Shows `w` and waits until the X server has it mapped, then `settleMs` more for the window
// manager and compositor to finish with it.
inline bool showAndWait(QWidget& w, int settleMs = 150)
{
    w.show();
    const unsigned long id = WindowTest::windowOf(&w);
    return WindowTest::waitUntil([id] { return WindowTest::isViewable(id); }) && (WindowTest::processEventsFor(settleMs), true);
}
