/*
 * Draws a level bar from a stored value, its range and two colour thresholds. The setters store
 * their argument and ask for a repaint; they don't check the numbers against each other, so they
 * can be called in any order. The range is judged at paint time, when fillHeight turns the value
 * into a height, filledRect places it at the bottom and colorForValue picks one colour for the
 * whole fill.
 */
#include "Common/CoreUI/ZRAudioLevelIndicator.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
const QColor kTrackColor = QColor::fromRgbF(0.0, 0.0, 0.0, 0.25);
const QColor kNormalColor = QColor::fromRgbF(0.298, 0.851, 0.392);
const QColor kWarningColor = QColor::fromRgbF(1.0, 0.8, 0.0);
const QColor kCriticalColor = QColor::fromRgbF(1.0, 0.231, 0.188);
const QColor kTickColor = QColor::fromRgbF(1.0, 1.0, 1.0, 0.6);
constexpr qreal kTickLength = 3.0;
} // namespace

ZRAudioLevelIndicator::ZRAudioLevelIndicator(QWidget* parent)
    : QWidget(parent)
{
}

void ZRAudioLevelIndicator::setMinValue(double value)
{
    m_minValue = value;
    update();
}

void ZRAudioLevelIndicator::setMaxValue(double value)
{
    m_maxValue = value;
    update();
}

void ZRAudioLevelIndicator::setDoubleValue(double value)
{
    // NaN would also defeat the equality test below, since it never equals itself, so it is stored
    // as the minimum: an empty bar.
    if (std::isnan(value))
        value = m_minValue;
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void ZRAudioLevelIndicator::setWarningValue(double value)
{
    m_warningValue = value;
    update();
}

void ZRAudioLevelIndicator::setCriticalValue(double value)
{
    m_criticalValue = value;
    update();
}

void ZRAudioLevelIndicator::setNumberOfTickMarks(int count)
{
    m_numberOfTickMarks = std::max(0, count);
    update();
}

qreal ZRAudioLevelIndicator::fillHeight(double value, double minValue, double maxValue, qreal height)
{
    // Written as a negation so that a NaN limit fails too; an empty or reversed range gives no
    // fill instead of a division by zero.
    if (!(maxValue > minValue) || std::isnan(value) || height <= 0)
        return 0;
    // For example, 2.5 in the range 0 to 10 with height 40 gives 10; 12 is clamped and gives 40.
    const double fraction = std::clamp((value - minValue) / (maxValue - minValue), 0.0, 1.0);
    return height * fraction;
}

QRectF ZRAudioLevelIndicator::filledRect() const
{
    const qreal h = fillHeight(m_value, m_minValue, m_maxValue, height());
    // Tick marks take 3 points plus a gap of 1 from the width, so a 6-point bar fills only 2. The
    // track in paintEvent uses the same formula, and the two must agree.
    return QRectF(0, height() - h, m_numberOfTickMarks > 0 ? width() - kTickLength - 1 : width(), h);
}

QColor ZRAudioLevelIndicator::colorForValue(double value) const
{
    // Critical is tested first because a value past both limits must show red. A limit at or below
    // the minimum is off.
    if (m_criticalValue > m_minValue && value >= m_criticalValue)
        return kCriticalColor;
    if (m_warningValue > m_minValue && value >= m_warningValue)
        return kWarningColor;
    return kNormalColor;
}

void ZRAudioLevelIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF bar = QRectF(rect());
    if (m_numberOfTickMarks > 0)
        bar.setWidth(width() - kTickLength - 1);
    painter.fillRect(bar, kTrackColor);
    painter.fillRect(filledRect(), colorForValue(m_value));
    if (m_numberOfTickMarks > 0) {
        painter.setPen(QPen(kTickColor, 1.0));
        const qreal x = width() - kTickLength;
        // Three marks at height 40 land at y = 39.5, 20 and 0.5. The single mark has its own case
        // because the spread would divide by zero.
        for (int i = 0; i < m_numberOfTickMarks; ++i) {
            // One mark sits in the middle; more are spread from the bottom to the top.
            const qreal y = m_numberOfTickMarks == 1 ? height() / 2.0
                                                     : (height() - 1) * (1.0 - qreal(i) / (m_numberOfTickMarks - 1)) + 0.5;
            painter.drawLine(QPointF(x, y), QPointF(width(), y));
        }
    }
}
