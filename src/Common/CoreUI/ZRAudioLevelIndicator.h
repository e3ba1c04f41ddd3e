#pragma once
// The microphone level of the control panel: a continuous level bar that grows upwards from
// the bottom of its bounds (the horizontal indicator turned a quarter turn counter-clockwise),
// green up to warningValue, yellow up to criticalValue, red above; optional tick marks along
// the right edge. Values in the caller's units between minValue and maxValue (0 and 10 unless
// set: the panel's scale, 10 x 10^(dB / 20)). Main thread only.
#include <QWidget>

class ZRAudioLevelIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double doubleValue READ doubleValue WRITE setDoubleValue)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double warningValue READ warningValue WRITE setWarningValue)
    Q_PROPERTY(double criticalValue READ criticalValue WRITE setCriticalValue)
    Q_PROPERTY(int numberOfTickMarks READ numberOfTickMarks WRITE setNumberOfTickMarks)

public:
    explicit ZRAudioLevelIndicator(QWidget* parent = nullptr);

    double minValue() const { return m_minValue; }
    void setMinValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    // 0 = no colour change at that value.
    double warningValue() const { return m_warningValue; }
    void setWarningValue(double value);
    double criticalValue() const { return m_criticalValue; }
    void setCriticalValue(double value);
    int numberOfTickMarks() const { return m_numberOfTickMarks; }
    void setNumberOfTickMarks(int count);

    // The filled height for `value` in a bar `height` points tall: the clamped fraction of the
    // range, so the bottom edge holds the minimum.
    static qreal fillHeight(double value, double minValue, double maxValue, qreal height);
    // The filled part of the bounds, from the bottom up.
    QRectF filledRect() const;

    QSize sizeHint() const override { return QSize(6, 40); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colorForValue(double value) const;

    double m_minValue = 0.0;
    double m_maxValue = 10.0;
    double m_value = 0.0;
    double m_warningValue = 0.0;
    double m_criticalValue = 0.0;
    int m_numberOfTickMarks = 0;
};
