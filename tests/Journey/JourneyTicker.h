#pragma once
// Moving pictures for the journey's recordings, as a playing video in the region would give:
// a small window of the test's own that shows a counter of 20 ms steps of the monotonic
// clock as eight black or white squares (bit 0 at the left), repainted every few
// milliseconds. Reading the squares back from a recording's frames tells which moment each
// frame shows: a frozen stretch repeats a value, a pause cut jumps by the paused time.
// Main thread only; positions in root pixels.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

class JourneyTicker : public QWidget {
public:
    static constexpr int kSquare = 16;
    static constexpr int kBits = 8;
    static constexpr int kStepMs = 20;

    explicit JourneyTicker(const QPoint& topLeft);
    // The squares' rectangle, relative to the window (crop this from a frame).
    static QRect squares() { return {0, 0, kSquare * kBits, kSquare}; }

    // The counter values of pictures given as 8-bit grey rows of the squares' rectangle,
    // one picture after another (kSquare * kBits * kSquare bytes each).
    static QList<int> decode(const QByteArray& grey);

protected:
    void paintEvent(QPaintEvent* event) override;
};
