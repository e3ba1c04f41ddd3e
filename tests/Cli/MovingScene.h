#pragma once
// A full-screen window of the test process that changes every 33 ms, for recordings that must
// see a moving picture; with `noise` its top-left 640 x 360 pixels are random, which no encoder
// can squeeze (files grow at the bit rate asked for, and a starved encoder falls behind).
// Header only, for the tests of this folder; main thread.
#include "TestSupport.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QWidget>

class MovingScene : public QWidget {
public:
    explicit MovingScene(bool noise = false)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, 1920, 1080);
        if (noise) {
            for (int i = 0; i < 8; ++i) {
                QImage image(640, 360, QImage::Format_RGB32);
                for (int y = 0; y < image.height(); ++y) {
                    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                    for (int x = 0; x < image.width(); ++x)
                        line[x] = QRandomGenerator::global()->generate() | 0xff000000u;
                }
                m_noise.push_back(image);
            }
        }
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_tick;
            update();
        });
        m_timer.start(33);
        show();
        (void)QTest::qWaitForWindowExposed(this);
        TestSupport::waitFor([] { return false; }, 150);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsv(m_tick * 7 % 360, 120, 160));
        p.fillRect((m_tick * 23) % 1800, (m_tick * 11) % 960, 120, 120, Qt::white);
        if (!m_noise.isEmpty())
            p.drawImage(0, 0, m_noise[m_tick % m_noise.size()]);
    }

private:
    QList<QImage> m_noise;
    int m_tick = 0;
    QTimer m_timer;
};
