/*
 * Shows the steady clock as eight squares and reads such squares back from grey pixels. A 4 ms
 * timer forces repaints, and paintEvent samples the clock afresh in each one. decode depends on
 * the same square size and bit order as paintEvent, so the two must change together.
 */
#include "JourneyTicker.h"

#include <QPainter>
#include <QTimer>
#include <chrono>

namespace {
int counterNow()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Wraps after 256 steps, or 5120 ms: 5130 ms gives 256 % 256 = 0, so longer gaps are known
    // only modulo that span.
    return int((ms / JourneyTicker::kStepMs) % (1 << JourneyTicker::kBits));
}
} // namespace

JourneyTicker::JourneyTicker(const QPoint& topLeft)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QStringLiteral("Journey ticker"));
    setGeometry(QRect(topLeft, squares().size()));
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this] { repaint(); });
    timer->start(4);
}

void JourneyTicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int value = counterNow();
    for (int bit = 0; bit < kBits; ++bit)
        painter.fillRect(bit * kSquare, 0, kSquare, kSquare, (value >> bit) & 1 ? Qt::white : Qt::black);
}

QList<int> JourneyTicker::decode(const QByteArray& grey)
{
    const int width = kSquare * kBits;
    const int pictureBytes = width * kSquare;
    QList<int> values;
    // One picture is 128 * 16 = 2048 bytes; a shorter tail is ignored.
    for (qsizetype offset = 0; offset + pictureBytes <= grey.size(); offset += pictureBytes) {
        int value = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            // The middle of the square, away from the edges the encoder blurs.
            int sum = 0;
            for (int y = kSquare / 2 - 2; y < kSquare / 2 + 2; ++y)
                for (int x = bit * kSquare + kSquare / 2 - 2; x < bit * kSquare + kSquare / 2 + 2; ++x)
                    sum += quint8(grey[offset + y * width + x]);
            // Averages the 16 pixels in rows and columns 6 to 9 of the square; an average of 128
            // still reads as black.
            if (sum / 16 > 128)
                value |= 1 << bit;
        }
        values << value;
    }
    return values;
}
